/*
 * Sends the page's messages to the bridge as plain texts: a JSON envelope with the run's key and a
 * command, and arguments that follow a newline or wait at a drop under a ticket. Commands go to
 * the fixture's dispatcher and window operations to a recorder, so a test sees both the reply and
 * what reached the window. Long replies take the way back through a pickup, where the page fetches
 * them by ticket. Tests share the drop and the pickup with the bridge, and act as the page by
 * handing them request objects without a running server. The remaining tests take the two stores,
 * the cutting of replies into runs and the page script on their own.
 */
#include <algorithm>
#include <future>
#include <random>
#include <thread>

#include "lib/file_io.h"
#include "shell/shell_bridge.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// Records each operation with its arguments; dialogs answer `chosen`.
struct RecordingOps : shell::ShellOps {
    // In call order. Tests compare the whole list, so an operation too many fails them as surely
    // as a missing one.
    std::vector<std::string> ran;
    // None stands for a dialog closed without a choice, which the page gets as a null value.
    std::optional<std::string> chosen;
    // When false, start_dragging fails, and its text is expected as the error in the page's reply.
    bool pressed = true;

    void close() override { ran.emplace_back("window.close"); }
    void minimize() override { ran.emplace_back("window.minimize"); }
    void toggle_maximize() override { ran.emplace_back("window.toggle_maximize"); }
    void internal_toggle_maximize() override { ran.emplace_back("window.internal_toggle_maximize"); }
    bool is_maximized() override {
        // The fixed false is the value the expected replies of window.is_maximized carry.
        ran.emplace_back("window.is_maximized");
        return false;
    }
    void set_theme(shell::Theme theme) override {
        ran.push_back(std::string("window.set_theme ") + (theme == shell::Theme::dark ? "dark" : "light"));
    }
    Status start_dragging() override {
        // Recorded before the press is looked at, so a drag that fails still shows that the
        // request reached the window.
        ran.emplace_back("window.start_dragging");
        if (!pressed) return err("no press held");
        return {};
    }
    void open_file(shell::FileDialogRequest request, shell::FileChosen answer) override {
        ran.push_back("dialog.open " + shown(request));
        // Answered before open_file returns, on the calling thread; no event loop is needed for a
        // dialog's reply.
        answer(chosen);
    }
    void save_file(shell::FileDialogRequest request, shell::FileChosen answer) override {
        ran.push_back("dialog.save " + shown(request));
        answer(chosen);
    }
    // "title|default path|name:ext,ext;name:ext"
    static std::string shown(const shell::FileDialogRequest& r) {
        std::string out = r.title + "|" + r.default_path + "|";
        for (const auto& f : r.filters) {
            out += f.name + ":";
            // The comparison is of addresses, not texts: the comma is left out after the last
            // element itself, even if an earlier extension has the same text. The extensions "*"
            // and "SRT" give "*,SRT".
            for (const auto& e : f.extensions) out += e + (&e == &f.extensions.back() ? "" : ",");
            out += ";";
        }
        return out;
    }
};

// GoogleTest builds a new fixture for each test, so recorded operations do not carry over from one
// test to the next. Within a test they add up until it clears them.
class ShellBridgeTest : public InstallTest {
protected:
    RecordingOps ops;
    // Hands the message over and waits for the reply, whichever thread gives it. The callback
    // shares ownership of the promise, so it may be copied and may run on another thread. A second
    // reply would make set_value throw; a reply that never comes leaves the test waiting, since
    // the local pointer keeps the promise alive.
    std::string send(shell::ShellBridge& bridge, const std::string& message) {
        auto p = std::make_shared<std::promise<std::string>>();
        auto f = p->get_future();
        bridge.handle(message, [p](std::string reply) { p->set_value(std::move(reply)); });
        return f.get();
    }
};

