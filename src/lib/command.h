#pragma once
// A command's row: its name, its mode and its body, with the typed readers that take the body's
// arguments from the call, in order, before the body runs. The first argument that cannot be read
// answers the call with its argument error, and the body does not run.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lib/dispatcher.h"
#include "lib/json.h"
#include "lib/task_pool.h"

namespace vk {

namespace arg {

// A JSON string.
struct Text {
    using Value = std::string;
    std::string_view key;
    Result<Value> read(const CommandArgs& a) const { return a.text(key); }
    Status read_text(JsonCursor& in, Value& out) const { return read_text_string(in, out); }
};

// A JSON integer from 0 to 4,294,967,295.
struct U32 {
    using Value = std::uint32_t;
    std::string_view key;
    Result<Value> read(const CommandArgs& a) const { return a.u32(key); }
};

// A JSON string, absent when the key is missing or null.
struct OptionalText {
    using Value = std::optional<std::string>;
    std::string_view key;
    Result<Value> read(const CommandArgs& a) const { return a.opt_text(key); }
};

// A record read by its own reader, whose messages follow the argument error's prefix.
template <class T>
struct Record {
    using Value = T;
    std::string_view key;
    Result<T> (*from_value)(const Json&);
    Result<Value> read(const CommandArgs& a) const { return a.record<T>(key, from_value); }
};

// A record that has a reader over JSON text as well, so that it can be read straight from the call's
// text; that reader must take what the value reader takes, with the same values.
template <class T>
struct TextRecord : Record<T> {
    Result<T> (*from_text)(JsonCursor&);
    Status read_text(JsonCursor& in, T& out) const { return assign_read(from_text(in), out); }
};

constexpr Text text(std::string_view key) { return {key}; }
constexpr U32 u32(std::string_view key) { return {key}; }
constexpr OptionalText optional_text(std::string_view key) { return {key}; }
template <class T>
Record<T> record(std::string_view key, Result<T> (*from_value)(const Json&)) {
    return {key, from_value};
}
template <class T>
TextRecord<T> record(std::string_view key, Result<T> (*from_value)(const Json&), Result<T> (*from_text)(JsonCursor&)) {
    return {{key, from_value}, from_text};
}

template <class R>
concept Reader = requires(const R& r, const CommandArgs& a) {
    { r.key } -> std::convertible_to<std::string_view>;
    { r.read(a) } -> std::same_as<Result<typename R::Value>>;
};

template <class R>
concept TextReader = Reader<R> && requires(const R& r, JsonCursor& in, typename R::Value& out) {
    { r.read_text(in, out) } -> std::same_as<Status>;
};

}  // namespace arg

// A command's readers in reading order. Read from the text: a call whose arguments arrive as plain
// JSON text (one object, distinct keys, every key read present) is read straight from it on the
// blocking pool, without building a tree of JSON values of a large argument first (a thread's heap
// stays with it, and large lists are made and freed on that pool); any other call is read the
// general way, which gives every answer about the arguments.
template <bool FromText, class... Readers>
struct Reads {
    std::tuple<Readers...> readers;
};

template <arg::Reader... Readers>
Reads<false, Readers...> reads(Readers... readers) {
    return {{readers...}};
}

template <arg::TextReader... Readers>
Reads<true, Readers...> reads_from_text(Readers... readers) {
    return {{readers...}};
}

namespace detail {

template <std::size_t I, class Readers, class Body, class... Values>
CommandResult read_then_run(Invocation& inv, const Readers& readers, const Body& body, Values&&... values) {
    if constexpr (I == std::tuple_size_v<Readers>) {
        // Every argument is read: a long job keeps no second copy of a large one.
        inv.args.release();
        return body(inv, std::move(values)...);
    } else {
        auto v = std::get<I>(readers).read(inv.args);
        if (!v) return std::move(v).take_error();
        return read_then_run<I + 1>(inv, readers, body, std::move(values)..., std::move(*v));
    }
}

template <class R>
Result<bool> take_from_text(const R& reader, JsonCursor& in, typename R::Value& out) {
    if (auto st = reader.read_text(in, out); !st) return std::move(st).take_error();
    return true;
}

template <class... Readers>
std::optional<std::tuple<typename Readers::Value...>> read_plain(std::string_view text,
                                                                 const std::tuple<Readers...>& readers) {
    std::tuple<typename Readers::Value...> values;
    std::size_t taken = 0;
    bool plain = read_plain_args(text, [&](std::string_view key, JsonCursor& in) -> Result<bool> {
        Result<bool> found = false;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((std::get<I>(readers).key == key &&
                    (found = take_from_text(std::get<I>(readers), in, std::get<I>(values)), true)) ||
                   ...);
        }(std::index_sequence_for<Readers...>{});
        if (found && *found) ++taken;
        return found;
    });
    if (!plain || taken != sizeof...(Readers)) return std::nullopt;
    return values;
}

}  // namespace detail

// A command whose body takes the invocation alone.
template <class Body>
    requires std::is_invocable_r_v<CommandResult, const Body&, Invocation&>
Command command(std::string_view name, CommandMode mode, Body body) {
    return Command{name, mode, CommandBody(std::move(body))};
}

// A command whose body takes the invocation and the values its readers read, in their order.
template <bool FromText, class... Readers, class Body>
    requires std::is_invocable_r_v<CommandResult, const Body&, Invocation&, typename Readers::Value&&...>
Command command(std::string_view name, CommandMode mode, Reads<FromText, Readers...> args, Body body) {
    CommandBody run = [readers = std::move(args.readers), body = std::move(body)](Invocation& inv) -> CommandResult {
        if constexpr (FromText) {
            if (const std::string* text = inv.args.source_text()) {
                auto plain = on_blocking_pool([&] { return detail::read_plain(*text, readers); });
                if (plain) {
                    inv.args.release();
                    return std::apply([&](auto&... v) { return body(inv, std::move(v)...); }, *plain);
                }
            }
        }
        return detail::read_then_run<0>(inv, readers, body);
    };
    return Command{name, mode, std::move(run), FromText ? ArgsText::Handed : ArgsText::Parsed};
}

}  // namespace vk
