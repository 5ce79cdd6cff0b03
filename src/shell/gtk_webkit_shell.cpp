#include "shell/gtk_webkit_shell.h"

#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/json.h"
#include "lib/file_io.h"
#include "platform/fonts.h"
#include "platform/random.h"
#include "platform/system.h"
#include "shell/gtk_shell_state.h"

namespace vk::shell {

namespace {

using State = GtkWebkitShell::State;

const std::string& page_prefix() {
    static const std::string prefix = std::string(APP_ORIGIN) + "/";
    return prefix;
}

bool is_app_uri(const char* uri) { return uri && std::string_view(uri).starts_with(page_prefix()); }

// The most that calls' arguments, and apart from them replies, may keep waiting beside the page
// messages; more goes in the messages.
constexpr std::size_t kMaxBesideBytes = 256u * 1024 * 1024;

// The window thread's request for processor time at each wake: short, as its work for most events is,
// and well under the default slice (0.75 ms times 1 + log2 of the processor count).
constexpr std::chrono::microseconds kWindowThreadSlice{250};

// --- The app's URI scheme: the page's files from the asset table -------------------------------

// The view kept out of sight at the start (see GtkWebkitShell::show) comes in once the page has
// been given as many files as the table holds, or else at the end of the first load, failed or not,
// so the window is never left empty.
void reveal_view(State& self) {
    if (!self.view_held_back) return;
    self.view_held_back = false;
    gtk_widget_show(GTK_WIDGET(self.view));
    gtk_widget_grab_focus(GTK_WIDGET(self.view));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<State*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const web::Asset* asset =
        is_app_uri(uri) ? web::find_asset(self->options.assets, webkit_uri_scheme_request_get_path(request)) : nullptr;
    Result<std::string> bytes = asset ? web::brotli_decompress(asset->stored) : Result<std::string>(err("not found"));
    if (!bytes) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    auto* owned = new std::string(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    std::string type = web::content_type_for(asset->path);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (type == "text/html") {
        std::vector<web::PolicyAddition> adds = {{"media-src", self->media->origin()},
                                                  {"connect-src", self->media->origin()}};
        std::string policy = web::page_policy(self->options.policy, adds, self->options.hashes, asset->path);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(gbytes);
    if (self->view_held_back && ++self->assets_served >= self->options.assets.size()) reveal_view(*self);
}

// --- Page messages -------------------------------------------------------------------------------

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<State*>(data);
    // The reply is a string made in the message's own script context; the page script parses it.
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto finish = [reply, js](std::string text) {
        run_on_main([reply, js, text = std::move(text)] {
            JSCValue* v = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    };
    // Only the app's own page, whose top frame got the key, may call.
    if (!is_app_uri(webkit_web_view_get_uri(self->view)) || !jsc_value_is_string(value)) {
        finish(reply_error("refused: the call does not come from the application's page"));
        return TRUE;
    }
    // Handled where it lies: the bridge copies out only the arguments it hands on.
    char* text = jsc_value_to_string(value);
    self->bridge->handle(text ? std::string_view(text) : std::string_view(), finish);
    g_free(text);
    return TRUE;
}

// --- Navigation, new windows, permissions and the page's alert and confirm ------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    ++self->refused_navigations;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A new document: arguments that the old one left and never called for, and replies it never
// fetched, are dropped, and presses sent to it are no longer waited for.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        self->drop->clear();
        self->answers->clear();
        forget_presses(*self);
    }
    if (event == WEBKIT_LOAD_COMMITTED) self->page_committed = true;
    if (event == WEBKIT_LOAD_FINISHED) reveal_view(*self);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    ++static_cast<State*>(data)->refused_navigations;
    return nullptr;  // no second window
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void on_message_response(GtkDialog* box, gint response, gpointer data) {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(box));
}

// alert and confirm show a native message box; the page waits for its answer. Other dialogs of
// the page (prompt, leave-page questions) are not shown.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<State*>(data);
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return TRUE;
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(self->window),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                            webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), self->options.title.c_str());
    webkit_script_dialog_ref(dialog);
    g_signal_connect(box, "response", G_CALLBACK(on_message_response), dialog);
    gtk_widget_show(box);
    return TRUE;
}

