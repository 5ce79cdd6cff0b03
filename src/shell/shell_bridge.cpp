#include "shell/shell_bridge.h"

#include <array>
#include <charconv>

#include "platform/random.h"
#include "shell/web_assets.h"

namespace vk::shell {

namespace {

constexpr std::string_view kMalformed = "malformed message";

// Exactly what the page uses of the shell.
constexpr std::array<std::string_view, 9> kGranted = {
    "window.close",           "window.minimize",   "window.start_dragging", "window.toggle_maximize",
    "window.internal_toggle_maximize", "window.is_maximized", "window.set_theme", "dialog.open", "dialog.save",
};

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
  function leave(argsText) {
    return fetch(cfg.upload + '?key=' + encodeURIComponent(cfg.key), { method: 'POST', body: argsText })
      .then((r) => (r.ok ? r.text() : null))
      .catch(() => null);
  }

  function invoke(cmd, args) {
    let head, argsText;
    try {
      head = { key: cfg.key, cmd: String(cmd) };
      argsText = String(JSON.stringify(args === undefined ? {} : args));
    } catch (e) {
      return Promise.reject(e);
    }
    let replied;
    const sent = queue
      .then(() => (cfg.upload && argsText.length > BESIDE ? leave(argsText) : null))
      .then((ticket) => {
        replied = post(ticket ? JSON.stringify({ ...head, args: ticket }) : JSON.stringify(head) + '\n' + argsText);
      });
    queue = sent.catch(() => {});
    return sent.then(() => replied).then((replyText) => {
      const reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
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


bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

int ArgumentDrop::admit(const HttpRequest& head) const {
    std::string_view target = head.target;
    if (head.method != "POST" || target.substr(0, target.find('?')) != PATH) return 404;
    if (!same_secret(web::query_value(target, "key"), key_) || head.header("origin") != origin_) return 403;
    std::string length = head.header("content-length");
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (length.empty() || ec != std::errc() || end != length.data() + length.size()) return 411;
    if (n > max_bytes_) return 413;
    return 0;
}

HttpResponse ArgumentDrop::receive(HttpRequest& req) {
    if (int refused = admit(req)) return http_text(refused, "refused");
    std::string ticket = platform::random_hex(16);
    {
        std::lock_guard lk(mutex_);
        if (req.body.size() > max_bytes_ - held_bytes_) return http_text(503, "busy");
        held_bytes_ += req.body.size();
        held_.emplace(ticket, std::move(req.body));  // the arguments are kept, not copied
    }
    HttpResponse r = http_text(200, ticket);
    r.headers.emplace_back("Access-Control-Allow-Origin", origin_);
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

std::optional<std::string> ArgumentDrop::take(std::string_view ticket) {
    std::lock_guard lk(mutex_);
    auto it = held_.find(ticket);
    if (it == held_.end()) return std::nullopt;
    std::string text = std::move(it->second);
    held_.erase(it);
    held_bytes_ -= text.size();
    return text;
}

void ArgumentDrop::clear() {
    std::lock_guard lk(mutex_);
    held_.clear();
    held_bytes_ = 0;
}

bool shell_op_granted(std::string_view op) {
    for (auto g : kGranted)
        if (g == op) return true;
    return false;
}

std::string reply_ok(std::string_view value_json) {
    std::string out = "{\"ok\":true,\"value\":";
    out += value_json;
    out += "}";
    return out;
}

std::string reply_error(std::string_view text) { return "{\"ok\":false,\"error\":" + json_quote(text) + "}"; }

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
    auto cmd_it = msg.find("cmd");
    if (cmd_it == msg.end() || !cmd_it->is_string()) return reply(reply_error(kMalformed));
    std::string cmd = cmd_it->get<std::string>();
    // Arguments left beside the message are named by their ticket and taken out whole, not copied.
    std::optional<std::string> left;
    if (auto ticket = msg.find("args"); ticket != msg.end()) {
        if (!ticket->is_string() || newline != std::string_view::npos || !drop_) return reply(reply_error(kMalformed));
        left = drop_->take(ticket->get_ref<const std::string&>());
        if (!left) return reply(reply_error(kMalformed));
        args_text = *left;
    }

    auto respond = [reply](const CommandResult& r) {
        reply(r.ok() ? reply_ok(r.value()) : reply_error(r.error()));
    };
    if (cmd.starts_with(SHELL_OP_PREFIX)) {
        std::string op = cmd.substr(SHELL_OP_PREFIX.size());
        if (!shell_op_granted(op)) return reply(reply_error(cmd + " not allowed"));
        Json args = args_text.empty() ? Json::object() : Json::parse(args_text, nullptr, false);
        if (args.is_discarded()) return reply(reply_error(kMalformed));
        if (op.starts_with("window.")) {
            auto label = args.is_object() ? args.find("label") : args.end();
            if (!args.is_object() || label == args.end() || !label->is_string() || *label != MAIN_WINDOW)
                return reply(reply_error(cmd + " not allowed on this window"));
        }
        ops_.run(op, args, respond);
        return;
    }
    std::string args = left ? std::move(*left) : std::string(args_text);
    if (!dispatcher_.dispatch_command_text(cmd, std::move(args), std::string(kMalformed), respond))
        reply(reply_error(unknown_command_text(cmd)));
}

std::string page_script(const PageScriptConfig& config) {
    OJson cfg = OJson::object();
    cfg["key"] = config.key;
    cfg["ipc"] = config.ipc;
    cfg["mediaPrefix"] = config.media_prefix;
    if (!config.upload.empty()) cfg["upload"] = config.upload;
    std::string script(kPageScript);
    constexpr std::string_view kSlot = "__VK_CONFIG__";
    script.replace(script.find(kSlot), kSlot.size(), to_json_text(cfg));
    return script;
}

}  // namespace vk::shell
