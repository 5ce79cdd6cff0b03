// The window operations and file dialogs that the page may call.
#include <filesystem>

#include "lib/json.h"
#include "lib/paths.h"
#include "shell/gtk_shell_state.h"

namespace vk::shell {

namespace {

using State = GtkWebkitShell::State;
namespace fs = std::filesystem;

const CommandResult kNull = std::string("null");

// "*.[mM][kK][vV]": GTK's patterns are case-sensitive, extensions here are not. The extension "*"
// admits every file, programs among them, which carry no extension here.
std::string any_case_pattern(const std::string& ext) {
    if (ext == "*") return "*";
    std::string p = "*.";
    for (char c : ext) {
        char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (lo == up) p.push_back(c);
        else p += std::string("[") + lo + up + "]";
    }
    return p;
}

struct DialogArgs {
    std::string title;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    std::string default_path;
};

Result<DialogArgs> read_dialog_args(std::string_view op, const Json& args) {
    auto bad = [&](std::string_view what) { return err("invalid args for shell:" + std::string(op) + ": " + std::string(what)); };
    DialogArgs out;
    if (!args.is_object()) return bad("expected an object");
    if (auto m = args.find("multiple"); m != args.end() && !m->is_null()) {
        if (!m->is_boolean()) return bad("multiple must be a boolean");
        if (m->get<bool>()) return bad("multiple selection is not offered");
    }
    if (auto f = args.find("filters"); f != args.end() && !f->is_null()) {
        if (!f->is_array()) return bad("filters must be a list");
        for (const auto& entry : *f) {
            auto name = entry.find("name");
            auto exts = entry.find("extensions");
            if (!entry.is_object() || name == entry.end() || !name->is_string() || exts == entry.end() || !exts->is_array())
                return bad("a filter needs a name and extensions");
            std::vector<std::string> list;
            for (const auto& e : *exts) {
                if (!e.is_string()) return bad("extensions must be texts");
                list.push_back(e.get<std::string>());
            }
            out.filters.emplace_back(name->get<std::string>(), std::move(list));
        }
    }
    if (auto d = args.find("defaultPath"); d != args.end() && !d->is_null()) {
        if (!d->is_string()) return bad("defaultPath must be a text");
        out.default_path = d->get<std::string>();
    }
    if (auto t = args.find("title"); t != args.end() && !t->is_null()) {
        if (!t->is_string()) return bad("title must be a text");
        out.title = t->get<std::string>();
    }
    return out;
}

void run_file_dialog(State& s, bool save, DialogArgs args, std::function<void(const CommandResult&)> respond) {
    // Without a title GTK would show the program's name.
    if (args.title.empty()) args.title = save ? "저장" : "열기";
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        args.title.c_str(), GTK_WINDOW(s.window), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& [name, exts] : args.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        for (const auto& e : exts) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!args.default_path.empty()) {
        fs::path p = args.default_path;
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        } else if (save) {
            if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            else if (!p.has_parent_path())  // a bare name: the home folder, not where the program started
                gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
            if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else if (fs::is_regular_file(p, ec)) {
            gtk_file_chooser_set_filename(chooser, p.c_str());
        } else if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        }
    }
    auto* done = new std::function<void(const CommandResult&)>(std::move(respond));
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         auto* respond = static_cast<std::function<void(const CommandResult&)>*>(data);
                         CommandResult answer = kNull;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 answer = json_quote(path_text(name));
                                 g_free(name);
                             }
                         }
                         (*respond)(answer);
                         delete respond;
                         g_object_unref(d);
                     }),
                     done);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

class GtkShellOps : public ShellOps {
public:
    explicit GtkShellOps(State& s) : s_(s) {}

    void run(std::string_view op, const Json& args, std::function<void(const CommandResult&)> respond) override {
        GtkWindow* win = GTK_WINDOW(s_.window);
        if (op == "window.close") {
            respond(kNull);
            run_on_main([win] { gtk_window_close(win); });
        } else if (op == "window.minimize") {
            gtk_window_iconify(win);
            respond(kNull);
        } else if (op == "window.toggle_maximize" || op == "window.internal_toggle_maximize") {
            if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
            else gtk_window_maximize(win);
            // Where the tooltip of the button pressed for it was, the page is drawn afresh.
            gtk_widget_queue_draw(s_.window);
            respond(kNull);
        } else if (op == "window.is_maximized") {
            respond(std::string(gtk_window_is_maximized(win) ? "true" : "false"));
        } else if (op == "window.set_theme") {
            // The toolkit draws the drop-down lists' popups: they follow the page's theme.
            std::string theme;
            if (auto t = args.is_object() ? args.find("theme") : args.end(); t != args.end() && t->is_string())
                theme = t->get<std::string>();
            if (theme != "dark" && theme != "light")
                return respond(err("invalid args for shell:window.set_theme: theme must be dark or light"));
            g_object_set(gtk_settings_get_for_screen(gtk_window_get_screen(win)), "gtk-application-prefer-dark-theme",
                         theme == "dark" ? TRUE : FALSE, nullptr);
            respond(kNull);
        } else if (op == "window.start_dragging") {
            if (!s_.last_press.valid) return respond(err("no pointer press to move the window with"));
            gtk_window_begin_move_drag(win, static_cast<gint>(s_.last_press.button), s_.last_press.x_root,
                                       s_.last_press.y_root, s_.last_press.time);
            s_.last_press.valid = false;
            respond(kNull);
        } else if (op == "dialog.open" || op == "dialog.save") {
            auto parsed = read_dialog_args(op, args);
            if (!parsed) return respond(std::move(parsed).take_error());
            if (s_.options.file_dialogs) return s_.options.file_dialogs->run(op, args, std::move(respond));
            run_file_dialog(s_, op == "dialog.save", std::move(*parsed), std::move(respond));
        } else {
            respond(err("shell:" + std::string(op) + " not allowed"));
        }
    }

private:
    State& s_;
};

}  // namespace

std::unique_ptr<ShellOps> make_gtk_shell_ops(GtkWebkitShell::State& state) { return std::make_unique<GtkShellOps>(state); }

}  // namespace vk::shell