// --- Automation (test programs only) ------------------------------------------------------------

// A WebDriver session asks for a browsing context: it gets the page's own view, so the session
// drives the window a user sees.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) { return static_cast<State*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<State*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->options.title.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

// The session closes its browsing context when it ends: the window closes as a user would close it.
void on_view_close(WebKitWebView*, gpointer data) { gtk_window_close(GTK_WINDOW(static_cast<State*>(data)->window)); }

// --- Window size and state -----------------------------------------------------------------------

void emit_resized(State* self) {
    OJson size = OJson::object();
    size["width"] = self->width;
    size["height"] = self->height;
    self->deliver_event(std::string(EVENT_RESIZED), to_json_text(size));
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<State*>(data);
    int scale = gtk_widget_get_scale_factor(widget);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    w *= scale;
    h *= scale;
    if (w != self->width || h != self->height) {
        self->width = w;
        self->height = h;
        emit_resized(self);
    }
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<State*>(data);
    bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if (maximized != self->maximized) {
        self->maximized = maximized;
        // The page moved under a pointer that did not move: the tooltip shown for what was under it
        // (the maximise button's) is put away, or it would stay where that button was. The page
        // turns tooltips on again with the next one it has to show.
        gtk_widget_set_has_tooltip(GTK_WIDGET(self->view), FALSE);
        gtk_widget_trigger_tooltip_query(GTK_WIDGET(self->view));
        emit_resized(self);
    }
    return FALSE;
}

// The press from which the page may start moving the window. A move asked for after the button was
// let go would leave the window following the pointer under a window manager until the next click,
// and the second press of a double click (counted as GTK counts it: within the double-click time
// and distance of the one before) toggles maximise instead: neither may start a move.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
    if (event->type != GDK_BUTTON_PRESS) {  // the double and triple press GTK adds after the press
        self->last_press.valid = false;
        return FALSE;
    }
    gint time_ms = 0, distance = 0;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &time_ms, "gtk-double-click-distance",
                 &distance, nullptr);
    State::Press press{true, event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                       event->time};
    const State::Press& before = self->previous_press;
    bool repeated = before.valid && press.time - before.time <= static_cast<guint32>(time_ms) &&
                    std::abs(press.x_root - before.x_root) <= distance && std::abs(press.y_root - before.y_root) <= distance;
    self->previous_press = press;
    self->last_press = press;
    self->last_press.valid = !repeated;
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == GDK_BUTTON_PRIMARY) static_cast<State*>(data)->last_press.valid = false;
    return FALSE;
}

// --- Events to the page --------------------------------------------------------------------------

class GtkAppHandle : public AppHandle {
public:
    explicit GtkAppHandle(std::weak_ptr<State> state) : state_(std::move(state)) {}
    void emit(std::string_view event, const std::string& payload_json) override {
        run_on_main([state = state_, event = std::string(event), payload = payload_json] {
            if (auto s = state.lock()) s->deliver_event(event, payload);
        });
    }

private:
    std::weak_ptr<State> state_;
};

}  // namespace

void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    // Default priority, as input has: at idle priority a running CSS animation (the status bar's
    // spinner) keeps the loop busy and command answers and events wait until the next input.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkWebkitShell::State::deliver_event(const std::string& event, const std::string& payload_json) {
    // Before the first page has committed, a script would run in the initial empty document and be
    // lost, and its answer would set up a script engine in this process, 10-20 ms on the window's
    // thread just when the page's first requests wait for it.
    if (!view || !page_committed || !is_app_uri(webkit_web_view_get_uri(view))) return;
    // The payload travels as an argument, never as part of the script's text.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(payload_json.c_str()));
    static const std::string body =
        "if (typeof window." + std::string(PAGE_EVENT_FUNCTION) + " === 'function') window." +
        std::string(PAGE_EVENT_FUNCTION) + "(e, p);";
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_builder_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void clear_remote_inspector_environment() { platform::remove_environment_variables("WEBKIT_INSPECTOR_"); }

