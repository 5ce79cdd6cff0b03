// The desktop program as the window tests drive it: the same start-up and window as the desktop
// program, with WebDriver automation allowed (WebKitWebDriver starts this program and takes over
// the page's own view), API keys in memory, the remote services of support/test_services.h, and the
// file dialogs answered from a folder instead of the GTK chooser:
//   VELKORA_TEST_DIALOGS=<folder>  each dialog appends {"cmd","args"} as one line to
//   <folder>/calls.jsonl and answers with the path held in <folder>/answer (removed once taken),
//   or as cancelled when there is none.
// Without VELKORA_TEST_DIALOGS the page gets the real GTK chooser, and
//   VELKORA_TEST_DIALOG_FOLDERS=<file>  appends {"title","folder"} as one line to <file> whenever a
//   shown chooser's title or the folder it shows changes ("folder" is "" while it shows no folder,
//   as in its "Recent" view).
//   velkora_test_window [project path]
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <gtk/gtk.h>

#include "app/run_app.h"
#include "lib/json.h"
#include "lib/file_io.h"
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

// What each shown chooser shows, as VELKORA_TEST_DIALOG_FOLDERS describes, checked five times a second.
void report_dialog_folders(fs::path file) {
    struct Seen {
        fs::path file;
        std::map<GtkWidget*, std::string> last;
    };
    g_timeout_add(
        200,
        +[](gpointer data) -> gboolean {
            auto* seen = static_cast<Seen*>(data);
            std::map<GtkWidget*, std::string> now;
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next) {
                GtkWidget* widget = GTK_WIDGET(w->data);
                if (!GTK_IS_FILE_CHOOSER_DIALOG(widget) || !gtk_widget_get_mapped(widget)) continue;
                char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(widget));
                vk::OJson line = vk::OJson::object();
                line["title"] = gtk_window_get_title(GTK_WINDOW(widget));
                line["folder"] = folder ? folder : "";
                g_free(folder);
                now[widget] = vk::to_json_text(line);
            }
            g_list_free(windows);
            for (const auto& [widget, line] : now)
                if (seen->last[widget] != line) std::ofstream(seen->file, std::ios::app) << line << '\n';
            seen->last = std::move(now);
            return G_SOURCE_CONTINUE;
        },
        new Seen{std::move(file), {}});
}

}  // namespace

int main(int argc, char** argv) {
    vk::test::use_test_services();
    const char* dialogs = std::getenv("VELKORA_TEST_DIALOGS");
    const char* folders = std::getenv("VELKORA_TEST_DIALOG_FOLDERS");
    return vk::run_app(argc, argv, [&](vk::shell::ShellOptions& options) {
        options.automation = true;
        if (dialogs) options.file_dialogs = std::make_shared<FolderDialogs>(dialogs);
        if (folders) options.on_created = [file = fs::path(folders)](GtkWidget*, WebKitWebView*) { report_dialog_folders(file); };
    });
}
