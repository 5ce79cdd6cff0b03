/*
 * Joins the page to the native side: a script put into the page sends calls as text, and the
 * bridge checks each one's key, runs window and dialog operations itself and passes other commands
 * to the dispatcher. Large texts travel beside the message under a ticket that works once: the
 * page leaves long arguments at the local server for the bridge to take, and the bridge holds long
 * replies for the page to fetch. Without room in the store, the text goes whole in the message.
 * The lines made by reply_ok_in_runs and read by the script's replyLines are one format and must
 * change together.
 */
#include "shell/shell_bridge.h"

#include <charconv>

#include "platform/random.h"
#include "shell/web_assets.h"

namespace vk::shell {

namespace {

constexpr std::string_view kMalformed = "malformed message";

const CommandResult kNull = std::string("null");

Error invalid_args(std::string_view op, std::string_view what) {
    return err("invalid args for shell:" + std::string(op) + ": " + std::string(what));
}

Result<Theme> read_theme(const Json& args) {
    if (auto t = args.find("theme"); t != args.end() && t->is_string()) {
        if (*t == "dark") return Theme::dark;
        if (*t == "light") return Theme::light;
    }
    return invalid_args("window.set_theme", "theme must be dark or light");
}

// Keys that are absent or null are left as none.
Result<FileDialogRequest> read_file_dialog(std::string_view op, const Json& args) {
    auto bad = [&](std::string_view what) { return invalid_args(op, what); };
    FileDialogRequest out;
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
            FileFilter filter{name->get<std::string>(), {}};
            for (const auto& e : *exts) {
                if (!e.is_string()) return bad("extensions must be texts");
                filter.extensions.push_back(e.get<std::string>());
            }
            out.filters.push_back(std::move(filter));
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

// Turns a dialog's outcome into the call's reply: a path goes out as a quoted JSON string, no path
// as null, which is a success for the page and not an error.
FileChosen answer_path(Responder respond) {
    return [respond = std::move(respond)](std::optional<std::string> path) {
        respond(path ? CommandResult(json_quote(*path)) : kNull);
    };
}

// Exactly what the page uses of the shell, each with the reading of its arguments. The window's
// operations have checked the window's label before they run.
struct ShellOp {
    std::string_view name;
    // A plain function pointer, so the entries below capture nothing. Every path through an entry
    // must lead to one respond, or the page's promise stays open.
    void (*run)(ShellOps& ops, const Json& args, Responder respond);
};

constexpr ShellOp kShellOps[] = {
    // Answered before the window goes, and its page with it.
    {"window.close", [](ShellOps& ops, const Json&, Responder respond) { respond(kNull); ops.close(); }},
    {"window.minimize", [](ShellOps& ops, const Json&, Responder respond) { ops.minimize(); respond(kNull); }},
    {"window.start_dragging",
     [](ShellOps& ops, const Json&, Responder respond) {
         Status moving = ops.start_dragging();
         respond(moving ? kNull : CommandResult(std::move(moving).take_error()));
     }},
    {"window.toggle_maximize", [](ShellOps& ops, const Json&, Responder respond) { ops.toggle_maximize(); respond(kNull); }},
    {"window.internal_toggle_maximize",
     [](ShellOps& ops, const Json&, Responder respond) { ops.internal_toggle_maximize(); respond(kNull); }},
    {"window.is_maximized",
     [](ShellOps& ops, const Json&, Responder respond) { respond(std::string(ops.is_maximized() ? "true" : "false")); }},
    {"window.set_theme",
     [](ShellOps& ops, const Json& args, Responder respond) {
         auto theme = read_theme(args);
         if (!theme) return respond(std::move(theme).take_error());
         ops.set_theme(*theme);
         respond(kNull);
     }},
    {"dialog.open",
     [](ShellOps& ops, const Json& args, Responder respond) {
         auto request = read_file_dialog("dialog.open", args);
         if (!request) return respond(std::move(request).take_error());
         ops.open_file(std::move(*request), answer_path(std::move(respond)));
     }},
    {"dialog.save",
     [](ShellOps& ops, const Json& args, Responder respond) {
         auto request = read_file_dialog("dialog.save", args);
         if (!request) return respond(std::move(request).take_error());
         ops.save_file(std::move(*request), answer_path(std::move(respond)));
     }},
};

// The table is the whole permission list: a name must match an entry exactly, and null means the
// operation is refused.
const ShellOp* granted_shell_op(std::string_view name) {
    for (const auto& op : kShellOps)
        if (op.name == name) return &op;
    return nullptr;
}

// Runs only in the top frame and once per page, with its settings in the __VK_CONFIG__ slot that
// page_script fills. A call is an envelope line with key and cmd, a newline and the arguments'
// JSON; with a ticket the second part is left out and the envelope's args names the ticket. handle
// reads exactly this form. Calls are queued up to the moment of sending, not until their replies,
// so a slow command does not hold up the next.
constexpr std::string_view kPageScript = R"JS((() => {
  'use strict';
  if (window.top !== window || window.__VK__) return;
  const cfg = __VK_CONFIG__;
  const post = cfg.ipc === 'webkit'
    ? (text) => window.webkit.messageHandlers.vk.postMessage(text)
    : (text) => fetch(cfg.ipc + 'invoke', { method: 'POST', body: text }).then((r) => r.text());

  // Arguments longer than this are left at the local server first and the message carries their
  // ticket, so that the window's own thread never holds them. No message overtakes a call whose
  // arguments are still on their way: calls reach the backend in the order they were made. When the
  // server does not take them, the call goes whole, as any other.
  const BESIDE = 65536;
  let queue = Promise.resolve();
  function leave(body) {
    return fetch(cfg.upload + '?key=' + encodeURIComponent(cfg.key), { method: 'POST', body })
      .then((r) => (r.ok ? r.text() : null))
      .catch(() => null);
  }

  // `argsJson`, when the page made the arguments' JSON text itself, is that text's UTF-8 bytes in a
  // Blob; it is sent as it is.
  function invoke(cmd, args, argsJson) {
    let head, argsText;
    const made = argsJson instanceof Blob;
    try {
      head = { key: cfg.key, cmd: String(cmd) };
      if (!made) argsText = String(JSON.stringify(args === undefined ? {} : args));
    } catch (e) {
      return Promise.reject(e);
    }
    const size = made ? argsJson.size : argsText.length;
    let replied;
    const sent = queue
      .then(() => (cfg.upload && size > BESIDE ? leave(made ? argsJson : argsText) : null))
      .then(async (ticket) => {
        if (ticket) replied = post(JSON.stringify({ ...head, args: ticket }));
        else replied = post(JSON.stringify(head) + '\n' + (made ? await argsJson.text() : argsText));
      });
    queue = sent.catch(() => {});
    return sent.then(() => replied).then(async (replyText) => {
      let reply = JSON.parse(replyText);
      if (typeof reply.beside === 'string') reply = await pickUp(reply.beside);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }

  // The page's turn for other work: a message to itself, which (unlike a timer) nothing holds back.
  const turns = new MessageChannel();
  const waiting = [];
  turns.port1.onmessage = () => waiting.shift()();
  const yieldTurn = () => new Promise((resolve) => {
    waiting.push(resolve);
    turns.port2.postMessage(null);
  });

  // A long reply's lines as its text comes: the reply itself, and after it, when its longest list was
  // cut into runs, a line for each run of the list's elements ("into" names where they go). Each line
  // is parsed as soon as it is whole, so no step holds the page longer than a run's parse, where
  // parsing the whole text at once would hold it as long as that parse.
  function replyLines() {
    let pending = '';
    let reply;
    const list = [];
    const line = (text) => {
      if (reply === undefined) reply = JSON.parse(text);
      else for (const element of JSON.parse(text)) list.push(element);
    };
    return {
      add(piece) {
        let from = 0;
        for (let end = piece.indexOf('\n'); end >= 0; end = piece.indexOf('\n', from)) {
          line(pending + piece.slice(from, end));
          pending = '';
          from = end + 1;
        }
        pending += from ? piece.slice(from) : piece;
      },
      end() {
        line(pending);
        if (!('into' in reply)) return reply;
        const into = reply.into;
        delete reply.into;
        if (into === null) reply.value = list;
        else Object.defineProperty(reply.value, into, { value: list, writable: true, enumerable: true, configurable: true });
        return reply;
      },
    };
  }

  // A long reply waits at the local server and the window brings only its ticket, so that its text
  // never passes the window's thread. It is decoded and parsed piece by piece as it arrives, with the
  // page free between the pieces. A reply that cannot be fetched is asked for through the window.
  const PIECE = 1 << 18;
  function pickUp(ticket) {
    const url = cfg.answers + '?key=' + encodeURIComponent(cfg.key) + '&ticket=' + encodeURIComponent(ticket);
    return fetch(url)
      .then(async (r) => {
        if (!r.ok) throw new Error('answer ' + r.status);
        const reader = r.body.getReader();
        const decoder = new TextDecoder();
        const lines = replyLines();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          for (let at = 0; at < value.length; at += PIECE) {
            await yieldTurn();
            lines.add(decoder.decode(value.subarray(at, at + PIECE), { stream: true }));
          }
        }
        lines.add(decoder.decode());
        return lines;
      })
      .catch(async () => {
        const text = await post(JSON.stringify({ key: cfg.key, answer: ticket }));
        const lines = replyLines();
        for (let at = 0; at < text.length; at += PIECE) {
          await yieldTurn();
          lines.add(text.slice(at, at + PIECE));
        }
        return lines;
      })
      .then(async (lines) => {
        await yieldTurn();
        return lines.end();
      });
  }

  const listeners = new Map();
  let nextId = 1;
  function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const set = listeners.get(event);
      if (set) set.delete(id);
    });
  }

