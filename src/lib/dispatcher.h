#pragma once
// The command dispatcher: the page calls a command of the table by name with a JSON object of
// arguments and gets a JSON result or one error text. Each area gives its commands' rows (name, mode,
// body) from its own commands.cpp, where the bodies live; the program's table is their one list.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/jobs.h"
#include "lib/json.h"
#include "platform/result.h"

namespace vk {

// Sync: answered on the caller's thread, no wrapper. Logged: on the runtime, through the wrapper with
// its start and completion lines. Quiet: the same without those two lines. Bare: on the runtime, no
// wrapper.
enum class CommandMode { Sync, Logged, Quiet, Bare };

// Success: the answer as JSON text. Failure: the error text.
using CommandResult = Result<std::string>;
using Responder = std::function<void(const CommandResult&)>;

// The shell's shared state.
struct AppState {
    Jobs jobs;
};

// Reads a call's arguments by key. Every error reads "invalid args `{key}` for command `{name}`: {msg}".
class CommandArgs {
public:
    CommandArgs(std::string_view command, const Json& args) : command_(command), args_(&args) {}
    // Arguments that are still the call's JSON text: parsed on the first read, and every read fails
    // with `unreadable` (unchanged) when the text is not JSON.
    CommandArgs(std::string_view command, std::shared_ptr<const std::string> text, std::string unreadable)
        : command_(command), text_(std::move(text)), unreadable_(std::move(unreadable)) {}

    Result<std::string> text(std::string_view key) const;
    Result<std::uint32_t> u32(std::string_view key) const;
    // Absent when the key is missing or null.
    Result<std::optional<std::string>> opt_text(std::string_view key) const;
    // The raw value of a required key.
    Result<const Json*> value(std::string_view key) const;
    // A required key read by a record reader whose errors are the reader's messages.
    template <class T, class Reader>
    Result<T> record(std::string_view key, Reader&& reader) const {
        auto v = value(key);
        if (!v) return std::move(v).take_error();
        Result<T> r = reader(**v);
        if (!r) return err(arg_error(key, r.error()));
        return r;
    }

    // Parses arguments that came as text now; `unreadable` when the text is not JSON.
    Status parse() const;

    std::string arg_error(std::string_view key, std::string_view msg) const;
    std::string_view command() const { return command_; }
    // The call's JSON text when the arguments came as text and have not been parsed (else null), for
    // a body that reads a large argument straight from it; such a body answers exactly as its reads
    // through this object would.
    const std::string* source_text() const { return parsed_ ? nullptr : text_.get(); }
    // Lets go of the call's text and what was parsed of it, once the body has read all it needs:
    // a long job then does not keep a second copy of a large argument.
    void release() {
        text_.reset();
        parsed_.reset();
    }

private:
    // The parsed arguments, or an error when the text is not JSON.
    Result<const Json*> parsed() const;
    Result<const Json*> find(std::string_view key) const;
    std::string command_;
    const Json* args_ = nullptr;
    std::shared_ptr<const std::string> text_;
    std::string unreadable_;
    mutable std::optional<Json> parsed_;
};

class Invocation {
public:
    Invocation(std::string_view name, bool quiet, const Json& args, AppState& state, std::uint64_t arrival = 0)
        : args(name, args), state(state), arrival(arrival), name_(name), quiet_(quiet) {}
    Invocation(std::string_view name, bool quiet, CommandArgs args, AppState& state, std::uint64_t arrival = 0)
        : args(std::move(args)), state(state), arrival(arrival), name_(name), quiet_(quiet) {}
    CommandArgs args;
    AppState& state;
    // The call's place in the order in which calls reached a dispatcher of this process (from 1 up).
    // Bodies run concurrently; commands whose effects must follow the page's order compare these.
    const std::uint64_t arrival;
    // Runs the work through the command wrapper with this command's name and logging.
    CommandResult run(std::function<CommandResult()> work) const;

private:
    std::string name_;
    bool quiet_;
};

using CommandBody = std::function<CommandResult(Invocation&)>;

// How a body takes arguments that arrive as JSON text: parsed as a whole before the body runs (text
// that is not JSON is answered at once), or handed over as text (CommandArgs::source_text) to a body
// that reads its large arguments from the text itself.
enum class ArgsText { Parsed, Handed };

// One row of the command table (lib/command.h makes rows whose bodies read typed arguments).
struct Command {
    std::string_view name;
    CommandMode mode;
    CommandBody body;
    ArgsText args_text = ArgsText::Parsed;
};

// A command's name and mode, as the dispatcher lists them.
struct CommandRow {
    std::string_view name;
    CommandMode mode;
};

// Takes the next place in the order of arrival shared by every dispatcher of the process.
std::uint64_t take_arrival();

// The wrapper: start line, work on the blocking pool, completion or failure line. A crash of the
// work is answered "task {} panicked with message {}" (or "task {} panicked").
CommandResult run_logged(std::string_view name, bool quiet, const std::function<CommandResult()>& work);

// Helpers for bodies.
inline CommandResult json_null() { return std::string("null"); }
inline CommandResult json_text(std::string s) { return CommandResult(std::move(s)); }

class Dispatcher {
public:
    Dispatcher() = default;
    Dispatcher(const Dispatcher&) = delete;

    // Takes a row into the table; a name that the table holds already is refused (returns false).
    bool add(Command command);

    // Whether the name was handled. The arguments are moved along to the body, never copied. Sync
    // commands answer before this returns; the others answer from a thread of the runtime pool.
    bool dispatch_command(std::string_view name, Json args, Responder respond);

    // The same with the arguments still as JSON text. The text is read on the thread that runs the
    // body (for sync commands the calling one), so that a large argument never holds the caller's
    // thread; text that is not JSON is answered with `unreadable`.
    bool dispatch_command_text(std::string_view name, std::string args_json, std::string unreadable,
                               Responder respond);

    // Runs a call to its answer (tests and benchmarks).
    std::optional<CommandResult> call(std::string_view name, Json args = Json::object());

    AppState& state() { return state_; }
    // The table's names and modes, in the order the rows were given.
    std::vector<CommandRow> table() const;
    std::size_t size() const { return entries_.size(); }

private:
    struct TextArgs {
        std::shared_ptr<const std::string> text;
        std::string unreadable;
    };
    struct Entry {
        std::string name;
        CommandMode mode;
        CommandBody body;
        ArgsText args_text;
    };
    const Entry* find(std::string_view name) const;
    bool dispatch(std::string_view name, std::variant<Json, TextArgs> args, Responder respond);
    AppState state_;
    // A running call holds its entry by reference: a deque keeps entries in place as rows are added.
    std::deque<Entry> entries_;
};

// Reads a call's arguments straight from their JSON text with the strict reader, for the plain case
// only: one object, no key given twice. read_member(key, cursor) reads
// the value of a key it takes and answers true, or answers false without touching the cursor (the
// value is stepped over). Any failure answers false, and the caller reads the arguments the general
// way (CommandArgs), which gives the exact answer. Whatever this accepts the general reader accepts
// too, with the same values, provided read_member reads each value with the record readers that the
// general way uses (their text forms, which refuse a key given twice where the general way would keep
// the last).
bool read_plain_args(std::string_view text,
                     const std::function<Result<bool>(std::string_view key, JsonCursor& in)>& read_member);

// The answer of an unknown name.
std::string unknown_command_text(std::string_view name);

}  // namespace vk