void use_page_fonts(const std::filesystem::path& config_dir) {
    auto text = platform::page_font_config();
    if (!text) return;
    // Without the file the view searches its fonts as it always did.
    const std::filesystem::path file = config_dir / "fonts.conf";
    if (!make_folders(config_dir) || !keep_file(file, *text)) return;
    for (const auto& [name, value] : platform::font_config_environment(file)) platform::set_environment_variable(name, value);
}

Result<std::unique_ptr<GtkWebkitShell>> GtkWebkitShell::create(Dispatcher& dispatcher, ShellOptions options) {
    // The window's thread wakes for every input event and frame, often on a processor where a web or
    // network process of the view, or a command's worker, is busy with a large transfer; with the
    // default slice it waits there for up to a scheduler tick before it draws or answers.
    platform::prefer_prompt_wakeups(kWindowThreadSlice);
    auto state = std::make_shared<State>();
    state->key = platform::random_hex(16);
    // Large arguments of the page's calls are left at the video server, beside the page message, and
    // large replies wait there for the page.
    state->drop = std::make_shared<ArgumentDrop>(state->key, std::string(APP_ORIGIN), kMaxBesideBytes);
    state->answers = std::make_shared<AnswerPickup>(state->key, std::string(APP_ORIGIN), kMaxBesideBytes);
    std::vector<PageRoute> routes;
    routes.push_back({std::string(ArgumentDrop::PATH),
                      [drop = state->drop](const HttpRequest& head) { return drop->admit(head); },
                      [drop = state->drop](HttpRequest& req) { return drop->receive(req); }, state->drop->max_bytes()});
    routes.push_back({std::string(AnswerPickup::PATH), nullptr,
                      [answers = state->answers](HttpRequest& req) { return answers->hand_out(req); }, 0});
    auto media = MediaServer::start(std::move(routes));
    if (!media) return err("the local video server could not start: " + media.error());

    state->options = std::move(options);
    state->dispatcher = &dispatcher;
    state->media = std::move(*media);
    state->ops = make_gtk_shell_ops(*state);
    state->bridge = std::make_unique<ShellBridge>(dispatcher, *state->ops, state->key, state->drop, state->answers);
    State* self = state.get();

    // Web data: local storage and caches under the given folder, so they survive restarts.
    WebKitWebsiteDataManager* data_manager = nullptr;
    if (!self->options.web_data_dir.empty()) {
        std::string data_dir = (self->options.web_data_dir / "data").string();
        std::string cache_dir = (self->options.web_data_dir / "cache").string();
        data_manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                       cache_dir.c_str(), nullptr);
    } else {
        data_manager = webkit_website_data_manager_new_ephemeral();
    }
    self->context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    std::string scheme(APP_SCHEME);
    webkit_web_context_register_uri_scheme(self->context, scheme.c_str(), serve_asset, self, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    if (self->options.automation) {
        webkit_web_context_set_automation_allowed(self->context, TRUE);
        g_signal_connect(self->context, "automation-started", G_CALLBACK(on_automation_started), self);
    }

    // The page script: top frame only, at document start, only on the app's own pages.
    self->content = webkit_user_content_manager_new();
    std::string script = page_script({self->key, "webkit", self->media->url_prefix(),
                                      self->media->origin() + std::string(ArgumentDrop::PATH),
                                      self->media->origin() + std::string(AnswerPickup::PATH)});
    std::string allow = page_prefix() + "*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(self->content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(self->content, "script-message-with-reply-received::vk", G_CALLBACK(on_page_message), self);
    webkit_user_content_manager_register_script_message_handler_with_reply(self->content, "vk", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Without a graphics processor WebKit's layers would be composited through a software OpenGL,
    // which its page process loads and sets up before the first navigation may start; its own
    // processor drawing does the same work without that detour.
    self->software_drawing = !platform::has_graphics_device();
    if (self->software_drawing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context,
                                              "user-content-manager", self->content, "settings", settings,
                                              "is-controlled-by-automation", self->options.automation ? TRUE : FALSE,
                                              nullptr));
    g_object_unref(settings);
    g_signal_connect(self->view, "decide-policy", G_CALLBACK(on_decide_policy), self);
    g_signal_connect(self->view, "create", G_CALLBACK(on_create), self);
    g_signal_connect(self->view, "load-changed", G_CALLBACK(on_load_changed), self);
    g_signal_connect(self->view, "permission-request", G_CALLBACK(on_permission_request), self);
    g_signal_connect(self->view, "script-dialog", G_CALLBACK(on_script_dialog), self);
    g_signal_connect(self->view, "button-press-event", G_CALLBACK(on_button_press), self);
    g_signal_connect(self->view, "button-release-event", G_CALLBACK(on_button_release), self);
    if (self->options.automation) g_signal_connect(self->view, "close", G_CALLBACK(on_view_close), self);
    connect_file_drop(*self);
    connect_input_order(*self);

    self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(self->window);
    gtk_window_set_title(win, self->options.title.c_str());
    gtk_window_set_default_size(win, self->options.width, self->options.height);
    gtk_window_set_decorated(win, self->options.decorations);
    gtk_window_set_resizable(win, self->options.resizable);
    if (self->options.min_width > 0 || self->options.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = self->options.min_width;
        hints.min_height = self->options.min_height;
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
    g_signal_connect(self->window, "configure-event", G_CALLBACK(on_configure), self);
    g_signal_connect(self->window, "window-state-event", G_CALLBACK(on_window_state), self);

    if (self->options.on_created) self->options.on_created(self->window, self->view);
    std::string start = page_prefix() + self->options.start_page;
    webkit_web_view_load_uri(self->view, start.c_str());

    // The page's process takes a while to start; the icons are drawn meanwhile.
    GList* icons = nullptr;
    if (self->options.icons) {
        for (auto& [size, rgba] : self->options.icons()) {
            if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4) continue;
            GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
            icons =
                g_list_append(icons, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4));
            g_bytes_unref(bytes);
        }
    }
    if (icons) {
        gtk_window_set_icon_list(win, icons);
        g_list_free_full(icons, g_object_unref);
    }

    std::unique_ptr<GtkWebkitShell> shell(new GtkWebkitShell());
    shell->state_ = std::move(state);
    return shell;
}