  function deliver(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      return;
    }
    for (const handler of Array.from(set.values())) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }
  Object.defineProperty(window, '__VK_IPC_EVENT__', { value: deliver, writable: false, configurable: false });

  const label = 'main';
  Object.defineProperty(window, '__VK__', {
    value: Object.freeze({
      invoke,
      listen,
      label,
      convertFileSrc: (path) => cfg.mediaPrefix + encodeURIComponent(path),
    }),
    writable: false,
    configurable: false,
  });

  // A primary press on an element that itself carries the marker moves the window; the second
  // press of a double click toggles maximise.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const t = e.target;
    if (!(t instanceof Element) || !t.hasAttribute('data-vk-drag-region')) return;
    e.preventDefault();
    const op = e.detail === 2 ? 'shell:window.internal_toggle_maximize' : 'shell:window.start_dragging';
    invoke(op, { label }).catch(() => {});
  }, true);

  // In the web view, every press of the pointer the page receives is reported to the window, which
  // holds keys back until the press before them has arrived (pointerdown: the page gets it for a
  // press on a disabled control too, where no mousedown is sent).
  if (cfg.ipc === 'webkit') {
    window.addEventListener('pointerdown', (e) => {
      if (e.isTrusted && e.pointerType === 'mouse') window.webkit.messageHandlers.vkpress.postMessage(0);
    }, true);
  }

  if (cfg.ipc !== 'webkit') {
    (async () => {
      let next = -1;
      for (;;) {
        try {
          const r = await fetch(cfg.ipc + 'events?key=' + encodeURIComponent(cfg.key) + '&next=' + next);
          const batch = await r.json();
          next = batch.next;
          for (const [name, payloadText] of batch.events) deliver(name, payloadText);
        } catch (e) {
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
      }
    })();
  }
})();
)JS";