TEST_F(ShellBridgeTest, RoutesCommandsAndGrantedShellOperationsAndRefusesTheRest) {
    shell::ShellBridge bridge(dispatcher, ops, "k3y");
    // The envelope ends at the newline and the arguments follow as a JSON text of their own, which
    // lets a case break one part and leave the other readable.
    auto msg = [](const std::string& cmd, const std::string& args) {
        return "{\"key\":\"k3y\",\"cmd\":\"" + cmd + "\"}\n" + args;
    };
    struct Case {
        std::string message;
        std::string reply;  // exact, or a prefix when it ends in "*"
    } cases[] = {
        {msg("log_file_path", "{}"), "{\"ok\":true,\"value\":" + json_quote(path_text(data() / "logs" / "app.log")) + "}"},
        {msg("log_message", "{\"level\":\"info\",\"source\":\"t\"}"),
         R"({"ok":false,"error":"invalid args `msg` for command `log_message`: command log_message missing required key msg"})"},
        {msg("no_such_command", "{}"), R"({"ok":false,"error":"Command no_such_command not found"})"},
        {msg("shell:window.is_maximized", R"({"label":"main"})"), R"({"ok":true,"value":false})"},
        {msg("shell:window.minimize", R"({"label":"other"})"),
         R"({"ok":false,"error":"shell:window.minimize not allowed on this window"})"},
        {msg("shell:window.minimize", "{}"), R"({"ok":false,"error":"shell:window.minimize not allowed on this window"})"},
        {msg("shell:window.set_size", R"({"label":"main"})"), R"({"ok":false,"error":"shell:window.set_size not allowed"})"},
        {msg("shell:dialog.message", R"({"message":"hi"})"), R"({"ok":false,"error":"shell:dialog.message not allowed"})"},
        {msg("shell:dialog.confirm", R"({"message":"hi"})"), R"({"ok":false,"error":"shell:dialog.confirm not allowed"})"},
        {"{\"key\":\"wrong\",\"cmd\":\"log_file_path\"}\n{}",
         R"({"ok":false,"error":"refused: the call does not come from the application's page"})"},
        {"{\"cmd\":\"log_file_path\"}\n{}",
         R"({"ok":false,"error":"refused: the call does not come from the application's page"})"},
        {"not json", R"({"ok":false,"error":"malformed message"})"},
        {"{\"key\":\"k3y\"}", R"({"ok":false,"error":"malformed message"})"},
        {msg("log_file_path", "{not json"), R"({"ok":false,"error":"malformed message"})"},
        {msg("shell:window.minimize", "[1,"), R"({"ok":false,"error":"malformed message"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(send(bridge, c.message), c.reply) << c.message;
    // The list covers the whole table: a call with another label or none, an operation that is not
    // granted and unreadable arguments must all be stopped before the window. Only the one
    // is_maximized call for "main" gets there.
    EXPECT_EQ(ops.ran, (std::vector<std::string>{"window.is_maximized"}));
}

TEST_F(ShellBridgeTest, ShellArgumentsThePageMayNotSendAreRefusedBeforeTheWindowSeesThem) {
    shell::ShellBridge bridge(dispatcher, ops, "k");
    const Json refusals = shell_refusals();
    // Guards the loop below, which would pass without checking anything if the list came back
    // empty.
    ASSERT_GE(refusals.size(), 10u);
    for (const auto& c : refusals) {
        // The command and the arguments are written as JSON again, so quotes or other special
        // characters in the list cannot break the envelope. The expected error is dumped for the
        // same reason.
        std::string message = "{\"key\":\"k\",\"cmd\":" + json_quote(c["cmd"].get<std::string>()) + "}\n" + c["args"].dump();
        EXPECT_EQ(send(bridge, message), "{\"ok\":false,\"error\":" + c["error"].dump() + "}") << message;
    }
    // Checked after the whole loop: a single refusal that came too late, after the window had been
    // asked, would leave an entry here.
    EXPECT_EQ(ops.ran, std::vector<std::string>{});
}

TEST_F(ShellBridgeTest, ShellOperationsReachTheWindowWithTheirArgumentsReadAndAnswerItsResult) {
    shell::ShellBridge bridge(dispatcher, ops, "k");
    // One row is one call. For dialog.save the filter SRT with "srt" and a second one with "*" and
    // "SRT" must reach the window as "SRT:srt;모든 파일:*,SRT;", which shows that the order and the
    // letter case of extensions are kept.
    struct Case {
        std::string cmd, args;
        std::string ran;    // what the window was asked
        std::string reply;  // the page's answer
        std::optional<std::string> chosen = std::nullopt;
        bool pressed = true;
    } cases[] = {
        {"window.close", R"({"label":"main"})", "window.close", R"({"ok":true,"value":null})"},
        {"window.minimize", R"({"label":"main","extra":1})", "window.minimize", R"({"ok":true,"value":null})"},
        {"window.toggle_maximize", R"({"label":"main"})", "window.toggle_maximize", R"({"ok":true,"value":null})"},
        {"window.internal_toggle_maximize", R"({"label":"main"})", "window.internal_toggle_maximize",
         R"({"ok":true,"value":null})"},
        {"window.is_maximized", R"({"label":"main"})", "window.is_maximized", R"({"ok":true,"value":false})"},
        {"window.set_theme", R"({"label":"main","theme":"dark"})", "window.set_theme dark", R"({"ok":true,"value":null})"},
        {"window.set_theme", R"({"label":"main","theme":"light"})", "window.set_theme light", R"({"ok":true,"value":null})"},
        {"window.start_dragging", R"({"label":"main"})", "window.start_dragging", R"({"ok":true,"value":null})"},
        {"window.start_dragging", R"({"label":"main"})", "window.start_dragging", R"({"ok":false,"error":"no press held"})",
         std::nullopt, false},
        // Absent and null options are none; a single selection may be asked for.
        {"dialog.open", "", "dialog.open ||", R"({"ok":true,"value":null})"},
        {"dialog.open", R"({"multiple":false,"filters":null,"defaultPath":null,"title":null})", "dialog.open ||",
         R"({"ok":true,"value":"/v/클립 \"1\".mkv"})", "/v/클립 \"1\".mkv"},
        {"dialog.save",
         R"({"title":"자막 저장","defaultPath":"/v/a.srt","filters":[{"name":"SRT","extensions":["srt"]},)"
         R"({"name":"모든 파일","extensions":["*","SRT"]}]})",
         "dialog.save 자막 저장|/v/a.srt|SRT:srt;모든 파일:*,SRT;", R"({"ok":true,"value":"/v/a.srt"})", "/v/a.srt"},
    };
    for (const auto& c : cases) {
        // The recorder serves all rows, so its list is emptied and its answers are set anew;
        // otherwise a row would see the calls and the choice of the one before.
        ops.ran.clear();
        ops.chosen = c.chosen;
        ops.pressed = c.pressed;
        // Empty arguments leave out the newline as well, so the first dialog.open row sends an
        // envelope alone and must still be read as a call without options.
        std::string message = "{\"key\":\"k\",\"cmd\":\"shell:" + c.cmd + "\"}" + (c.args.empty() ? "" : "\n" + c.args);
        EXPECT_EQ(send(bridge, message), c.reply) << message;
        // Exactly one entry is expected, also in the row where the drag fails.
        EXPECT_EQ(ops.ran, std::vector<std::string>{c.ran}) << message;
    }
}

TEST_F(ShellBridgeTest, AsynchronousCommandsAnswerThroughTheReply) {
    shell::ShellBridge bridge(dispatcher, ops, "k");
    // The reply may come after handle has returned; send waits for it on the future.
    std::string reply = send(bridge, "{\"key\":\"k\",\"cmd\":\"app_info\"}\n{}");
    Json j = Json::parse(reply);
    EXPECT_TRUE(j["ok"].get<bool>());
    // Compared with a literal, so a change of the version that app_info reports has to be made
    // here too.
    EXPECT_EQ(j["value"]["version"], "0.13.2");
}

// The window's thread reads only a message's envelope: the arguments of a command that runs
// asynchronously, however large, are read on the command's own thread. Sync commands still answer on
// the calling thread.
TEST_F(ShellBridgeTest, ArgumentsOfAsynchronousCommandsAreReadOffTheCallingThread) {
    shell::ShellBridge bridge(dispatcher, ops, "k");
    // A reply together with the thread that gave it, which is what tells the two kinds of command
    // apart.
    struct Answer {
        std::string text;
        std::thread::id thread;
    };
    auto handle = [&](const std::string& message) {
        auto p = std::make_shared<std::promise<Answer>>();
        auto f = p->get_future();
        // The thread's id is taken inside the callback, so it names the thread that answers and
        // not the one that waits. The test's own thread stays alive throughout, so an equal id
        // means the very same thread.
        bridge.handle(message, [p](std::string reply) { p->set_value({std::move(reply), std::this_thread::get_id()}); });
        return f.get();
    };
    // Unreadable arguments: found, and answered, by the command's thread.
    Answer bad = handle("{\"key\":\"k\",\"cmd\":\"autosave_project\"}\n{\"project\": [1, 2,");
    EXPECT_EQ(bad.text, R"({"ok":false,"error":"malformed message"})");
    // The envelope alone was readable to the caller. Had the arguments been parsed before the
    // hand-over, the same error would have come on this thread.
    EXPECT_NE(bad.thread, std::this_thread::get_id());
    // A large argument reaches the command whole.
    std::string big(2'000'000, 'x');
    // The project is a text of two million characters where save_project does not accept one. The
    // error names that argument, so the arguments were parsed to their end, past the long text,
    // and nothing is saved.
    Answer logged = handle("{\"key\":\"k\",\"cmd\":\"save_project\"}\n{\"path\": \"relative.json\", \"project\": \"" + big + "\"}");
    // Only the beginning is compared: rfind with position 0 can match nowhere but at the start,
    // and the rest of the message is left open.
    EXPECT_EQ(logged.text.rfind(R"({"ok":false,"error":"invalid args `project` for command `save_project`: )", 0), 0u)
        << logged.text.substr(0, 200);
    EXPECT_NE(logged.thread, std::this_thread::get_id());
    Answer sync = handle("{\"key\":\"k\",\"cmd\":\"log_message\"}\n{\"level\":\"info\",\"source\":\"t\",\"msg\":\"m\"}");
    EXPECT_EQ(sync.text, R"({"ok":true,"value":null})");
    // The counterpart of the two checks above: log_message runs and answers before handle returns.
    EXPECT_EQ(sync.thread, std::this_thread::get_id());
}

// Builds the request as the server would hand it to the drop, with header names in lower case.
shell::HttpRequest left_at_drop(const std::string& target, const std::string& origin, std::string body) {
    shell::HttpRequest req;
    req.method = "POST";
    req.target = target;
    // The length is read before the body is moved away in the next step; the other way round it
    // would be taken from a moved-from string.
    req.headers = {{"origin", origin}, {"content-length", std::to_string(body.size())}};
    req.body = std::move(body);
    return req;
}

// Large arguments left at the local server travel beside the message: the message names them by
// their ticket, a ticket serves one call, and a message naming one that is not held is refused.
TEST_F(ShellBridgeTest, ArgumentsLeftBesideTheMessageAreTakenByTheirTicketOnce) {
    // Held by the test as well as by the bridge, so texts can be left here and taken there, and
    // the test can look at what remains.
    auto drop = std::make_shared<shell::ArgumentDrop>("k", "velkora://localhost", 1 << 20);
    shell::ShellBridge bridge(dispatcher, ops, "k", drop);
    // Plays the page's post and returns the response's body, which is the ticket.
    auto leave = [&](const std::string& args) {
        auto req = left_at_drop("/__vk/args?key=k", "velkora://localhost", args);
        auto res = drop->receive(req);
        EXPECT_EQ(res.status, 200);
        return res.body;
    };
    // The ticket stands in the envelope under "args" and no newline follows; having both a ticket
    // and arguments is refused further down.
    auto named = [](const std::string& cmd, const std::string& ticket, const std::string& key = "k") {
        return "{\"key\":\"" + key + "\",\"cmd\":\"" + cmd + "\",\"args\":\"" + ticket + "\"}";
    };
    const std::string malformed = R"({"ok":false,"error":"malformed message"})";

    std::string log = leave(R"({"level":"warn","source":"beside","msg":"큰 인수"})");
    EXPECT_EQ(log.size(), 32u);
    // The key is judged before the ticket is used up: the same ticket still works in the next
    // call.
    EXPECT_EQ(send(bridge, named("log_message", log, "wrong")),
              R"({"ok":false,"error":"refused: the call does not come from the application's page"})");
    EXPECT_EQ(send(bridge, named("log_message", log)), R"({"ok":true,"value":null})");
    // Shows that the command got the text left at the drop, Korean letters included, and not just
    // that it succeeded.
    EXPECT_EQ(log_lines_from("ui:beside"), (std::vector<std::string>{"큰 인수"}));
    EXPECT_EQ(send(bridge, named("log_message", log)), malformed);  // taken already
    EXPECT_EQ(send(bridge, named("log_message", std::string(32, '0'))), malformed);

    // Window operations take their arguments from the drop too, and the label in them is still
    // checked.
    std::string op = leave(R"({"label":"main"})");
    EXPECT_EQ(send(bridge, named("shell:window.is_maximized", op)), R"({"ok":true,"value":false})");
    std::string answered = leave(R"({"path":"relative.json","project":{}})");
    // The error is about a field inside the project, so the arguments behind the ticket did reach
    // the command.
    EXPECT_EQ(send(bridge, named("save_project", answered)),
              R"({"ok":false,"error":"invalid args `project` for command `save_project`: missing field `schema_version`"})");

    // A ticket that is not a text, a ticket with arguments after the message, or a ticket for a
    // bridge without a drop.
    std::string kept = leave("{}");
    EXPECT_EQ(send(bridge, R"({"key":"k","cmd":"app_info","args":5})"), malformed);
    EXPECT_EQ(send(bridge, named("app_info", kept) + "\n{}"), malformed);
    shell::ShellBridge without(dispatcher, ops, "k");
    EXPECT_EQ(send(without, named("app_info", kept)), malformed);
    // Taking the text directly proves that the refusals left it in place. A bridge that took the
    // ticket first and checked the message afterwards would fail here.
    EXPECT_EQ(drop->take(kept), std::optional<std::string>("{}"));  // none of those took it
}

// An empty origin leaves the header out altogether, which is how a request that names no origin is
// made.
shell::HttpRequest answer_request(const std::string& target, const std::string& origin, const std::string& method = "GET") {
    shell::HttpRequest req;
    req.method = method;
    req.target = target;
    if (!origin.empty()) req.headers = {{"origin", origin}};
    return req;
}

// The value the page makes of a reply in runs: the first line's reply, with the elements of the lines
// after it put into the list that "into" names.
Json from_runs(const std::string& text) {
    std::size_t end = text.find('\n');
    // No newline means the reply was not cut, so callers may pass either form.
    if (end == std::string::npos) return Json::parse(text);
    Json reply = Json::parse(text.substr(0, end));
    // Copied out before the member is erased. It has to go from the reply, or the result would
    // never equal the uncut one.
    Json into = reply["into"];
    reply.erase("into");
    Json list = Json::array();
    // Here end is at the newline before the next run. With runs [1,2] and [3], the first pass
    // stops at the newline between them, the second finds none and stops at the text's size, and
    // the list is [1,2,3]. A newline at the very end would leave an empty run, on which the parse
    // throws.
    while (end < text.size()) {
        std::size_t from = end + 1;
        end = std::min(text.find('\n', from), text.size());
        for (auto& element : Json::parse(text.substr(from, end - from))) list.push_back(std::move(element));
    }
    (into.is_null() ? reply["value"] : reply["value"][into.get<std::string>()]) = std::move(list);
    return reply;
}

// A long value's longest list, the value itself or one of its members, goes in runs of whole elements
// that give back the very value; a value without such a list goes whole.
TEST(ReplyInRuns, CutsTheLongestListIntoRunsThatGiveBackTheValue) {
    struct Case {
        std::string value;
        bool cut;
    };
    // The uncut rows mark the limits: a list two levels down, one element, an empty list, a text
    // that looks like a list, a raw newline (which is what separates runs) and texts whose
    // brackets or quotes do not balance. The cut rows put brackets, commas and escaped quotes
    // inside strings, where they must not count as structure.
    const Case cases[] = {
        {R"([1,2,3,4,5,6,7,8,9,10])", true},
        {R"({"name":"a","cues":[{"t":"],[\"x\\"},{"t":"\\\"]"},{"t":",,"},{"t":"{}"}],"tags":[1]})", true},
        {R"({"a\"b":[[1,2],[3,[4]],{"k":[5,6]},"]"],"cues":[1,2]})", true},
        {R"({"short":[1,2,3],"long":["aaaaaaaaaaaaaaaa","b","c","d"],"after":{"x":[9,9,9,9,9,9,9,9,9]}})", true},
        {R"({"x":"[1,2,3,4,5,6,7,8,9]","y":{"inner":[1,2,3,4,5,6,7,8]}})", false},
        {R"(["only one element, however long it is"])", false},
        {R"([])", false},
        {R"("[1,2,3,4,5,6,7,8]")", false},
        {"[1,\n2,3,4,5,6,7,8]", false},
        {R"({"cues":[1,2,3,4)", false},
        {R"([1,2,3]]])", false},
        {R"(["unterminated,1,2,3,4,5,6])", false},
    };
    for (const auto& c : cases) {
        // Runs of 8 bytes are small enough that even the short lists here need several.
        std::optional<std::string> text = shell::reply_ok_in_runs(c.value, 8);
        ASSERT_EQ(text.has_value(), c.cut) << c.value << "\n" << text.value_or("");
        if (!text) continue;
        // One newline ends the first line, so two or more mean at least two runs; a single run
        // with the whole list would not do.
        EXPECT_GT(std::count(text->begin(), text->end(), '\n'), 1) << *text;
        // Compared as parsed values, since the text in runs differs from the uncut reply by
        // design.
        EXPECT_EQ(from_runs(*text), Json::parse(shell::reply_ok(c.value))) << *text;
    }
    // Projects of every shape the generator makes, cut into runs of every size.
    std::mt19937 random(37);
    // The characters a scanner of JSON text could trip over, with one letter of several bytes. The
    // seed is fixed, so a failing round comes back on the next run.
    const char* const pieces[] = {"a", "b", ",", "[", "]", "{", "}", "\"", "\\", ":", "\n", "\u3042", " "};
    for (int round = 0; round < 200; ++round) {
        Json cues = Json::array();
        // From 0 to 39 cues, so empty and one-element lists, which are not cut, come up as well.
        std::size_t n = random() % 40;
        for (std::size_t i = 0; i < n; ++i) {
            std::string text;
            for (std::size_t k = random() % 12; k > 0; --k) text += pieces[random() % std::size(pieces)];
            cues.push_back({{"id", i + 1}, {"text", text}, {"tags", Json::array({text, i})}, {"translation", nullptr}});
        }
        // About a third of the rounds use the bare list, the others a project in which the cues
        // compete with a short second list.
        Json value = random() % 3 == 0 ? cues : Json{{"name", "프로젝트"}, {"cues", cues}, {"other", Json::array({1, 2})}};
        // dump writes a newline inside a text as an escape, so the only raw newlines in the result
        // are those between runs.
        std::string dumped = value.dump();
        // Run sizes go from 1 to 200 bytes. A value that cannot be cut falls back to the whole
        // reply, which from_runs reads too.
        std::string text = shell::reply_ok_in_runs(dumped, random() % 200 + 1).value_or(shell::reply_ok(dumped));
        EXPECT_EQ(from_runs(text), Json::parse(shell::reply_ok(dumped))) << dumped << "\n" << text;
    }
}

