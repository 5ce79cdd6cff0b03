// The desktop shell's web view driven for real (WebKitGTK under Xvfb): the page's policy, the
// bridge and its refusals, events, navigation, alert and confirm, and local video playback.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <regex>
#include <unistd.h>

#include "app/commands.h"
#include "app/context.h"
#include "lib/dispatcher.h"
#include "lib/media_scope.h"
#include "lib/file_io.h"
#include "platform/system.h"
#include "shell/gtk_webkit_shell.h"
#include "support/test_support.h"
#include "support/web_view_eval.h"

namespace vk::test {
namespace {

using shell::GtkWebkitShell;

const char* kTestPage =
    "<!doctype html><html><head><meta charset=\"utf-8\">"
    "<script>window.admitted = true;</script>"
    "<script>window.notAdmitted = true;</script>"
    "<script src=\"/ext.js\"></script>"
    "</head><body><iframe src=\"/frame.html\"></iframe></body></html>";

struct World {
    fs::path root;
    Dispatcher dispatcher;
    std::vector<std::string> stored;
    std::vector<web::Asset> assets;
    std::vector<std::string> hash_texts;
    // The view right after the start page's first load.
    bool view_in_sight_at_start = false;
    bool view_focused_at_start = false;
    std::vector<web::HashSource> hashes;
    std::unique_ptr<GtkWebkitShell> shell;
};
World* g_world = nullptr;

// Runs the main loop once, pausing briefly when nothing is waiting.
void spin_once() {
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(2000);
}

// Runs the main loop for a while.
void spin_for(std::chrono::seconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) spin_once();
}

// Runs an async function body in the page and answers its result as JSON text.
std::string page_eval(const std::string& body, double seconds = 0) {
    return eval_in_page(g_world->shell->view(), body, seconds);
}

void load(const std::string& page) {
    bool finished = false;
    gulong id = g_signal_connect(g_world->shell->view(), "load-changed",
                                 G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
                                 }),
                                 &finished);
    std::string uri = std::string(shell::APP_ORIGIN) + "/" + page;
    webkit_web_view_load_uri(g_world->shell->view(), uri.c_str());
    EXPECT_TRUE(spin_until([&] { return finished; }));
    g_signal_handler_disconnect(g_world->shell->view(), id);
}

class WebkitShell : public ::testing::Test {
protected:
    void SetUp() override { load("test.html"); }
};

// A call's rejection as the page sees it: the type of the rejection value and the value.
std::string failure(const std::string& call, double seconds = 0) {
    return page_eval("try { await " + call + "; return 'resolved'; } catch (e) { return [typeof e, e]; }", seconds);
}

TEST_F(WebkitShell, ThePolicyRunsOnlyHashedInlineScriptsAndTheOwnOrigin) {
    EXPECT_EQ(page_eval("return [!!window.admitted, !!window.notAdmitted, !!window.externalOk];"), "[true,false,true]");
    // A script added later without a matching hash does not run either.
    EXPECT_EQ(page_eval("const s = document.createElement('script'); s.textContent = 'window.late = 1';"
                        "document.head.append(s); return !!window.late;"),
              "false");
}

TEST_F(WebkitShell, CommandsRoundTripAndFailuresArePlainTexts) {
    EXPECT_EQ(page_eval("return (await window.__VK__.invoke('app_info')).version;"), "\"0.13.2\"");
    EXPECT_EQ(page_eval("return (await window.__VK__.invoke('log_file_path')).endsWith('/data/logs/app.log');"),
              "true");
    EXPECT_EQ(failure("window.__VK__.invoke('log_message', {level: 'info', source: 'x'})"),
              "[\"string\",\"invalid args `msg` for command `log_message`: command log_message missing required key "
              "msg\"]");
    EXPECT_EQ(failure("window.__VK__.invoke('no_such')"), "[\"string\",\"Command no_such not found\"]");
    EXPECT_EQ(failure("window.__VK__.invoke('shell:dialog.message', {message: 'hi'})"),
              "[\"string\",\"shell:dialog.message not allowed\"]");
    EXPECT_EQ(failure("window.__VK__.invoke('shell:window.set_size', {label: 'main'})"),
              "[\"string\",\"shell:window.set_size not allowed\"]");
    EXPECT_EQ(page_eval("return await window.__VK__.invoke('shell:window.is_maximized', {label: 'main'});"), "false");
}

TEST_F(WebkitShell, ShellArgumentsThePageMayNotSendAreRefused) {
    for (const auto& c : shell_refusals()) {
        std::string call = "window.__VK__.invoke(" + c["cmd"].dump() + ", " + c["args"].dump() + ")";
        // A refusal answers at once; a dialog shown instead waits for a person.
        std::string answer = failure(call, 120);
        EXPECT_EQ(answer, "[\"string\"," + c["error"].dump() + "]")
            << call << (answer == "ERROR: no answer" ? ": no answer within two minutes (a dialog was shown?)" : "");
    }
}

