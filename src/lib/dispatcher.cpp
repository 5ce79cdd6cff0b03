/*
 * Finds a command by name, gives its body the arguments and passes the result to the responder.
 * Both public entry points meet in dispatch(), which runs the body on the calling thread or the
 * runtime pool; a body reaches the blocking pool and the log lines through Invocation::run.
 * Arguments come as a Json value or as text, which CommandArgs parses at the first read and keeps.
 * Nothing locks the table, so a row must not be added while another thread looks one up.
 */
#include "lib/dispatcher.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <vector>

#include "lib/log.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace vk {

namespace {

// Every run takes a number, but only the text of a crash shows it, so the numbers seen there can
// have gaps.
std::atomic<std::uint64_t> g_task_ids{1};

}  // namespace

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// ---------------------------------------------------------------------------------------------

std::string CommandArgs::arg_error(std::string_view key, std::string_view msg) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(msg);
}

// Arguments given as Json are used in place; text is parsed once and kept in parsed_. Empty text
// reads as {}, and so does text given up by release(): a required key read after that is reported
// as missing. Text that is not JSON leaves parsed_ empty, so each later read parses again and
// fails the same way.
Result<const Json*> CommandArgs::parsed() const {
    if (args_) return args_;
    if (!parsed_) {
        if (!text_ || text_->empty()) {
            parsed_.emplace(Json::object());
        } else {
            // With exceptions turned off, the parser reports bad text as a discarded value.
            Json args = Json::parse(*text_, nullptr, false);
            if (args.is_discarded()) return err(unreadable_);
            parsed_.emplace(std::move(args));
        }
    }
    return &*parsed_;
}

Status CommandArgs::parse() const {
    auto all = parsed();
    if (!all) return std::move(all).take_error();
    return {};
}

Result<const Json*> CommandArgs::find(std::string_view key) const {
    auto all = parsed();
    if (!all) return all;
    const Json& args = **all;
    // Arguments that are valid JSON but no object, such as [1], have no keys: a null pointer means
    // "missing", while an error means unreadable text.
    if (!args.is_object()) return static_cast<const Json*>(nullptr);
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

// A key whose value is null counts as present here; it is the reader of the value that accepts or
// refuses it.
Result<const Json*> CommandArgs::value(std::string_view key) const {
    auto v = find(key);
    if (!v || *v) return v;
    return err(arg_error(key, "command " + command_ + " missing required key " + std::string(key)));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    return record<std::string>(key, [](const Json& v) { return read_json_string(v); });
}

Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
    return record<std::uint32_t>(key, [](const Json& v) { return read_json_u32(v); });
}

Result<std::optional<std::string>> CommandArgs::opt_text(std::string_view key) const {
    auto found = find(key);
    if (!found) return std::move(found).take_error();
    const Json* v = *found;
    if (!v || v->is_null()) return std::optional<std::string>();
    // Only a missing or null value is absent; one that read_json_string refuses is an error.
    auto r = read_json_string(*v);
    if (!r) return err(arg_error(key, r.error()));
    return std::optional<std::string>(std::move(*r));
}

// On false, read_member may already have taken some keys, so the caller must drop whatever it
// stored.
bool read_plain_args(std::string_view text,
                     const std::function<Result<bool>(std::string_view key, JsonCursor& in)>& read_member) {
    // Both readers take only well-formed UTF-8 in strings, and no byte above ASCII elsewhere.
    JsonCursor in(text);
    if (in.peek_value() != '{' || !in.begin_object()) return false;
    std::vector<std::string> seen;
    std::string key;
    for (;;) {
        auto more = in.next_key(key);
        if (!more) return false;
        if (!*more) break;
        // With {"a":1,"a":2} the second "a" ends the read before read_member sees it.
        for (const auto& k : seen)
            if (k == key) return false;
        seen.push_back(key);
        auto taken = read_member(key, in);
        if (!taken) return false;
        if (!*taken) {
            // The value of a key that nobody takes is still parsed, so bad JSON inside it fails
            // the whole read.
            OJson skipped;
            if (!in.value(skipped)) return false;
        }
    }
    return static_cast<bool>(in.finish());
}

// ---------------------------------------------------------------------------------------------

CommandResult run_logged(std::string_view name, bool quiet, const std::function<CommandResult()>& work) {
    // Taken before the work goes to the pool, so the time logged includes any wait for a thread.
    auto start = std::chrono::steady_clock::now();
    if (!quiet) log_info(name, "시작");
    std::uint64_t task_id = g_task_ids.fetch_add(1);
    CommandResult result = [&]() -> CommandResult {
        try {
            return on_blocking_pool(work);
        } catch (const std::exception& e) {
            return err("task " + std::to_string(task_id) + " panicked with message " + debug_quoted(e.what()));
        } catch (...) {
            return err("task " + std::to_string(task_id) + " panicked");
        }
    }();
    if (result.ok()) {
        if (!quiet) {
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            log_info(name, "완료 (" + fixed_decimal(secs, 1) + "s)");
        }
    } else {
        // Failures are logged for quiet commands too.
        log_error(name, "실패: " + result.error());
    }
    return result;
}