// A long reply does not pass the window: the window carries its ticket, and the page fetches the reply
// (the very text it would have got) once, or asks for it through the window when it cannot.
TEST_F(ShellBridgeTest, LongRepliesWaitBesideTheWindowUnderTheirTicket) {
    auto answers = std::make_shared<shell::AnswerPickup>("k", "velkora://localhost", 1 << 20);
    shell::ShellBridge bridge(dispatcher, ops, "k", nullptr, answers);
    // The same dispatcher without a pickup: it gives the reply as one text, against which the
    // ticketed ones are measured.
    shell::ShellBridge through_window(dispatcher, ops, "k");
    auto msg = [](const std::string& cmd, const std::string& args) { return "{\"key\":\"k\",\"cmd\":\"" + cmd + "\"}\n" + args; };
    const std::string malformed = R"({"ok":false,"error":"malformed message"})";

    for (int i = 0; i < 40; ++i)  // a short reply goes as it always did
        EXPECT_EQ(send(bridge, msg("log_message", R"({"level":"info","source":"long","msg":")" + std::string(2000, 'x') + "\"}")),
                  R"({"ok":true,"value":null})");
    const std::string whole = send(through_window, msg("get_logs", "{}"));
    // Makes sure that the log is long enough for the pickup; below the limit the checks that
    // follow would test nothing.
    ASSERT_GT(whole.size(), shell::AnswerPickup::BESIDE_BYTES);
    // The reply may hold nothing but the ticket. Parsing without exceptions turns a bad reply into
    // a failed check and an empty ticket instead of ending the test at once.
    auto ticket_of = [](const std::string& reply) {
        Json j = Json::parse(reply, nullptr, false);
        EXPECT_TRUE(j.is_object() && j.size() == 1 && j.contains("beside") && j["beside"].is_string()) << reply;
        return j.is_object() && j.contains("beside") ? j["beside"].get<std::string>() : std::string();
    };

    std::string ticket = ticket_of(send(bridge, msg("get_logs", "{}")));
    EXPECT_EQ(ticket.size(), 32u);
    shell::HttpResponse got = answers->hand_out(answer_request("/__vk/answer?key=k&ticket=" + ticket, "velkora://localhost"));
    EXPECT_EQ(got.status, 200);
    // Byte for byte the same text, which also relies on nothing being logged between the two
    // get_logs calls.
    EXPECT_EQ(got.body, whole);
    EXPECT_EQ(answers->hand_out(answer_request("/__vk/answer?key=k&ticket=" + ticket, "velkora://localhost")).status, 404);

    // Asked for through the window: the reply itself, once, and only by the page.
    std::string asked = ticket_of(send(bridge, msg("get_logs", "{}")));
    // Such an envelope has "answer" in place of "cmd" and takes no arguments after it.
    auto ask = [](const std::string& ticket, const std::string& key = "k") {
        return "{\"key\":\"" + key + "\",\"answer\":\"" + ticket + "\"}";
    };
    EXPECT_EQ(send(bridge, ask(asked, "wrong")),
              R"({"ok":false,"error":"refused: the call does not come from the application's page"})");
    EXPECT_EQ(send(bridge, R"({"key":"k","answer":5})"), malformed);
    EXPECT_EQ(send(bridge, ask(asked) + "\n{}"), malformed);
    EXPECT_EQ(send(through_window, ask(asked)), malformed);
    // Works only if the four refusals above left the reply where it was.
    EXPECT_EQ(send(bridge, ask(asked)), whole);
    EXPECT_EQ(send(bridge, ask(asked)), malformed);

    // Without room beside the window the reply goes through it.
    shell::ShellBridge crowded(dispatcher, ops, "k", nullptr, std::make_shared<shell::AnswerPickup>("k", "velkora://localhost", 1000));
    // The reply is longer than the 1000 bytes of room, so it must come back untouched and not as a
    // ticket.
    EXPECT_EQ(send(crowded, msg("get_logs", "{}")), whole);

    // A list longer than a run waits in runs of its elements, which give back the very reply.
    for (int i = 0; i < 200; ++i)
        send(bridge, msg("log_message", R"({"level":"info","source":"long","msg":")" + std::string(2000, 'y') + "\"}"));
    const std::string longer = send(through_window, msg("get_logs", "{}"));
    // The margin is about two log entries, so the list cannot fit into one run.
    ASSERT_GT(longer.size(), shell::REPLY_RUN_BYTES + 4000);
    got = answers->hand_out(answer_request("/__vk/answer?key=k&ticket=" + ticket_of(send(bridge, msg("get_logs", "{}"))),
                                           "velkora://localhost"));
    EXPECT_EQ(got.status, 200);
    // The first line and at least two runs.
    EXPECT_GE(std::count(got.body.begin(), got.body.end(), '\n'), 2);
    EXPECT_EQ(from_runs(got.body), Json::parse(longer));
    // Without room for the runs, the whole reply goes through the window.
    EXPECT_EQ(send(crowded, msg("get_logs", "{}")), longer);
}