GtkWebkitShell::~GtkWebkitShell() {
    if (state_ && state_->input.deadline) g_source_remove(state_->input.deadline);
    if (state_ && state_->window) gtk_widget_destroy(state_->window);
    if (state_ && state_->context) g_object_unref(state_->context);
    if (state_ && state_->content) g_object_unref(state_->content);
}

void GtkWebkitShell::show() {
    gtk_widget_show_all(state_->window);
    // Drawn by the processor, a view in sight paints its initial empty document, and taking that
    // frame in (a whole window of pixels, touched for the first time) holds the window's thread just
    // when the page's first requests wait for it there. Out of sight it paints nothing, and the window
    // shows its own background until the page has all its files (see reveal_view). Brought into sight
    // any earlier, while the page still waits for its style sheet, the view's first frame came about
    // half a second late.
    if (state_->software_drawing && !state_->page_committed) {
        state_->view_held_back = true;
        gtk_widget_hide(GTK_WIDGET(state_->view));
    }
    gtk_window_present(GTK_WINDOW(state_->window));
}

AppHandlePtr GtkWebkitShell::handle() const { return std::make_shared<GtkAppHandle>(state_); }
GtkWidget* GtkWebkitShell::window() const { return state_->window; }
WebKitWebView* GtkWebkitShell::view() const { return state_->view; }
int GtkWebkitShell::refused_navigations() const { return state_->refused_navigations; }

}  // namespace vk::shell
