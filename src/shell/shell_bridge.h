#pragma once
// The page's way into the backend, independent of the web view that carries it: the page script
// that the shell injects into its top frame, and the routing of each page message to one of the
// application's commands or to one of the shell's own operations.
//
// A page message is the JSON text {"key":…,"cmd":…} (the envelope), a line feed and the arguments as
// JSON text {…}; its reply is the JSON text {"ok":true,"value":…} or {"ok":false,"error":"…"}. The key is new for every run and known only
// to the injected script, so a frame or document that the shell did not inject cannot call.
// Large arguments may travel beside the message (ArgumentDrop): the envelope then names them by
// their ticket, {"key":…,"cmd":…,"args":"<ticket>"}, and nothing follows it. A large reply may
// travel beside it too (AnswerPickup): the reply is then {"beside":"<ticket>"}, and a page that cannot
// fetch it asks for it through the window with the envelope {"key":…,"answer":"<ticket>"}.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.h"
#include "shell/http_server.h"
#include "shell/shell_ops.h"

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

std::string reply_ok(std::string_view value_json);
// The reply of a long value whose longest list (the value itself, or a list that is one of its
// members) is cut into runs of its elements, so that the page can parse it a piece at a time: the
// first line is the reply with that list left empty and "into" naming where its elements go (the
// member's name, or null for the value itself); each line after it is a list of the next elements,
// about `run_bytes` of text. None for a value with a line break in it, or whose longest list fits in
// one run: its reply is reply_ok's text.
inline constexpr std::size_t REPLY_RUN_BYTES = 1 << 18;
std::optional<std::string> reply_ok_in_runs(std::string_view value_json, std::size_t run_bytes = REPLY_RUN_BYTES);
std::string reply_error(std::string_view text);

// Texts kept under tickets of their own within a bound of bytes, each handed out once. Several
// threads may keep and take at once.
class HeldTexts {
public:
    explicit HeldTexts(std::size_t max_bytes) : max_bytes_(max_bytes) {}
    std::size_t max_bytes() const { return max_bytes_; }
    // Keeps the text (moved from) and answers its new ticket; none, with the text left as it was,
    // while the texts already kept leave no room for it.
    std::optional<std::string> keep(std::string& text);
    // The text kept under a ticket, handed out once; none for a ticket that is not (or no longer) held.
    std::optional<std::string> take(std::string_view ticket);
    void clear();

private:
    std::size_t max_bytes_;
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> held_;
    std::size_t held_bytes_ = 0;
};

// Where the page leaves a call's large arguments before it sends the call: a route of the local
// server (the one that serves videos), so that their text reaches the backend without passing the
// window's thread. Only the page may leave anything: the request must name the run's key and come
// from the page's origin, and both are checked on the request's head, before any of its body is
// read. A text is kept until the call that names its ticket takes it, or until the page goes away.
class ArgumentDrop {
public:
    static constexpr std::string_view PATH = "/__vk/args";

    // `page_origin` is the origin of the app's page; `max_bytes` bounds one text and all texts kept.
    ArgumentDrop(std::string key, std::string page_origin, std::size_t max_bytes)
        : key_(std::move(key)), origin_(std::move(page_origin)), held_(max_bytes) {}

    std::size_t max_bytes() const { return held_.max_bytes(); }
    // Decides on a request's head alone: 0 takes its body; otherwise the status that refuses it (404
    // another path or method, 403 without the key or from another origin, 411 without a length, 413
    // longer than allowed).
    int admit(const HttpRequest& head) const;
    // Keeps the body of an admitted request and answers its ticket (503 while the texts already kept
    // leave no room for it).
    HttpResponse receive(HttpRequest& req);
    // The text left under a ticket, handed out once; none for a ticket that is not (or no longer) held.
    std::optional<std::string> take(std::string_view ticket) { return held_.take(ticket); }
    // Forgets every text not yet taken: the page that left them is gone.
    void clear() { held_.clear(); }

private:
    std::string key_, origin_;
    HeldTexts held_;
};

// The other direction: a large reply waits at the local server, and the window carries only its
// ticket ({"beside":"<ticket>"}); the page fetches the reply from there, so that neither the window's
// thread nor the page's message takes its text. The same protections as the arguments' route: only
// a GET that names the run's key and comes from the page's origin gets a reply, checked before
// anything is handed out; a reply is handed out once, and forgotten when the page goes away.
class AnswerPickup {
public:
    static constexpr std::string_view PATH = "/__vk/answer";
    // Replies at least this long travel beside the window.
    static constexpr std::size_t BESIDE_BYTES = 65536;

    AnswerPickup(std::string key, std::string page_origin, std::size_t max_bytes)
        : key_(std::move(key)), origin_(std::move(page_origin)), held_(max_bytes) {}

    // Keeps a reply text (moved from) and answers the short reply that names it; none, with the text
    // left as it was, when it is short or no room is left (it then goes through the window).
    std::optional<std::string> hold(std::string& reply_text);
    // Answers a page's GET for `?key=…&ticket=…`: the reply as JSON (404 another path or method or a
    // ticket not held, 403 without the key or from another origin).
    HttpResponse hand_out(const HttpRequest& req);
    // The reply under a ticket, for a page that could not fetch it; handed out once.
    std::optional<std::string> take(std::string_view ticket) { return held_.take(ticket); }
    void clear() { held_.clear(); }

private:
    std::string key_, origin_;
    HeldTexts held_;
};

class ShellBridge {
public:
    ShellBridge(Dispatcher& dispatcher, ShellOps& ops, std::string key, std::shared_ptr<ArgumentDrop> drop = nullptr,
                std::shared_ptr<AnswerPickup> answers = nullptr)
        : dispatcher_(dispatcher), ops_(ops), key_(std::move(key)), drop_(std::move(drop)), answers_(std::move(answers)) {}

    // Handles one page message; reply gets the reply text exactly once, possibly on another thread.
    // Commands of the synchronous kind reply before this returns.
    void handle(std::string_view message, std::function<void(std::string)> reply);

    const std::string& key() const { return key_; }

private:
    Dispatcher& dispatcher_;
    ShellOps& ops_;
    std::string key_;
    std::shared_ptr<ArgumentDrop> drop_;
    std::shared_ptr<AnswerPickup> answers_;
};

// Settings of the injected page script.
struct PageScriptConfig {
    std::string key;
    // Where page messages go: "webkit" for the web view's message handler, or the URL prefix of a
    // loopback endpoint ("<origin>/__vk/") that takes POST invoke and GET events.
    std::string ipc;
    // The prefix of the local video server's URLs.
    std::string media_prefix;
    // Where the page leaves large arguments (the ArgumentDrop's URL), or empty to send every call whole.
    std::string upload;
    // Where the page fetches large replies (the AnswerPickup's URL); empty when replies never travel beside.
    std::string answers;
};

// The script that runs at document start in the page's top frame: window.__VK__ (invoke, listen,
// convertFileSrc, label), the fixed event entry point and the drag-region handling.
std::string page_script(const PageScriptConfig& config);

// The message handler to which the page script reports each press of the pointer it receives (in
// the web view only): the window holds keys back until the press before them has arrived.
inline constexpr const char* PRESS_SEEN_HANDLER = "vkpress";

// The one page function that receives events: called with the event name and the payload as JSON
// text, which the function parses itself.
inline constexpr std::string_view PAGE_EVENT_FUNCTION = "__VK_IPC_EVENT__";

}  // namespace vk::shell