// The loop does not stop at the first difference, so its time depends on the length alone.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A request of the page's own: it names the run's key and comes from the page's origin.
bool from_page(const HttpRequest& head, std::string_view key, std::string_view origin) {
    return same_secret(web::query_value(head.target, "key"), key) && head.header("origin") == origin;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

HttpResponse for_page(HttpResponse r, const std::string& origin) {
    // Without this header a script from another origin than the server's cannot read the answer,
    // and its fetch fails.
    r.headers.emplace_back("Access-Control-Allow-Origin", origin);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

}  // namespace

// Moves the text in only when it fits. On none the caller's text is untouched, and both hold and
// respond rely on this to send it whole instead.
std::optional<std::string> HeldTexts::keep(std::string& text) {
    std::string ticket = platform::random_hex(16);
    std::lock_guard lk(mutex_);
    // Written as a subtraction because held_bytes_ stays within max_bytes_, while a sum could
    // wrap. With a limit of 100 and 90 held, a text of 10 fits and one of 11 does not.
    if (text.size() > max_bytes_ - held_bytes_) return std::nullopt;
    held_bytes_ += text.size();
    held_.emplace(ticket, std::move(text));  // kept, not copied
    return ticket;
}

// Hands the text over for good: a second take of the same ticket finds nothing, whether it comes
// through the server or the window.
std::optional<std::string> HeldTexts::take(std::string_view ticket) {
    std::lock_guard lk(mutex_);
    auto it = held_.find(ticket);
    if (it == held_.end()) return std::nullopt;
    std::string text = std::move(it->second);
    held_.erase(it);
    held_bytes_ -= text.size();
    return text;
}

void HeldTexts::clear() {
    std::lock_guard lk(mutex_);
    held_.clear();
    held_bytes_ = 0;
}

// Judges a request by its head alone, so it can run before the body is read: 0 lets the body in,
// anything else is the HTTP status of the refusal, as PageRoute's admit expects. Path, key and
// origin come before the length, so only the page's own request gets an answer about size.
int ArgumentDrop::admit(const HttpRequest& head) const {
    if (head.method != "POST" || path_of(head.target) != PATH) return 404;
    if (!from_page(head, key_, origin_)) return 403;
    std::string length = head.header("content-length");
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    // An absent length, trailing characters as in "12x" and a number too large for size_t all
    // count as no usable length.
    if (length.empty() || ec != std::errc() || end != length.data() + length.size()) return 411;
    // Measured against the whole store, not what is free now: a body that could never fit gives
    // 413 here, one that finds the store too full gives 503 in receive.
    if (n > held_.max_bytes()) return 413;
    return 0;
}

HttpResponse ArgumentDrop::receive(HttpRequest& req) {
    // Asked again here because read_request lets GET and HEAD through without asking admit_body; a
    // GET on this path must not store an empty text.
    if (int refused = admit(req)) return http_text(refused, "refused");
    auto ticket = held_.keep(req.body);
    if (!ticket) return http_text(503, "busy");
    return for_page(http_text(200, std::move(*ticket)), origin_);
}

// Swaps a long reply for a short one that names its ticket. None means reply_text is still whole,
// being short or finding no room, and the caller must send it itself.
std::optional<std::string> AnswerPickup::hold(std::string& reply_text) {
    if (reply_text.size() < BESIDE_BYTES) return std::nullopt;
    auto ticket = held_.keep(reply_text);
    if (!ticket) return std::nullopt;
    return "{\"beside\":\"" + *ticket + "\"}";
}

HttpResponse AnswerPickup::hand_out(const HttpRequest& req) {
    // HEAD is refused too, as a take for it would use up the ticket and send no text.
    if (req.method != "GET" || path_of(req.target) != PATH) return http_text(404, "not found");
    if (!from_page(req, key_, origin_)) return http_text(403, "refused");
    auto text = held_.take(web::query_value(req.target, "ticket"));
    if (!text) return for_page(http_text(404, "not found"), origin_);
    return for_page(http_text(200, std::move(*text), "application/json; charset=utf-8"), origin_);
}

std::string reply_ok(std::string_view value_json) {
    std::string out = "{\"ok\":true,\"value\":";
    out += value_json;
    out += "}";
    return out;
}

// Cuts the longest list out of the value and sends its elements as lines of their own, for
// replyLines to put back. With run_bytes 2, [1,2,3] becomes a first line with "value":[] and
// "into":null, then the lines [1], [2] and [3]; for a list under member a, into would be "a". None
// when there is nothing to cut or the brackets or quotes do not close; the caller then sends a
// plain reply.
std::optional<std::string> reply_ok_in_runs(std::string_view value, std::size_t run_bytes) {
    // A newline ends a line for the script, so a value that has one between its tokens cannot be
    // sent this way; inside strings JSON writes it escaped.
    if (value.find('\n') != std::string_view::npos) return std::nullopt;
    // One pass over the text: the lists that are the value or one of its members, with the commas
    // between their elements where a run ends. JSON's structural characters are ASCII, which no byte
    // of a longer UTF-8 character is.
    struct List {
        std::size_t open = 0, close = 0;
        std::string_view name;  // the member's name as written (quoted), empty for the value itself
        std::vector<std::size_t> cuts;
    };
    std::optional<List> list, longest;
    std::size_t depth = 0, run_from = 0;
    bool object = false;
    std::string_view last_string, name;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
        case '"': {
            std::size_t start = i;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. The skip can pass the end of the text, hence the >= after the loop.
            for (++i; i < value.size() && value[i] != '"'; ++i)
                if (value[i] == '\\') ++i;
            if (i >= value.size()) return std::nullopt;
            // Only a candidate for a member's name: it may turn out to be a value, and the colon
            // that follows a name decides.
            if (depth == 1) last_string = value.substr(start, i + 1 - start);
            break;
        }
        case ':':
            if (depth == 1) name = last_string;
            break;
        case '{':
        case '[':
            if (depth == 0 && value[i] == '{') object = true;
            // Depth is still that outside the bracket: 0 for a value that is a list, 1 for a
            // member of an object value. Lists deeper down are not candidates and stay inside what
            // holds them.
            if (!list && value[i] == '[' && (depth == 0 || (depth == 1 && object))) {
                list = List{i, 0, depth == 0 ? std::string_view() : name, {}};
                run_from = i;
            }
            ++depth;
            break;
        case '}':
        case ']':
            if (depth == 0) return std::nullopt;
            --depth;
            // Depth is back outside the list. An empty name marks the value itself, since a
            // member's name keeps its quotes and so has at least two characters.
            if (list && depth == (list->name.empty() ? 0 : 1)) {
                list->close = i;
                // A list without cuts gains nothing from being taken out, so it never becomes the
                // longest; between equals the earlier stays.
                if (!list->cuts.empty() && (!longest || list->close - list->open > longest->close - longest->open))
                    longest = std::move(list);
                list.reset();
            }
            break;
        case ',':
            // Only commas between the list's own elements count, one level inside its bracket, so
            // no element is split. The run ends at the first such comma at least run_bytes on, and
            // one large element makes a longer run.
            if (list && depth == (list->name.empty() ? 1 : 2) && i - run_from >= run_bytes) {
                list->cuts.push_back(i);
                run_from = i;
            }
            break;
        default:
            break;
        }
    }
    if (depth != 0 || !longest) return std::nullopt;
    const List& l = *longest;
    std::string out;
    // Each cut turns one comma into a closing bracket, a newline and an opening bracket, which is
    // two bytes more than the value had.
    out.reserve(value.size() + 2 * l.cuts.size() + 64);
    out += "{\"ok\":true,\"value\":";
    out += value.substr(0, l.open + 1);
    // From the closing bracket on, so the value keeps an empty list in place, and with it the
    // order of its members.
    out += value.substr(l.close);
    out += ",\"into\":";
    out += l.name.empty() ? std::string_view("null") : l.name;
    out += '}';
    std::size_t from = l.open + 1;
    for (std::size_t cut : l.cuts) {
        out += "\n[";
        out += value.substr(from, cut - from);
        out += ']';
        from = cut + 1;
    }
    // What follows the last cut is a run too, so two cuts make three lines; no newline ends the
    // last one, and the script parses it in end().
    out += "\n[";
    out += value.substr(from, l.close - from);
    out += ']';
    return out;
}

