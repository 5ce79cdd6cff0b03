#pragma once
// Internals of the GTK shell shared by its source files. Everything here is used on the GTK main
// thread only, except where a member says otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "shell/gtk_webkit_shell.h"
#include "shell/media_server.h"
#include "shell/shell_bridge.h"

namespace vk::shell {

struct GtkWebkitShell::State : std::enable_shared_from_this<GtkWebkitShell::State> {
    ShellOptions options;
    Dispatcher* dispatcher = nullptr;
    std::unique_ptr<MediaServer> media;
    std::unique_ptr<ShellOps> ops;
    std::unique_ptr<ShellBridge> bridge;
    std::shared_ptr<ArgumentDrop> drop;
    std::shared_ptr<AnswerPickup> answers;
    std::string key;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;

    // The last primary press on the page, from which the window starts moving while it is held
    // (valid), and the one before it, against which a double click is told.
    struct Press {
        bool valid = false;
        guint button = 0;
        gint x_root = 0, y_root = 0;
        guint32 time = 0;
    } last_press, previous_press;

    // File drags from outside the window.
    struct Drag {
        bool active = false;       // a file drag is over the page
        bool entered = false;      // drag-enter was sent
        bool dropping = false;     // the data asked for is the drop's
        guint leave_source = 0;    // a pending drag-leave
        double x = 0, y = 0;
    } drag;

    // Keys held back while a press of the pointer is on its way to the page (gtk_input_order.cpp).
    struct InputOrder {
        struct Held {
            GdkEvent* event;
            guint after_press;  // how many presses must have reached the page before it
        };
        guint presses_sent = 0, presses_seen = 0;
        std::deque<Held> held;
        guint deadline = 0;      // the timeout that stops the holding
        bool replaying = false;  // a held key is being handed to the view
    } input;

    int width = 0, height = 0;
    bool maximized = false;
    // A document of the app has committed in the view. Until then the view holds only its initial
    // empty document, where nothing listens for events.
    bool page_committed = false;
    // Pages are drawn by the processor (no graphics device).
    bool software_drawing = false;
    // The view is kept out of sight until the page has been given its files.
    bool view_held_back = false;
    std::size_t assets_served = 0;  // while the view is held back
    std::atomic<int> refused_navigations{0};

    // Sends an event to the page; main thread only.
    void deliver_event(const std::string& event, const std::string& payload_json);
};

// Runs a function on the GTK main thread (queued behind what is already waiting there).
void run_on_main(std::function<void()> fn);

// The window and dialog operations of the grant.
std::unique_ptr<ShellOps> make_gtk_shell_ops(GtkWebkitShell::State& state);

// Wires file drops from the desktop to the page's drag-enter, drag-leave and drop events.
void connect_file_drop(GtkWebkitShell::State& state);

// Holds keys back until the press of the pointer before them has reached the page.
void connect_input_order(GtkWebkitShell::State& state);
// A new document: presses sent to the one before will never be reported; held keys go on.
void forget_presses(GtkWebkitShell::State& state);

}  // namespace vk::shell