// A call with large arguments leaves them at the local server and sends only its envelope through the
// window; its answer and its effects are what they always were, and calls keep the order in which the
// page made them. When the server cannot be reached, the call goes whole.
TEST_F(WebkitShell, LargeArgumentsTravelBesideTheMessageInTheirOrder) {
    EXPECT_EQ(page_eval("const msg = '큰 인수 '.repeat(20000);"
                        "const answers = await Promise.all(["
                        "  window.__VK__.invoke('log_message', {level: 'info', source: 'big', msg}),"
                        "  window.__VK__.invoke('log_message', {level: 'info', source: 'big', msg: 'small'})]);"
                        "const left = performance.getEntriesByType('resource').filter((e) => e.name.includes('/__vk/args'));"
                        "return [answers, left.length];"),
              "[[null,null],1]");
    auto lines = log_lines_from("ui:big");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("큰 인수 큰 인수 "));
    EXPECT_EQ(lines[1], "small");

    // An autosave sent before a clear is void, however long its arguments take to arrive.
    EXPECT_EQ(page_eval("const cues = [];"
                        "for (let i = 0; i < 5000; i++) cues.push({id: i + 1, start_ms: i, end_ms: i + 1, text: '자막 ' + i,"
                        "  translation: null, speaker: null});"
                        "const project = {schema_version: 1, name: '순서', created_at_ms: 1, updated_at_ms: 2, video: null,"
                        "  source_language: null, target_language: null, cues};"
                        "await Promise.all([window.__VK__.invoke('autosave_project', {project}),"
                        "  window.__VK__.invoke('clear_recovery')]);"
                        "return await window.__VK__.invoke('load_recovery');"),
              "null");

    EXPECT_EQ(page_eval("const real = window.fetch;"
                        "window.fetch = () => Promise.reject(new TypeError('unreachable'));"
                        "try { return await window.__VK__.invoke('log_message', {level: 'warn', source: 'whole',"
                        "  msg: 'x'.repeat(100000)}); } finally { window.fetch = real; }"),
              "null");
    EXPECT_EQ(log_lines_from("ui:whole").size(), 1u);
}

// Arguments whose JSON text the page made itself (a Blob of its UTF-8 bytes) are sent as they are:
// beside the message when long, in it when short or when the local server cannot be reached.
TEST_F(WebkitShell, ArgumentsMadeByThePageAreSentAsTheyAre) {
    EXPECT_EQ(page_eval("const made = async (n, args) => {"
                        "  const cues = [];"
                        "  for (let i = 0; i < n; i++) cues.push({id: i + 1, start_ms: i, end_ms: i + 1, text: '만든 \\u3042 ' + i,"
                        "    translation: null, speaker: null});"
                        "  const project = {schema_version: 1, name: '만든 인수', created_at_ms: 1, updated_at_ms: 2, video: null,"
                        "    source_language: null, target_language: null, cues};"
                        "  const json = new Blob([JSON.stringify({project})]);"
                        "  await window.__VK__.invoke('autosave_project', {unused: true}, json);"
                        "  return JSON.stringify(await window.__VK__.invoke('load_recovery')) === JSON.stringify(project);"
                        "};"
                        "const long = await made(4000);"
                        "const short = await made(3);"
                        "const left = performance.getEntriesByType('resource').filter((e) => e.name.includes('/__vk/args')).length;"
                        "const real = window.fetch;"
                        "window.fetch = () => Promise.reject(new TypeError('unreachable'));"
                        "let whole;"
                        "try { whole = await made(4000); } finally { window.fetch = real; }"
                        "await window.__VK__.invoke('clear_recovery');"
                        "return [long, short, whole, left];"),
              "[true,true,true,1]");
}

// A long reply waits at the local server and the window carries only its ticket; the page fetches it
// and answers exactly what the backend replied. When the server cannot be reached, the page asks for
// the reply through the window and still gets it.
TEST_F(WebkitShell, LargeRepliesTravelBesideTheWindow) {
    const std::string project =
        "const cues = [];"
        "for (let i = 0; i < 3000; i++) cues.push({id: i + 1, start_ms: i * 1000, end_ms: i * 1000 + 900,"
        "  text: '긴 답 ' + i + ' \\u3042\\n\"따옴표\"', translation: i % 2 ? null : 'reply ' + i, speaker: null});"
        "const project = {schema_version: 1, name: '긴 답', created_at_ms: 1, updated_at_ms: 2, video: null,"
        "  source_language: 'ja', target_language: 'ko', cues};"
        "await window.__VK__.invoke('autosave_project', {project});";
    EXPECT_EQ(page_eval(project +
                        "const back = await window.__VK__.invoke('load_recovery');"
                        "const fetched = performance.getEntriesByType('resource').filter((e) => e.name.includes('/__vk/answer'));"
                        "return [JSON.stringify(back) === JSON.stringify(project), JSON.stringify(back).length > 65536,"
                        "  fetched.length];"),
              "[true,true,1]");
    EXPECT_EQ(page_eval(project +
                        "const real = window.fetch;"
                        "window.fetch = (url, init) => String(url).includes('/__vk/answer')"
                        "  ? Promise.reject(new TypeError('unreachable')) : real(url, init);"
                        "try {"
                        "  const back = await window.__VK__.invoke('load_recovery');"
                        "  return JSON.stringify(back) === JSON.stringify(project);"
                        "} finally { window.fetch = real; }"),
              "true");
    page_eval("await window.__VK__.invoke('clear_recovery'); return 0;");
}