std::string reply_error(std::string_view text) { return "{\"ok\":false,\"error\":" + json_quote(text) + "}"; }

// A refusal replies at once; otherwise respond carries the one reply. The key is checked before
// anything else in the envelope is acted on; then come the pick-up of a kept reply, the arguments'
// ticket and the command itself. message is only a view, so what outlives this call is copied out
// of it.
void ShellBridge::handle(std::string_view message, std::function<void(std::string)> reply) {
    // Only the first line, the envelope, is read here (on the window's thread); the arguments after it
    // are read by the dispatcher on the thread that runs the command, however large they are.
    std::size_t newline = message.find('\n');
    std::string_view envelope = message.substr(0, newline);
    std::string_view args_text = newline == std::string_view::npos ? std::string_view() : message.substr(newline + 1);
    Json msg = Json::parse(envelope, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return reply(reply_error(kMalformed));
    auto key = msg.find("key");
    if (key == msg.end() || !key->is_string() || key->get_ref<const std::string&>() != key_)
        return reply(reply_error("refused: the call does not come from the application's page"));
    // A reply that was kept beside the window and that the page could not fetch.
    if (auto ticket = msg.find("answer"); ticket != msg.end()) {
        std::optional<std::string> kept;
        // The kept text is a whole reply already, perhaps in several lines, so it goes out as it
        // is; the script reads it with the same replyLines as a fetched one.
        if (ticket->is_string() && newline == std::string_view::npos && answers_)
            kept = answers_->take(ticket->get_ref<const std::string&>());
        return reply(kept ? std::move(*kept) : reply_error(kMalformed));
    }
    auto cmd_it = msg.find("cmd");
    if (cmd_it == msg.end() || !cmd_it->is_string()) return reply(reply_error(kMalformed));
    std::string cmd = cmd_it->get<std::string>();
    // Arguments left beside the message are named by their ticket and taken out whole, not copied.
    std::optional<std::string> left;
    if (auto ticket = msg.find("args"); ticket != msg.end()) {
        // Arguments come either by ticket or after the newline; a message with both is malformed,
        // as is a ticket when there is no drop to take it from.
        if (!ticket->is_string() || newline != std::string_view::npos || !drop_) return reply(reply_error(kMalformed));
        left = drop_->take(ticket->get_ref<const std::string&>());
        if (!left) return reply(reply_error(kMalformed));
        // args_text now looks into left, which has to stay in place as long as args_text is read.
        args_text = *left;
    }

    // A long reply waits beside the window; the window carries its ticket. Its longest list waits in
    // runs, which the page parses one at a time.
    // The runs are made from the value itself: the whole reply is made only where it is sent.
    auto respond = [reply, answers = answers_](const CommandResult& r) {
        if (answers && r.ok() && r.value().size() >= AnswerPickup::BESIDE_BYTES) {
            if (std::optional<std::string> runs = reply_ok_in_runs(r.value())) {
                if (auto ticket = answers->hold(*runs)) return reply(std::move(*ticket));
                // Runs are several JSON texts, while the script parses what the window brings as a
                // single one; so without room in the store the plain reply is made after all.
                return reply(reply_ok(r.value()));
            }
        }
        std::string text = r.ok() ? reply_ok(r.value()) : reply_error(r.error());
        if (answers)
            if (auto ticket = answers->hold(text)) return reply(std::move(*ticket));
        reply(std::move(text));
    };
    if (cmd.starts_with(SHELL_OP_PREFIX)) {
        const ShellOp* op = granted_shell_op(std::string_view(cmd).substr(SHELL_OP_PREFIX.size()));
        if (!op) return reply(reply_error(cmd + " not allowed"));
        Json args = args_text.empty() ? Json::object() : Json::parse(args_text, nullptr, false);
        if (args.is_discarded()) return reply(reply_error(kMalformed));
        if (op->name.starts_with("window.")) {
            auto label = args.is_object() ? args.find("label") : args.end();
            if (!args.is_object() || label == args.end() || !label->is_string() || *label != MAIN_WINDOW)
                return reply(reply_error(cmd + " not allowed on this window"));
        }
        // args is gone when handle returns, so an operation must copy what it keeps past its own
        // run, as read_file_dialog does with its texts.
        return op->run(ops_, args, std::move(respond));
    }
    // Text taken by ticket is owned here and moves on without a copy; text inside the message is
    // copied, as the view does not keep it alive.
    std::string args = left ? std::move(*left) : std::string(args_text);
    // respond has its own copy of reply, so reply can still answer here when the dispatcher does
    // not know the command.
    if (!dispatcher_.dispatch_command_text(cmd, std::move(args), std::string(kMalformed), respond))
        reply(reply_error(unknown_command_text(cmd)));
}

std::string page_script(const PageScriptConfig& config) {
    OJson cfg = OJson::object();
    cfg["key"] = config.key;
    cfg["ipc"] = config.ipc;
    cfg["mediaPrefix"] = config.media_prefix;
    // Left out when empty: the script then finds no upload address and sends each call whole,
    // however long.
    if (!config.upload.empty()) cfg["upload"] = config.upload;
    if (!config.answers.empty()) cfg["answers"] = config.answers;
    std::string script(kPageScript);
    constexpr std::string_view kSlot = "__VK_CONFIG__";
    // The slot's name must stand in the script: if it were changed on one side only, find would
    // give npos and replace would throw. Only the first occurrence is filled.
    script.replace(script.find(kSlot), kSlot.size(), to_json_text(cfg));
    return script;
}

}  // namespace vk::shell
