// Assembles the desktop shell around the command dispatcher and runs the window's event loop until
// the window closes.
#include "app/run_app.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/app_icon.h"
#include "app/commands.h"
#include "app/context.h"
#include "worker/worker_files.h"
#include "lib/version.h"
#include "lib/dispatcher.h"
#include "lib/events.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/temp_files.h"
#include "platform/system.h"
#include "shell/gtk_webkit_shell.h"
#include "video/cache_key.h"

namespace vk {

namespace {

constexpr std::size_t kContextStack = 8388608;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// The set-up hook: keeps the application handle for events and writes the start line.
void setup_app(AppHandlePtr handle) {
    set_app_handle(std::move(handle));
    log_info("app", std::string("Velkora v") + APP_VERSION + " 시작 (exe: " + path_text(exe_dir()) + ")");
}

// Builds the application context on a thread of its own with an 8 MiB stack.
Result<AppContext> build_context() {
    std::optional<Result<AppContext>> result;
    if (!platform::run_with_stack(kContextStack, [&] { result = application_context(); }))
        stop("unable to create thread with 8MiB stack");
    return std::move(*result);
}

}  // namespace

int run_app(int argc, char** argv, const std::function<void(shell::ShellOptions&)>& adjust_shell) {
    platform::set_process_arguments(argc, argv);
    shell::use_page_fonts(data_dir() / "webview");

    // The shell's toolkit, the dispatcher with its shared state (the job registry) and the commands.
    bool have_display = gtk_init_check(&argc, &argv);
    // The toolkit takes the user's locale for everything; numbers are always read and written with a
    // point, so the numeric part stays "C" in case some conversion still asks the locale.
    std::setlocale(LC_NUMERIC, "C");
    auto* dispatcher = new Dispatcher();  // lives until the process ends
    register_all_commands(*dispatcher);

    Result<AppContext> context = build_context();
    if (!context) stop("The generated application context failed during creation: " + context.error());

    if (!have_display) stop("error while running Velkora: cannot open the display");
    shell::ShellOptions options;
    options.title = std::string(context->window.title);
    options.width = context->window.width;
    options.height = context->window.height;
    options.min_width = context->window.min_width;
    options.min_height = context->window.min_height;
    options.decorations = context->window.decorations;
    options.resizable = context->window.resizable;
    options.start_page = std::string(context->window.page);
    options.policy = std::string(context->policy);
    options.assets = context->assets;
    options.hashes = context->hashes;
    options.web_data_dir = data_dir() / "webview";
    options.icons = [] {
        std::vector<std::pair<int, std::vector<std::uint8_t>>> icons;
        for (int size : APP_ICON_SIZES) icons.emplace_back(size, app_icon_rgba(size));
        return icons;
    };
    if (adjust_shell) adjust_shell(options);
    auto shell = shell::GtkWebkitShell::create(*dispatcher, std::move(options));
    if (!shell) stop("error while running Velkora: " + shell.error());
    // While the page's process starts (no command runs before the loop below does): the worker's
    // files, where a failure only delays them to the next worker start, the temporary files of runs
    // that were cut off, and what killed runs left in tmp long ago.
    (void)prepare_worker_dir();
    remove_temp_files_of_ended_runs();
    remove_old_media_files();

    AppHandlePtr handle = (*shell)->handle();
    auto* pending = new AppHandlePtr(handle);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
            setup_app(*static_cast<AppHandlePtr*>(p));
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer p) { delete static_cast<AppHandlePtr*>(p); });

    g_signal_connect((*shell)->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    (*shell)->show();
    gtk_main();

    // Nothing is saved; threads of the pools may still run, but no job's child goes on after us.
    end_program(dispatcher->state().jobs, 0);
}

}  // namespace vk