// Only the page's own GET that names the run's key gets a reply; a refused request takes nothing.
TEST(AnswerPickup, HandsARepliedTextOnlyToThePage) {
    shell::AnswerPickup answers("k3y", "velkora://localhost", 1 << 20);
    std::string reply = "{\"ok\":true,\"value\":\"" + std::string(shell::AnswerPickup::BESIDE_BYTES, 'a') + "\"}";
    // hold gets a copy, so that reply remains for comparing with the body handed out.
    std::string text = reply;
    auto beside = answers.hold(text);
    ASSERT_TRUE(beside.has_value());
    std::string ticket = Json::parse(*beside)["beside"].get<std::string>();
    std::string shorter = "{\"ok\":true,\"value\":1}";
    // Below the size limit nothing is held. The text must also stay as it was, since the caller
    // still has to send it through the window.
    EXPECT_FALSE(answers.hold(shorter).has_value());
    EXPECT_EQ(shorter, "{\"ok\":true,\"value\":1}");

    // A wrong method, path or ticket gives 404, a wrong key or origin 403. The key "k3" is a
    // beginning of "k3y", so a comparison that stops early would let it in.
    struct Case {
        std::string method, target, origin;
        int status;
    } refused[] = {
        {"POST", "/__vk/answer?key=k3y&ticket=" + ticket, "velkora://localhost", 404},
        {"HEAD", "/__vk/answer?key=k3y&ticket=" + ticket, "velkora://localhost", 404},
        {"GET", "/__vk/answers?key=k3y&ticket=" + ticket, "velkora://localhost", 404},
        {"GET", "/__vk/answer?key=k3&ticket=" + ticket, "velkora://localhost", 403},
        {"GET", "/__vk/answer?ticket=" + ticket, "velkora://localhost", 403},
        {"GET", "/__vk/answer?key=k3y&ticket=" + ticket, "http://127.0.0.1:8000", 403},
        {"GET", "/__vk/answer?key=k3y&ticket=" + ticket, "", 403},
        {"GET", "/__vk/answer?key=k3y&ticket=" + std::string(32, '0'), "velkora://localhost", 404},
        {"GET", "/__vk/answer?key=k3y", "velkora://localhost", 404},
    };
    for (const auto& c : refused)
        EXPECT_EQ(answers.hand_out(answer_request(c.target, c.origin, c.method)).status, c.status)
            << c.method << " " << c.target << " " << c.origin;

    // The same ticket as in the refused requests: had one of them used it up, this would be a 404.
    shell::HttpResponse got = answers.hand_out(answer_request("/__vk/answer?key=k3y&ticket=" + ticket, "velkora://localhost"));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, reply);
    auto header = [&](const std::string& name) {
        // Names are compared with their letter case; a missing header comes back as an empty text
        // and fails the checks below.
        for (const auto& [k, v] : got.headers)
            if (k == name) return v;
        return std::string();
    };
    EXPECT_EQ(header("Access-Control-Allow-Origin"), "velkora://localhost");
    EXPECT_EQ(header("Content-Type"), "application/json; charset=utf-8");

    // A page that goes away leaves no reply behind.
    std::string again = reply;
    std::string left = Json::parse(*answers.hold(again))["beside"].get<std::string>();
    // The ticket was given out but never fetched; after clearing it must lead nowhere.
    answers.clear();
    EXPECT_EQ(answers.take(left), std::nullopt);
}

