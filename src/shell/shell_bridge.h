#pragma once
// The page's way into the backend, independent of the web view that carries it: the page script
// that the shell injects into its top frame, and the routing of each page message to one of the
// application's commands or to one of the shell's own operations.
//
// A page message is the JSON text {"key":…,"cmd":…} (the envelope), a line feed and the arguments as
// JSON text {…}; its reply is the JSON text {"ok":true,"value":…} or {"ok":false,"error":"…"}. The key is new for every run and known only
// to the injected script, so a frame or document that the shell did not inject cannot call.
#include <functional>
#include <string>
#include <string_view>

#include "lib/dispatcher.h"

namespace vk::shell {

// The label of the one window; shell operations address it by this label.
inline constexpr std::string_view MAIN_WINDOW = "main";

// Page messages for the shell's own operations are named with this prefix.
inline constexpr std::string_view SHELL_OP_PREFIX = "shell:";

// Events the shell itself sends to the page.
inline constexpr std::string_view EVENT_RESIZED = "shell:resized";
inline constexpr std::string_view EVENT_DRAG_ENTER = "shell:drag-enter";
inline constexpr std::string_view EVENT_DRAG_LEAVE = "shell:drag-leave";
inline constexpr std::string_view EVENT_DRAG_DROP = "shell:drag-drop";

// The shell operations the page may call; every other one is refused.
bool shell_op_granted(std::string_view op);

// The window and dialog operations of one platform.
class ShellOps {
public:
    virtual ~ShellOps() = default;
    // Runs a granted operation (name without prefix); respond is called exactly once, on any thread.
    virtual void run(std::string_view op, const Json& args, std::function<void(const CommandResult&)> respond) = 0;
};

std::string reply_ok(std::string_view value_json);
std::string reply_error(std::string_view text);

class ShellBridge {
public:
    ShellBridge(Dispatcher& dispatcher, ShellOps& ops, std::string key)
        : dispatcher_(dispatcher), ops_(ops), key_(std::move(key)) {}

    // Handles one page message; reply gets the reply text exactly once, possibly on another thread.
    // Commands of the synchronous kind reply before this returns.
    void handle(std::string_view message, std::function<void(std::string)> reply);

    const std::string& key() const { return key_; }

private:
    Dispatcher& dispatcher_;
    ShellOps& ops_;
    std::string key_;
};

// Settings of the injected page script.
struct PageScriptConfig {
    std::string key;
    // Where page messages go: "webkit" for the web view's message handler, or the URL prefix of a
    // loopback endpoint ("<origin>/__vk/") that takes POST invoke and GET events.
    std::string ipc;
    // The prefix of the local video server's URLs.
    std::string media_prefix;
};

// The script that runs at document start in the page's top frame: window.__VK__ (invoke, listen,
// convertFileSrc, label), the fixed event entry point and the drag-region handling.
std::string page_script(const PageScriptConfig& config);

// The one page function that receives events: called with the event name and the payload as JSON
// text, which the function parses itself.
inline constexpr std::string_view PAGE_EVENT_FUNCTION = "__VK_IPC_EVENT__";

}  // namespace vk::shell
