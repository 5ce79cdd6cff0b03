#pragma once
// The desktop window on GTK 3 and WebKitGTK: one window hosting the page, which is served from the
// app's own URI scheme out of the embedded asset table, reaches the backend through a script
// message handler and receives events through one fixed page function.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/events.h"
#include "platform/result.h"
#include "shell/shell_bridge.h"
#include "shell/web_assets.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace vk::shell {

// The origin of the page: the app's scheme with a fixed host.
inline constexpr std::string_view APP_SCHEME = "velkora";
inline constexpr std::string_view APP_ORIGIN = "velkora://localhost";

struct ShellOptions {
    std::string title;
    int width = 1280, height = 800;
    int min_width = 0, min_height = 0;
    bool decorations = false;
    bool resizable = true;
    std::string start_page = "index.html";
    std::string policy;  // completed per page when served
    std::span<const web::Asset> assets;
    std::span<const web::HashSource> hashes;
    // The window icon in several sizes: (size in pixels, rows of RGBA bytes). Drawn once the start
    // page has begun to load, while the page's process starts.
    std::function<std::vector<std::pair<int, std::vector<std::uint8_t>>>()> icons;
    // Where the web view keeps local storage and its caches; empty keeps nothing across runs.
    std::filesystem::path web_data_dir;
    // Only a program built to drive the window in its tests sets these; the desktop program has no
    // way to. `automation` lets a WebDriver session take over the page's own web view;
    // `file_dialogs` answers the page's file dialogs in place of the GTK chooser.
    bool automation = false;
    std::shared_ptr<FileDialogs> file_dialogs;
    // Only a program that measures the window sets this: called with the window and its view once
    // both exist, before the start page begins to load.
    std::function<void(GtkWidget* window, WebKitWebView* view)> on_created;
};

// Removes every WEBKIT_INSPECTOR_ variable (WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER, ...)
// from the environment. With one of them set, WebKit opens a remote inspector on that address once a
// web view is made, through which any local process could run script in the page and call every
// command. The desktop program calls it before anything else runs; programs built to drive the
// window in tests keep them (their WebDriver reaches the window that way).
void clear_remote_inspector_environment();

// Points the web view's processes, which inherit this process's environment, at the page's font
// configuration (`platform::page_font_config`), kept in `config_dir`/fonts.conf and replaced whole when
// it differs. Nothing changes when the user chose a configuration of their own or the file cannot be
// written. Called before any other thread or web view exists.
void use_page_fonts(const std::filesystem::path& config_dir);

class GtkWebkitShell {
public:
    // Needs gtk_init first. Starts the local video server, creates the window and its web view,
    // and starts loading the start page. The window is shown by show().
    static Result<std::unique_ptr<GtkWebkitShell>> create(Dispatcher& dispatcher, ShellOptions options);
    ~GtkWebkitShell();

    void show();
    // The handle through which the backend sends events to the page (any thread).
    AppHandlePtr handle() const;

    GtkWidget* window() const;
    WebKitWebView* view() const;
    // Navigations the shell refused so far (tests).
    int refused_navigations() const;

    struct State;

private:
    GtkWebkitShell() = default;
    std::shared_ptr<State> state_;
};

}  // namespace vk::shell
