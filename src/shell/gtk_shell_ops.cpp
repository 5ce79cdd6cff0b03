// The window operations and file dialogs that the page may call.
#include <algorithm>
#include <filesystem>

#include "lib/json.h"
#include "lib/file_io.h"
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

// The folder a dialog starts in. Without one GTK starts an open dialog in its "Recent" view, where
// the highlighted entry, not a path typed into the location field, is what "Open" takes; so a
// dialog without a usable folder of the page's starts in the home folder.
void start_folder(GtkFileChooser* chooser, bool save, const std::string& default_path) {
    fs::path p = default_path;
    std::error_code ec;
    if (!p.empty() && fs::is_directory(p, ec)) return (void)gtk_file_chooser_set_current_folder(chooser, p.c_str());
    if (save && !p.empty()) {
        if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
            return (void)gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    } else if (!p.empty() && fs::is_regular_file(p, ec)) {
        return (void)gtk_file_chooser_set_filename(chooser, p.c_str());
    } else if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
        return (void)gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
}

// GTK sizes the chooser from its font or from its last size, whatever the screen (1096×822 on a
// 960×600 one): it is kept inside the work area of the monitor that the program's window is on,
// centred over that window.
void fit_to_monitor(GtkWindow* dialog) {
    GtkWindow* parent = gtk_window_get_transient_for(dialog);
    GdkWindow* on = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
    GdkMonitor* monitor = on ? gdk_display_get_monitor_at_window(display, on) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor || !on) return;
    GdkRectangle area, below;
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(on, &below);
    int width = 0, height = 0;
    gtk_window_get_size(dialog, &width, &height);
    const int max_width = area.width * 9 / 10, max_height = area.height * 9 / 10;
    if (width <= max_width && height <= max_height) return;
    width = std::min(width, max_width);
    height = std::min(height, max_height);
    gtk_window_resize(dialog, width, height);
    const int x = std::clamp(below.x + (below.width - width) / 2, area.x, area.x + area.width - width);
    const int y = std::clamp(below.y + (below.height - height) / 2, area.y, area.y + area.height - height);
    gtk_window_move(dialog, x, y);
}

// One dialog's answer to the page, given once: at the dialog's response, or as cancelled when the
// dialog goes away without one (its window closing).
struct PendingDialog {
    std::function<void(const CommandResult&)> respond;
    void answer(const CommandResult& result) {
        if (!respond) return;
        auto once = std::move(respond);
        respond = nullptr;
        once(result);
    }
};

void run_file_dialog(State& s, bool save, DialogArgs args, std::function<void(const CommandResult&)> respond) {
    // Without a title GTK would show the program's name.
    if (args.title.empty()) args.title = save ? "저장" : "열기";
    // The buttons in GTK's own words, as its other labels in the dialog are.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        args.title.c_str(), GTK_WINDOW(s.window), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, g_dgettext("gtk30", save ? "_Save" : "_Open"),
        GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& [name, exts] : args.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        for (const auto& e : exts) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    start_folder(chooser, save, args.default_path);

    auto* pending = new PendingDialog{std::move(respond)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         CommandResult answer = kNull;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 answer = json_quote(path_text(name));
                                 g_free(name);
                             }
                         }
                         static_cast<PendingDialog*>(data)->answer(answer);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* p = static_cast<PendingDialog*>(data);
                         p->answer(kNull);
                         delete p;
                     }),
                     pending);
    // The dialog takes the size that the chooser inside it asks for when it is shown, after this
    // code has run; it is made to fit once it has taken it, and again should the chooser ask anew.
    auto fit = G_CALLBACK(+[](GtkWidget*, gpointer d) {
        g_idle_add_full(
            G_PRIORITY_HIGH,
            +[](gpointer w) -> gboolean {
                fit_to_monitor(GTK_WINDOW(w));
                g_object_unref(w);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(d), nullptr);
    });
    g_signal_connect(dialog, "map", fit, dialog);
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
    for (GList* c = children; c; c = c->next)
        if (GTK_IS_FILE_CHOOSER_WIDGET(c->data) && g_signal_lookup("default-size-changed", G_OBJECT_TYPE(c->data)))
            g_signal_connect_after(c->data, "default-size-changed", fit, dialog);
    g_list_free(children);
    gtk_widget_show(dialog);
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