// dispatch() sets quiet_ for every mode but Logged, so a Sync or Bare body that calls this gets no
// start or completion line either.
CommandResult Invocation::run(std::function<CommandResult()> work) const { return run_logged(name_, quiet_, work); }

// ---------------------------------------------------------------------------------------------

std::uint64_t take_arrival() {
    static std::atomic<std::uint64_t> arrivals{0};
    // The first call gets 1, which leaves 0 for an Invocation made without a place in the order.
    return arrivals.fetch_add(1) + 1;
}

// An empty name is refused as well. The row's name is only a view, so the entry keeps a copy.
bool Dispatcher::add(Command command) {
    if (command.name.empty() || find(command.name)) return false;
    entries_.push_back(Entry{std::string(command.name), command.mode, std::move(command.body), command.args_text});
    return true;
}

const Dispatcher::Entry* Dispatcher::find(std::string_view name) const {
    // By length first, then the bytes: names are case-sensitive, and a call allocates nothing here.
    for (const auto& e : entries_)
        if (e.name.size() == name.size() && e.name == name) return &e;
    return nullptr;
}

// The names are views into the entries, so the rows must not outlive the dispatcher.
std::vector<CommandRow> Dispatcher::table() const {
    std::vector<CommandRow> rows;
    rows.reserve(entries_.size());
    for (const auto& e : entries_) rows.push_back({e.name, e.mode});
    return rows;
}

bool Dispatcher::dispatch_command(std::string_view name, Json args, Responder respond) {
    return dispatch(name, std::move(args), std::move(respond));
}

bool Dispatcher::dispatch_command_text(std::string_view name, std::string args_json, std::string unreadable,
                                       Responder respond) {
    return dispatch(name, TextArgs{std::make_shared<const std::string>(std::move(args_json)), std::move(unreadable)},
                    std::move(respond));
}

// For an unknown name this returns false and never calls respond, so the caller has to answer.
bool Dispatcher::dispatch(std::string_view name, std::variant<Json, TextArgs> args, Responder respond) {
    const Entry* found = find(name);
    if (!found) return false;
    const Entry& entry = *found;
    const CommandMode mode = entry.mode;
    // An exception escaping a body is answered as its text rather than taking the process down.
    auto run_body = [](const CommandBody& b, Invocation& inv) -> CommandResult {
        try {
            return b(inv);
        } catch (const std::exception& e) {
            return err(e.what());
        }
    };
    // Numbered on the calling thread before anything is spawned: the pool may start tasks in
    // another order, but the numbers keep the order of the calls.
    std::uint64_t arrival = take_arrival();
    // Moved into the task (a shared cell, as the task function must be copyable), never copied.
    auto held = std::make_shared<std::variant<Json, TextArgs>>(std::move(args));
    // The task holds `this` and a reference to the entry, so the dispatcher must outlive its
    // running calls. The name is copied because the caller's view may end before the task runs.
    auto run = [this, &entry, run_body, name = std::string(name), held, respond = std::move(respond), mode, arrival] {
        bool quiet = mode != CommandMode::Logged;
        if (auto* text = std::get_if<TextArgs>(held.get())) {
            // Moves the text out of the shared cell, so this function can run only once.
            CommandArgs lazy(name, std::move(text->text), std::move(text->unreadable));
            // Read as a whole before the body runs, unless the body reads the text itself; text that
            // is not JSON is answered at once either way (a body that takes the text reads its
            // arguments before anything else).
            if (entry.args_text == ArgsText::Parsed)
                if (auto st = lazy.parse(); !st) return respond(CommandResult(err(st.error())));
            Invocation inv(name, quiet, std::move(lazy), state_, arrival);
            return respond(run_body(entry.body, inv));
        }
        // The Invocation only points at the Json, which `held` keeps alive until the body has
        // answered.
        Invocation inv(name, quiet, std::get<Json>(*held), state_, arrival);
        respond(run_body(entry.body, inv));
    };
    if (mode == CommandMode::Sync) run();
    else runtime_pool().spawn(std::move(run));
    return true;
}

std::optional<CommandResult> Dispatcher::call(std::string_view name, Json args) {
    // Shared because a Responder must be copyable and a promise is not.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    if (!dispatch_command(name, std::move(args), [promise](const CommandResult& r) { promise->set_value(r); })) return std::nullopt;
    // Blocks the calling thread until the body answers.
    return future.get();
}

}  // namespace vk