TEST(ArgumentDrop, AdmitsOnlyThePagesPostsWithinItsSizeOnTheirHead) {
    shell::ArgumentDrop drop("k3y", "velkora://localhost", 1000);
    // Status 0 means admitted. The limit itself passes (1000) and one more does not (1001 gives
    // 413); a missing length or one with a stray letter gives 411. The keys "k3" and "k3yy" check
    // that the whole key is compared, neither a beginning nor an extension of it.
    struct Case {
        std::string method, target, origin, length;
        int status;
    } cases[] = {
        {"POST", "/__vk/args?key=k3y", "velkora://localhost", "1000", 0},
        {"POST", "/__vk/args?x=1&key=k3y", "velkora://localhost", "0", 0},
        {"POST", "/__vk/args?key=k3y", "velkora://localhost", "1001", 413},
        {"POST", "/__vk/args?key=k3y", "velkora://localhost", "", 411},
        {"POST", "/__vk/args?key=k3y", "velkora://localhost", "12x", 411},
        {"POST", "/__vk/args?key=k3", "velkora://localhost", "5", 403},
        {"POST", "/__vk/args?key=k3yy", "velkora://localhost", "5", 403},
        {"POST", "/__vk/args", "velkora://localhost", "5", 403},
        {"POST", "/__vk/args?key=k3y", "http://127.0.0.1:8000", "5", 403},
        {"POST", "/__vk/args?key=k3y", "", "5", 403},
        {"POST", "/__vk/argsx?key=k3y", "velkora://localhost", "5", 404},
        {"GET", "/__vk/args?key=k3y", "velkora://localhost", "5", 404},
        {"PUT", "/__vk/args?key=k3y", "velkora://localhost", "5", 404},
    };
    for (const auto& c : cases) {
        shell::HttpRequest head;
        head.method = c.method;
        head.target = c.target;
        // An empty origin or length in the table leaves out its header, which is a different case
        // from sending it empty.
        if (!c.origin.empty()) head.headers.emplace_back("origin", c.origin);
        if (!c.length.empty()) head.headers.emplace_back("content-length", c.length);
        EXPECT_EQ(drop.admit(head), c.status) << c.method << " " << c.target << " " << c.origin << " " << c.length;
    }
}

