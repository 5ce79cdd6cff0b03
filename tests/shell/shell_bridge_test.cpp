#include <future>
#include <thread>

#include "lib/paths.h"
#include "shell/shell_bridge.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

struct RecordingOps : shell::ShellOps {
    std::vector<std::string> ran;
    void run(std::string_view op, const Json& args, std::function<void(const CommandResult&)> respond) override {
        ran.emplace_back(op);
        respond(op == "window.is_maximized" ? CommandResult(std::string("false")) : CommandResult(std::string("null")));
    }
};

class ShellBridgeTest : public InstallTest {
protected:
    RecordingOps ops;
    std::string send(shell::ShellBridge& bridge, const std::string& message) {
        auto p = std::make_shared<std::promise<std::string>>();
        auto f = p->get_future();
        bridge.handle(message, [p](std::string reply) { p->set_value(std::move(reply)); });
        return f.get();
    }
};

TEST_F(ShellBridgeTest, RoutesCommandsAndGrantedShellOperationsAndRefusesTheRest) {
    shell::ShellBridge bridge(dispatcher, ops, "k3y");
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
    EXPECT_EQ(ops.ran, (std::vector<std::string>{"window.is_maximized"}));
}

TEST_F(ShellBridgeTest, AsynchronousCommandsAnswerThroughTheReply) {
    shell::ShellBridge bridge(dispatcher, ops, "k");
    std::string reply = send(bridge, "{\"key\":\"k\",\"cmd\":\"app_info\"}\n{}");
    Json j = Json::parse(reply);
    EXPECT_TRUE(j["ok"].get<bool>());
    EXPECT_EQ(j["value"]["version"], "0.13.2");
}

// The window's thread reads only a message's envelope: the arguments of a command that runs
// asynchronously, however large, are read on the command's own thread. Sync commands still answer on
// the calling thread.
TEST_F(ShellBridgeTest, ArgumentsOfAsynchronousCommandsAreReadOffTheCallingThread) {
    shell::ShellBridge bridge(dispatcher, ops, "k");
    struct Answer {
        std::string text;
        std::thread::id thread;
    };
    auto handle = [&](const std::string& message) {
        auto p = std::make_shared<std::promise<Answer>>();
        auto f = p->get_future();
        bridge.handle(message, [p](std::string reply) { p->set_value({std::move(reply), std::this_thread::get_id()}); });
        return f.get();
    };
    // Unreadable arguments: found, and answered, by the command's thread.
    Answer bad = handle("{\"key\":\"k\",\"cmd\":\"autosave_project\"}\n{\"project\": [1, 2,");
    EXPECT_EQ(bad.text, R"({"ok":false,"error":"malformed message"})");
    EXPECT_NE(bad.thread, std::this_thread::get_id());
    // A large argument reaches the command whole.
    std::string big(2'000'000, 'x');
    Answer logged = handle("{\"key\":\"k\",\"cmd\":\"save_project\"}\n{\"path\": \"relative.json\", \"project\": \"" + big + "\"}");
    EXPECT_EQ(logged.text.rfind(R"({"ok":false,"error":"invalid args `project` for command `save_project`: )", 0), 0u)
        << logged.text.substr(0, 200);
    EXPECT_NE(logged.thread, std::this_thread::get_id());
    Answer sync = handle("{\"key\":\"k\",\"cmd\":\"log_message\"}\n{\"level\":\"info\",\"source\":\"t\",\"msg\":\"m\"}");
    EXPECT_EQ(sync.text, R"({"ok":true,"value":null})");
    EXPECT_EQ(sync.thread, std::this_thread::get_id());
}

TEST(PageScript, CarriesItsSettingsAsJson) {
    std::string s = shell::page_script({"ab\"c", "webkit", "http://127.0.0.1:9/t/"});
    EXPECT_NE(s.find(R"({"key":"ab\"c","ipc":"webkit","mediaPrefix":"http://127.0.0.1:9/t/"})"), std::string::npos);
    EXPECT_EQ(s.find("__VK_CONFIG__"), std::string::npos);
    EXPECT_NE(s.find(shell::PAGE_EVENT_FUNCTION), std::string::npos);
}

}  // namespace
}  // namespace vk::test
