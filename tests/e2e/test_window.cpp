// The desktop program as the window tests drive it: the same start-up and window as the desktop
// program, with WebDriver automation allowed (WebKitWebDriver starts this program and takes over
// the page's own view), API keys in memory, the remote services of support/test_services.h, and the
// file dialogs answered from a folder instead of the GTK chooser:
//   VELKORA_TEST_DIALOGS=<folder>  each dialog appends {"cmd","args"} as one line to
//   <folder>/calls.jsonl and answers with the path held in <folder>/answer (removed once taken),
//   or as cancelled when there is none.
//   velkora_test_window [project path]
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/run_app.h"
#include "lib/json.h"
#include "lib/paths.h"
#include "support/test_services.h"

namespace {

namespace fs = std::filesystem;

class FolderDialogs : public vk::shell::ShellOps {
public:
    explicit FolderDialogs(fs::path folder) : folder_(std::move(folder)) {}

    void run(std::string_view op, const vk::Json& args,
             std::function<void(const vk::CommandResult&)> respond) override {
        vk::OJson call = vk::OJson::object();
        call["cmd"] = "shell:" + std::string(op);
        call["args"] = vk::OJson::parse(vk::to_json_text(args));
        std::ofstream(folder_ / "calls.jsonl", std::ios::app) << vk::to_json_text(call) << '\n';
        fs::path answer = folder_ / "answer";
        auto path = vk::read_file_bytes(answer);
        std::error_code ec;
        fs::remove(answer, ec);
        respond(path ? vk::CommandResult(vk::json_quote(*path)) : vk::CommandResult(std::string("null")));
    }

private:
    fs::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
    vk::test::use_test_services();
    const char* dialogs = std::getenv("VELKORA_TEST_DIALOGS");
    return vk::run_app(argc, argv, [&](vk::shell::ShellOptions& options) {
        options.automation = true;
        if (dialogs) options.file_dialogs = std::make_shared<FolderDialogs>(dialogs);
    });
}