// Texts are kept within the drop's room, several calls may leave theirs at once, and a page that
// goes away leaves nothing behind.
TEST(ArgumentDrop, KeepsTextsWithinItsRoomUntilTakenOrCleared) {
    // The room of 100 bytes is shared by all texts held: 60 leaves 40, so 41 more is refused and
    // exactly 40 still fits.
    shell::ArgumentDrop drop("k", "velkora://localhost", 100);
    auto leave = [&](std::string body) {
        auto req = left_at_drop("/__vk/args?key=k", "velkora://localhost", std::move(body));
        return drop.receive(req);
    };
    auto a = leave(std::string(60, 'a'));
    ASSERT_EQ(a.status, 200);
    bool cors = false;
    for (const auto& [k, v] : a.headers) cors = cors || (k == "Access-Control-Allow-Origin" && v == "velkora://localhost");
    EXPECT_TRUE(cors);
    EXPECT_EQ(leave(std::string(41, 'b')).status, 503);  // no room beside the first
    auto b = leave(std::string(40, 'b'));
    ASSERT_EQ(b.status, 200);
    EXPECT_NE(a.body, b.body);
    EXPECT_EQ(drop.take(b.body), std::optional<std::string>(std::string(40, 'b')));
    drop.clear();
    EXPECT_EQ(drop.take(a.body), std::nullopt);
    // Needs the full 100 bytes, so it fails unless both the take and the clear gave their space
    // back.
    EXPECT_EQ(leave(std::string(100, 'c')).status, 200);  // the room is free again
    drop.clear();

    // Calls leaving their arguments at once each get their own ticket for their own text.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and nothing is reallocated
    // under them. Eight texts of 10 bytes come to 80, within the room, so none is refused for
    // space.
    std::vector<std::string> tickets(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { tickets[i] = leave(std::string(10, static_cast<char>('0' + i))).body; });
    // The tickets may be read only after the joins; until then the threads may still be writing
    // them.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(drop.take(tickets[i]), std::optional<std::string>(std::string(10, static_cast<char>('0' + i))));
}