TEST_F(WebkitShell, EventsReachListenersWithTheirPayload) {
    EXPECT_EQ(page_eval("const got = new Promise((resolve) => window.__VK__.listen('app-log', (e) => {"
                        "  if (e.payload.source === 'ui:wk') resolve(e); }));"
                        "await window.__VK__.invoke('log_message', {level: 'warn', source: 'wk', msg: '이벤트 \"</script>'});"
                        "const e = await got; return [e.event, e.payload.level, e.payload.msg];"),
              "[\"app-log\",\"WARN\",\"이벤트 \\\"</script>\"]");
}

TEST_F(WebkitShell, FramesAndMessagesWithoutTheKeyAreRefused) {
    EXPECT_EQ(page_eval("return typeof window.frames[0].__VK__;"), "\"undefined\"");
    std::string refused = "{\\\"ok\\\":false,\\\"error\\\":\\\"refused: the call does not come from the application's page\\\"}";
    EXPECT_EQ(page_eval("return await window.frames[0].webkit.messageHandlers.vk.postMessage("
                        "JSON.stringify({key: 'guess', cmd: 'app_info', args: {}}));"),
              "\"" + refused + "\"");
    EXPECT_EQ(page_eval("return await window.webkit.messageHandlers.vk.postMessage("
                        "JSON.stringify({cmd: 'app_info', args: {}}));"),
              "\"" + refused + "\"");
}

TEST_F(WebkitShell, TheViewNeverLeavesTheAppsOwnPages) {
    page_eval("window.marker = 1; return 0;");
    for (const char* target : {"https://example.com/elsewhere", "http://127.0.0.1:8123/"}) {
        int before = g_world->shell->refused_navigations();
        page_eval(std::string("window.location.href = '") + target + "'; return 0;");
        EXPECT_TRUE(spin_until([&] { return g_world->shell->refused_navigations() > before; })) << target;
    }
    EXPECT_EQ(page_eval("return [window.marker, window.open('velkora://localhost/test.html')];"), "[1,null]");
    EXPECT_STREQ(webkit_web_view_get_uri(g_world->shell->view()), "velkora://localhost/test.html");
}

GtkWidget* find_message_box() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

TEST_F(WebkitShell, AlertAndConfirmAskThroughNativeMessageBoxes) {
    for (auto [response, expected] : {std::pair{GTK_RESPONSE_OK, "true"}, std::pair{GTK_RESPONSE_CANCEL, "false"}}) {
        struct Out {
            bool done = false;
            std::string json;
        } out;
        webkit_web_view_call_async_javascript_function(
            g_world->shell->view(), "return window.confirm('모델을 삭제할까요?');", -1, nullptr, nullptr, nullptr,
            nullptr,
            [](GObject* view, GAsyncResult* res, gpointer data) {
                auto* o = static_cast<Out*>(data);
                JSCValue* v =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
                char* j = v ? jsc_value_to_json(v, 0) : nullptr;
                o->json = j ? j : "?";
                g_free(j);
                if (v) g_object_unref(v);
                o->done = true;
            },
            &out);
        GtkWidget* box = nullptr;
        ASSERT_TRUE(spin_until([&] { return (box = find_message_box()) != nullptr; }));
        EXPECT_EQ(out.done, false);  // the page waits for the answer
        gtk_dialog_response(GTK_DIALOG(box), response);
        ASSERT_TRUE(spin_until([&] { return out.done; }));
        EXPECT_EQ(out.json, expected);
    }
}

TEST_F(WebkitShell, VideosPlayFromTheLocalServerOnlyWhenAdmitted) {
    fs::path dir = make_temp_dir("vk-video");
    fs::path clip = dir / "클립 1.webm", other = dir / "other.webm";
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v libvpx -b:v 100k '" +
                      clip.string() + "' && cp '" + clip.string() + "' '" + other.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    allow_media_file(clip);
    auto play = [](const fs::path& p) {
        return page_eval("const v = document.createElement('video'); v.preload = 'auto';"
                         "v.src = window.__VK__.convertFileSrc(" + json_quote(p.string()) + ");"
                         "return await new Promise((resolve) => {"
                         "  v.onloadedmetadata = () => resolve(Math.round(v.duration));"
                         "  v.onerror = () => resolve('error ' + v.error.code); });");
    };
    EXPECT_EQ(play(clip), "1");
    EXPECT_EQ(play(other), "\"error 4\"");
    fs::remove_all(dir);
}

void offer_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    const gchar* uris[] = {"file:///tmp/vk%20drop/%EC%98%81%EC%83%81.mkv", "https://example.com/clip.mp4",
                           "file:///tmp/sub.srt", nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

// A drag source in a window of its own, offering two local files and one web address.
GtkWidget* make_drag_source() {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(win), box);
    gtk_window_set_default_size(GTK_WINDOW(win), 200, 200);
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    GtkTargetEntry target = {const_cast<char*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(offer_uris), nullptr);
    gtk_widget_show_all(win);
    gtk_window_move(GTK_WINDOW(win), 1100, 100);
    return win;
}