TEST(PageScript, CarriesItsSettingsAsJson) {
    // The quote in the key has to come out escaped, or it would end the string in the script.
    std::string s = shell::page_script({"ab\"c", "webkit", "http://127.0.0.1:9/t/"});
    // The closing brace follows mediaPrefix directly, so the two addresses not given here are left
    // out and not written as empty texts.
    EXPECT_NE(s.find(R"({"key":"ab\"c","ipc":"webkit","mediaPrefix":"http://127.0.0.1:9/t/"})"), std::string::npos);
    // The placeholder must be gone, replaced by the settings.
    EXPECT_EQ(s.find("__VK_CONFIG__"), std::string::npos);
    EXPECT_NE(s.find(shell::PAGE_EVENT_FUNCTION), std::string::npos);
    std::string with_drop = shell::page_script(
        {"k", "webkit", "http://127.0.0.1:9/t/", "http://127.0.0.1:9/__vk/args", "http://127.0.0.1:9/__vk/answer"});
    EXPECT_NE(with_drop.find(
                  R"("mediaPrefix":"http://127.0.0.1:9/t/","upload":"http://127.0.0.1:9/__vk/args","answers":"http://127.0.0.1:9/__vk/answer"})"),
              std::string::npos);
}

}  // namespace
}  // namespace vk::test