// Runs xdotool (XTest) to its end while the main loop goes on.
void xdo(const std::string& args) {
    std::string cmd = "xdotool " + args;
    gchar* argv[] = {const_cast<gchar*>("sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(cmd.c_str()), nullptr};
    bool done = false;
    GPid pid;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                              nullptr, &pid, nullptr));
    g_child_watch_add(pid, +[](GPid, gint, gpointer p) { *static_cast<bool*>(p) = true; }, &done);
    ASSERT_TRUE(spin_until([&] { return done; }));
}

// The drag events the page got, once there are that many of them.
std::string drag_events(std::size_t count) {
    std::string seen;
    spin_until([&] {
        seen = page_eval("return window.drops.length >= " + std::to_string(count) + " ? window.drops : null;");
        return seen != "null";
    });
    return seen;
}

// Presses on the drag source and moves until the drag has begun.
void begin_drag(bool& begun) {
    begun = false;
    xdo("mousemove 1200 200 mousedown 1");
    xdo("mousemove 1170 200");
    ASSERT_TRUE(spin_until([&] { return begun; }));
}

TEST_F(WebkitShell, FilesDraggedOntoTheWindowArriveAsLocalPaths) {
    page_eval("window.drops = [];"
              "for (const name of ['shell:drag-enter', 'shell:drag-leave', 'shell:drag-drop'])"
              "  window.__VK__.listen(name, (e) => window.drops.push([e.event, e.payload && e.payload.paths]));"
              "return 0;");
    auto reset = [] { page_eval("window.drops = []; return 0;"); };
    gtk_window_move(GTK_WINDOW(g_world->shell->window()), 0, 0);
    GtkWidget* source = make_drag_source();
    bool begun = false;
    g_signal_connect(gtk_bin_get_child(GTK_BIN(source)), "drag-begin",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer p) { *static_cast<bool*>(p) = true; }), &begun);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(source); }));
    std::string paths = "[\"/tmp/vk drop/영상.mkv\",\"/tmp/sub.srt\"]";
    std::string entered = "[\"shell:drag-enter\"," + paths + "]";

    // Dropped: enter, then the drop with the local paths only; the page stays where it is.
    reset();
    begin_drag(begun);
    xdo("mousemove 400 300");
    EXPECT_EQ(drag_events(1), "[" + entered + "]");
    xdo("mousemove 410 310 mouseup 1");
    EXPECT_EQ(drag_events(2), "[" + entered + ",[\"shell:drag-drop\"," + paths + "]]");
    EXPECT_STREQ(webkit_web_view_get_uri(g_world->shell->view()), "velkora://localhost/test.html");

    // Dragged over and out again: enter, then leave.
    reset();
    begin_drag(begun);
    xdo("mousemove 400 300");
    EXPECT_EQ(drag_events(1), "[" + entered + "]");
    xdo("mousemove 1200 220");
    EXPECT_EQ(drag_events(2), "[" + entered + ",[\"shell:drag-leave\",null]]");
    xdo("mouseup 1");
    gtk_widget_destroy(source);
}

TEST_F(WebkitShell, SizeChangesAreAnnounced) {
    page_eval("window.sizes = []; window.__VK__.listen('shell:resized', (e) => window.sizes.push(e.payload)); return 0;");
    gtk_window_resize(GTK_WINDOW(g_world->shell->window()), 1000, 700);
    std::string seen;
    ASSERT_TRUE(spin_until([&] {
        seen = page_eval("const s = window.sizes[window.sizes.length - 1]; return s ? [s.width, s.height] : null;");
        return seen != "null";
    }));
    EXPECT_EQ(seen, "[1000,700]");
}

GtkFileChooser* find_file_dialog() {
    GList* all = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_FILE_CHOOSER(l->data);
    g_list_free(all);
    return found;
}

// The folder the chooser shows, once it shows one (it fills it in on its own time).
fs::path shown_folder(GtkFileChooser* chooser) {
    std::string folder;
    spin_until([&] {
        char* f = gtk_file_chooser_get_current_folder(chooser);
        folder = f ? f : "";
        g_free(f);
        return !folder.empty();
    });
    return folder;
}

// Unless a program built for the window tests turns it on, no WebDriver session may take the view.
TEST_F(WebkitShell, AutomationIsOffByDefault) {
    WebKitWebView* view = g_world->shell->view();
    EXPECT_FALSE(webkit_web_view_is_controlled_by_automation(view));
    EXPECT_FALSE(webkit_web_context_is_automation_allowed(webkit_web_view_get_context(view)));
}

// Without a graphics device the view draws with the processor rather than through a software OpenGL.
TEST_F(WebkitShell, WithoutAGraphicsDeviceTheViewDrawsWithTheProcessor) {
    WebKitSettings* settings = webkit_web_view_get_settings(g_world->shell->view());
    if (platform::has_graphics_device()) GTEST_SKIP() << "this machine has a graphics device";
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// Once the start page has loaded, the view is in sight and holds the window's keyboard focus, even
// where that page asks for fewer files than the table holds (as the test page does).
TEST_F(WebkitShell, AfterTheFirstLoadTheViewIsInSightWithTheFocus) {
    EXPECT_TRUE(g_world->view_in_sight_at_start);
    EXPECT_TRUE(g_world->view_focused_at_start);
}

TEST_F(WebkitShell, FileDialogsAnswerThePathOrNull) {
    fs::path dir = make_temp_dir("vk-dialog");
    page_eval("window.answer = undefined; window.__VK__.invoke('shell:dialog.save', {title: '자막 파일 내보내기', defaultPath: " +
              json_quote((dir / "자막.srt").string()) +
              ", filters: [{name: 'SRT', extensions: ['srt']}]}).then((a) => { window.answer = a; }); return 0;");
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(spin_until([&] { return (chooser = find_file_dialog()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "자막 파일 내보내기");
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "자막.srt");
    g_free(name);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "SRT");
    // The chooser fills in its folder on its own time; it accepts only once that is done.
    ASSERT_TRUE(spin_until([&] {
        char* f = gtk_file_chooser_get_filename(chooser);
        bool ready = f && fs::path(f) == dir / "자막.srt";
        g_free(f);
        return ready;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    std::string answer;
    ASSERT_TRUE(spin_until([&] { return (answer = page_eval("return window.answer;")) != "undefined"; }));
    EXPECT_EQ(answer, json_quote((dir / "자막.srt").string()));

    page_eval("window.answer = undefined; window.__VK__.invoke('shell:dialog.open', {multiple: false, filters: "
              "[{name: '영상', extensions: ['mkv', 'mp4']}]}).then((a) => { window.answer = a; }); return 0;");
    ASSERT_TRUE(spin_until([&] { return (chooser = find_file_dialog()) != nullptr; }));
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    // Without a title of its own a dialog still says what it does, not the program's name.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "열기");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([&] { return (answer = page_eval("return window.answer;")) != "undefined"; }));
    EXPECT_EQ(answer, "null");
    fs::remove_all(dir);
}

// A bare file name opens in the home folder, never in the folder the program was started from.
TEST_F(WebkitShell, ABareNameIsSavedFromTheHomeFolder) {
    fs::path started = make_temp_dir("vk-dialog-cwd");
    fs::path old_cwd = fs::current_path();
    fs::current_path(started);
    page_eval("window.answer = undefined; window.__VK__.invoke('shell:dialog.save', {defaultPath: 'benchmark_1.json', "
              "filters: [{name: 'JSON', extensions: ['json']}]}).then((a) => { window.answer = a; }); return 0;");
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(spin_until([&] { return (chooser = find_file_dialog()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "저장");
    EXPECT_EQ(shown_folder(chooser), fs::path(g_get_home_dir()));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    std::string answer;
    ASSERT_TRUE(spin_until([&] { return (answer = page_eval("return window.answer;")) != "undefined"; }));
    fs::current_path(old_cwd);
    fs::remove_all(started);
}

// An open dialog without a folder of the page's, or with one that is gone, shows the home folder:
// GTK's own start, its "Recent" view, opened a highlighted file in place of a typed path.
TEST_F(WebkitShell, AnOpenDialogWithoutAUsableFolderStartsInTheHomeFolder) {
    for (std::string extra : {std::string(), std::string(", defaultPath: '/no/such/folder/clip.mkv'")}) {
        page_eval("window.answer = undefined; window.__VK__.invoke('shell:dialog.open', {multiple: false, filters: "
                  "[{name: '영상', extensions: ['mkv']}]" + extra + "}).then((a) => { window.answer = a; }); return 0;");
        GtkFileChooser* chooser = nullptr;
        ASSERT_TRUE(spin_until([&] { return (chooser = find_file_dialog()) != nullptr; }));
        EXPECT_EQ(shown_folder(chooser), fs::path(g_get_home_dir())) << extra;
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        std::string answer;
        ASSERT_TRUE(spin_until([&] { return (answer = page_eval("return window.answer;")) != "undefined"; }));
        EXPECT_EQ(answer, "null");
    }
}

TEST_F(WebkitShell, TheExtensionStarAdmitsFilesWithoutExtension) {
    page_eval("window.answer = undefined; window.__VK__.invoke('shell:dialog.open', {multiple: false, filters: "
              "[{name: '실행 파일', extensions: ['*']}]}).then((a) => { window.answer = a; }); return 0;");
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(spin_until([&] { return (chooser = find_file_dialog()) != nullptr; }));
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "실행 파일");
    for (const char* name : {"ffmpeg", "ffprobe", "ffmpeg.exe"}) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        EXPECT_TRUE(gtk_file_filter_filter(filter, &info)) << name;
    }
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    std::string answer;
    ASSERT_TRUE(spin_until([&] { return (answer = page_eval("return window.answer;")) != "undefined"; }));
    EXPECT_EQ(answer, "null");
}

TEST_F(WebkitShell, TheWindowCarriesItsIconInEachSize) {
    GList* icons = gtk_window_get_icon_list(GTK_WINDOW(g_world->shell->window()));
    std::vector<int> sizes;
    for (GList* l = icons; l; l = l->next) sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
    g_list_free(icons);
    EXPECT_EQ(sizes, (std::vector<int>{16, 32}));
}

TEST_F(WebkitShell, TheEmbeddedPageStartsWithTheBridgeWired) {
    load("index.html");
    EXPECT_EQ(page_eval("for (;;) {"
                        "  const v = document.querySelector('.tb-ver'); if (v) return [document.title, v.textContent,"
                        "  document.documentElement.getAttribute('data-theme') !== null];"
                        "  await new Promise((r) => setTimeout(r, 50)); }"),
              "[\"벨코라 Velkora\",\"v0.13.2\",true]");
}


// A picture of what the view shows, or null; the caller destroys it.
cairo_surface_t* snapshot_view() {
    struct Shot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } shot;
    webkit_web_view_get_snapshot(
        g_world->shell->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer data) {
            auto* s = static_cast<Shot*>(data);
            s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
            s->done = true;
        },
        &shot);
    spin_until([&] { return shot.done; });
    return shot.surface;
}

// The embedded UI in the real window at its usual size, showing the page with that sidebar entry.
void show_ui_page(const std::string& nav_label) {
    gtk_window_resize(GTK_WINDOW(g_world->shell->window()), 1280, 800);
    // The live sidebar: the page's own copy of the first screen is inert until the live one replaces it.
    static const std::string nav = ".shell:not([inert]) .sidebar nav";
    if (page_eval("return !!document.querySelector('" + nav + "');") != "true") {
        load("index.html");
        ASSERT_TRUE(spin_until([] { return page_eval("return !!document.querySelector('" + nav + "');") == "true"; }));
    }
    ASSERT_EQ(page_eval("const b = [...document.querySelectorAll('" + nav + " button')]"
                        ".find((x) => x.textContent.endsWith(" +
                        json_quote(nav_label) + ")); if (!b) return false; b.click(); return true;"),
              "true");
}

// Runs a program to its end while the main loop keeps serving the window (the clipboard's owner
// answers from this loop) and answers its standard output.
std::string run_beside_loop(const std::string& command) {
    auto out = std::async(std::launch::async, [command] {
        std::string text;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[512];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
            ::pclose(p);
        }
        return text;
    });
    EXPECT_TRUE(spin_until([&] { return out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return out.get();
}

// A real pointer click (through the X server) on the centre of the element the selector finds.
void click_element(const std::string& selector) {
    std::string rect = page_eval("const r = document.querySelector(" + json_quote(selector) +
                                 ").getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(rect.c_str(), "[%d,%d]", &x, &y), 2) << rect;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g_world->shell->view())), &ox, &oy);
    run_beside_loop("xdotool mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1");
}

// Keys typed through the X server into a field of the test page, and how each key press reached the
// view while this watches: straight from the window's own dispatch of it, or later, held back and
// handed over.
struct KeyRoute {
    GdkEventKey* dispatching = nullptr;
    int straight = 0, later = 0;
    gulong on_window = 0, on_view = 0;

    KeyRoute() {
        on_window = g_signal_connect(g_world->shell->window(), "key-press-event", G_CALLBACK(note_window_key), this);
        on_view = g_signal_connect(g_world->shell->view(), "key-press-event", G_CALLBACK(note_view_key), this);
        gtk_window_move(GTK_WINDOW(g_world->shell->window()), 0, 0);
    }
    ~KeyRoute() {
        g_signal_handler_disconnect(g_world->shell->window(), on_window);
        g_signal_handler_disconnect(g_world->shell->view(), on_view);
    }
    KeyRoute(const KeyRoute&) = delete;
    KeyRoute& operator=(const KeyRoute&) = delete;

    static gboolean note_window_key(GtkWidget*, GdkEventKey* event, gpointer data) {
        static_cast<KeyRoute*>(data)->dispatching = event;
        return FALSE;
    }
    static gboolean note_view_key(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* route = static_cast<KeyRoute*>(data);
        ++(event == route->dispatching ? route->straight : route->later);
        return FALSE;
    }
};

// A field at the page's top left, with the page's keydowns counted; `swallow_presses` keeps the
// page's reports of pointer presses from reaching the window, as a page that never reports does. The
// page holds on to the handler it replaces the sending of: an object the page no longer refers to may
// be collected and handed out afresh, without the stand-in, which then lets the report through.
void add_key_field(bool swallow_presses) {
    page_eval(std::string("const f = document.createElement('input'); f.id = 'keys';") +
              "Object.assign(f.style, {position: 'fixed', left: '20px', top: '20px', width: '300px', height: '30px'});"
              "document.body.appendChild(f); window.keydowns = 0;"
              "f.addEventListener('keydown', () => { window.keydowns += 1; });" +
              (swallow_presses ? "window.swallowed = 0; window.pressHandler = window.webkit.messageHandlers.vkpress;"
                                "window.pressHandler.postMessage = () => { window.swallowed += 1; };"
                               : "") +
              "return 0;");
}

// Types the text through the X server and answers the field's text (as JSON) once it is `whole`, or
// after a long wait.
std::string type_into_field(const std::string& text, const std::string& whole) {
    xdo("type --delay 30 " + text);
    std::string value;
    spin_until([&] {
        value = page_eval("return document.getElementById('keys').value;");
        return value == json_quote(whole);
    });
    return value;
}

TEST_F(WebkitShell, KeysTypedWithNoPressBeforeThemGoStraightToThePage) {
    add_key_field(false);
    GtkWidget* view = GTK_WIDGET(g_world->shell->view());
    KeyRoute route;
    gtk_window_present(GTK_WINDOW(g_world->shell->window()));
    gtk_widget_grab_focus(view);
    // The pointer rests on the window (its press, if any, long reported); the field gets the focus
    // from the page.
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &ox, &oy);
    xdo("mousemove " + std::to_string(ox + 400) + " " + std::to_string(oy + 300));
    page_eval("document.getElementById('keys').focus(); return 0;");
    EXPECT_EQ(type_into_field("abc", "abc"), "\"abc\"");
    EXPECT_EQ(route.straight, 3);
    EXPECT_EQ(route.later, 0);
}

TEST_F(WebkitShell, KeysAfterAPressThePageNeverReportsReachItOnceAndInOrder) {
    add_key_field(true);
    KeyRoute route;
    click_element("#keys");
    // The press that focuses the field has been through the page's listeners by then.
    ASSERT_TRUE(spin_until([] { return page_eval("return document.activeElement.id;") == "\"keys\""; }));
    ASSERT_EQ(page_eval("return window.swallowed;"), "1") << "the page's report of the click was not taken by the stand-in";
    // The window waits for a report that never comes, for a moment, then hands the keys over.
    EXPECT_EQ(type_into_field("xyz", "xyz"), "\"xyz\"");
    EXPECT_EQ(page_eval("return window.keydowns;"), "3");
    EXPECT_EQ(route.straight + route.later, 3);
    EXPECT_GE(route.later, 1);
    // Once it has given up on that press, later keys go straight on.
    route.straight = route.later = 0;
    EXPECT_EQ(type_into_field("q", "xyzq"), "\"xyzq\"");
    EXPECT_EQ(route.straight, 1);
    EXPECT_EQ(route.later, 0);
}

TEST_F(WebkitShell, LogsPageCopiesTheShownLinesToTheClipboard) {
    show_ui_page("로그");
    ASSERT_TRUE(spin_until([] { return page_eval("return !!document.querySelector('.log-search');") == "true"; }));
    page_eval("await window.__VK__.invoke('log_message', {level: 'warn', source: 'clip', msg: '클립보드 <확인>'}); return 0;");
    // The search narrows the shown lines to that entry (typed the way React hears it).
    page_eval("const i = document.querySelector('.log-search');"
              "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, 'ui:clip');"
              "i.dispatchEvent(new Event('input', {bubbles: true})); return 0;");
    ASSERT_TRUE(spin_until([] { return page_eval("return document.querySelector('.log-count').textContent;").starts_with("\"1 / "); }));
    click_element(".logs-page .actions button.ghost");
    ASSERT_TRUE(spin_until([] {
        return page_eval("return [...document.querySelectorAll('.logs-page button')].some((b) => b.textContent === '복사됨');") == "true";
    }));
    std::string copied = run_beside_loop("xclip -o -selection clipboard");
    EXPECT_TRUE(std::regex_match(copied, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} \[WARN\] ui:clip: 클립보드 <확인>)"))) << copied;
}

// Screenshots of the pages of this change in both themes, for a person to look at.
TEST_F(WebkitShell, PageScreenshotsInBothThemes) {
    fs::path dir = fs::current_path() / "screens";
    fs::create_directories(dir);
    const std::pair<const char*, const char*> pages[] = {
        {"2. AI 음성인식", "asr"}, {"모델 관리", "models"}, {"로그", "logs"}, {"설정", "settings"}};
    for (const char* theme : {"light", "dark"}) {
        for (const auto& [label, name] : pages) {
            show_ui_page(label);
            page_eval(std::string("document.documentElement.dataset.theme = '") + theme + "'; return 0;");
            // Lists arrive from the backend; the page settles before the picture is taken.
            spin_for(std::chrono::seconds(2));
            cairo_surface_t* shot = snapshot_view();
            ASSERT_NE(shot, nullptr);
            fs::path file = dir / (std::string(name) + "-" + theme + ".png");
            EXPECT_EQ(cairo_surface_write_to_png(shot, file.c_str()), CAIRO_STATUS_SUCCESS);
            cairo_surface_destroy(shot);
        }
    }
}

// The corner of a resizable field, where its scroll bar ends, takes the theme's colours: left to
// itself the web view draws a light square there.
TEST_F(WebkitShell, AFieldsResizeCornerIsDarkInTheDarkTheme) {
    show_ui_page("로그");
    page_eval("document.documentElement.dataset.theme = 'dark'; const t = document.createElement('textarea');"
              "t.id = 'corner'; t.style.cssText = 'position: fixed; left: 300px; top: 300px; width: 200px; height: 60px;"
              " z-index: 99'; t.value = '긴 줄 '.repeat(80); document.body.append(t); return 0;");
    spin_for(std::chrono::seconds(1));
    cairo_surface_t* shot = snapshot_view();
    ASSERT_NE(shot, nullptr);
    cairo_surface_write_to_png(shot, (fs::current_path() / "resize-corner-dark.png").c_str());
    ASSERT_EQ(cairo_image_surface_get_format(shot), CAIRO_FORMAT_ARGB32);
    cairo_surface_flush(shot);
    const unsigned char* row = cairo_image_surface_get_data(shot) + (300 + 60 - 4) * cairo_image_surface_get_stride(shot);
    std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[300 + 200 - 4];
    int sum = static_cast<int>(((px >> 16) & 0xff) + ((px >> 8) & 0xff) + (px & 0xff));
    EXPECT_LT(sum, 3 * 100) << std::hex << px;
    cairo_surface_destroy(shot);
    page_eval("document.getElementById('corner').remove(); return 0;");
}

std::string run_child(const fs::path& web_data, const char* mode) {
    std::string cmd = "/proc/" + std::to_string(::getpid()) + "/exe --storage '" + web_data.string() + "' " + mode +
                      " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(WebkitStorage, LocalStorageSurvivesARestart) {
    fs::path web_data = make_temp_dir("vk-webdata");
    EXPECT_EQ(run_child(web_data, "write"), "\"stored\"\n");
    EXPECT_EQ(run_child(web_data, "read"), "\"/영상/모음\"\n");
    EXPECT_EQ(run_child(make_temp_dir("vk-webdata"), "read"), "null\n");
    fs::remove_all(web_data);
}

}  // namespace
}  // namespace vk::test

namespace {

// Creates the shell of this test program over the real page files and the test pages.
std::unique_ptr<vk::shell::GtkWebkitShell> make_shell(vk::test::World& w, const vk::fs::path& web_data) {
    using namespace vk;
    register_all_commands(w.dispatcher);
    auto context = application_context();
    if (!context) return nullptr;
    std::string ext = "window.externalOk = true;";
    // Paths are literals: the table only views them.
    std::vector<std::pair<const char*, std::string>> extra = {
        {"/test.html", test::kTestPage}, {"/ext.js", ext}, {"/frame.html", "<p>frame</p>"}};
    w.stored.reserve(extra.size());
    for (const auto& [path, text] : extra) w.stored.push_back(web::brotli_compress(text));
    w.assets.assign(context->assets.begin(), context->assets.end());
    for (std::size_t i = 0; i < extra.size(); ++i) w.assets.push_back({extra[i].first, w.stored[i]});
    w.hash_texts = {web::sha256_source("window.admitted = true;"), web::sha256_source(ext)};
    w.hashes.assign(context->hashes.begin(), context->hashes.end());
    w.hashes.push_back({"/test.html", web::HashKind::Script, w.hash_texts[0]});
    w.hashes.push_back({"", web::HashKind::Script, w.hash_texts[1]});

    shell::ShellOptions options;
    options.title = "벨코라 Velkora";
    options.width = 800;
    options.height = 600;
    options.policy = std::string(context->policy);
    options.assets = w.assets;
    options.hashes = w.hashes;
    options.start_page = "test.html";
    options.web_data_dir = web_data;
    options.icons = [] {
        std::vector<std::pair<int, std::vector<std::uint8_t>>> icons;
        for (int size : {16, 32}) icons.emplace_back(size, std::vector<std::uint8_t>(std::size_t(size) * size * 4, 0x80));
        icons.emplace_back(8, std::vector<std::uint8_t>(3, 0));  // rows that do not fit the size are left out
        return icons;
    };
    auto shell = shell::GtkWebkitShell::create(w.dispatcher, options);
    if (!shell) {
        std::fprintf(stderr, "%s\n", shell.error().c_str());
        return nullptr;
    }
    return std::move(*shell);
}

// One run of the program as a child process: stores or reads a local-storage value and ends.
int storage_child(const char* web_data, const std::string& mode) {
    using namespace vk;
    auto* w = new test::World();
    test::g_world = w;
    w->root = test::make_temp_dir("vk-webkit-child");
    set_exe_dir_override(w->root);
    w->shell = make_shell(*w, web_data);
    if (!w->shell) return 1;
    w->shell->show();
    test::spin_until([&] { return !webkit_web_view_is_loading(w->shell->view()); });
    std::string out = mode == "write" ? test::page_eval("localStorage.setItem('vkLastDir', '/영상/모음'); return 'stored';")
                                      : test::page_eval("return localStorage.getItem('vkLastDir');");
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
    // Ends the way the program ends when its window closes.
    gtk_widget_destroy(w->shell->window());
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--storage") return storage_child(argv[2], argv[3]);
    using namespace vk;
    auto* w = new test::World();
    test::g_world = w;
    w->root = test::make_temp_dir("vk-webkit");
    set_exe_dir_override(w->root);
    w->shell = make_shell(*w, {});
    if (!w->shell) return 1;
    set_app_handle(w->shell->handle());
    w->shell->show();
    // The start page's first load ends before any test loads a page of its own.
    test::spin_until([&] { return !webkit_web_view_is_loading(w->shell->view()); });
    GtkWidget* view = GTK_WIDGET(w->shell->view());
    w->view_in_sight_at_start = gtk_widget_get_mapped(view);
    w->view_focused_at_start = gtk_window_get_focus(GTK_WINDOW(w->shell->window())) == view;
    int rc = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(rc);
}
