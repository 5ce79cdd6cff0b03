#pragma once
// JSON for the whole backend. nlohmann's value types hold the data: `Json` keeps object members
// sorted by key (values passed through from elsewhere), `OJson` keeps them in insertion order
// (records written in field order). Writing and strict reading are our own, so that number forms
// and reader messages are the same everywhere.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "platform/system.h"

namespace vk {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Shortest round-trip form of a finite double: 50.0, 0.00001, 1.5e-7, 1e+16.
std::string format_f64(double v);

// Compact text (no white space). Non-finite floats are written as null.
std::string to_json_text(const Json& v);
std::string to_json_text(const OJson& v);
// Pretty text: two spaces per level, "key": value, no line break after the last brace.
std::string to_pretty_json_text(const Json& v);
std::string to_pretty_json_text(const OJson& v);

// A JSON string literal for a text.
std::string json_quote(std::string_view s);
// The same literal added to the end of `out`.
void append_json_quoted(std::string& out, std::string_view s);

// Where the run of bytes from `from` on ends that a JSON string holds as they are: the first
// quotation mark, backslash or control character (below U+0020) at or after `from`, or the end.
std::size_t json_plain_run_end(std::string_view s, std::size_t from);

// For writers that lay out indented JSON by hand in the same form as to_pretty_json_text: the
// indentation of `level` (two spaces each), and a text that may be absent (null).
inline void append_json_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }
inline void append_json_opt_text(std::string& out, const std::optional<std::string>& s) {
    if (s) append_json_quoted(out, *s);
    else out += "null";
}

// Strict parser: whitespace is space, tab, LF and CR; nothing but white space may follow the value;
// at most 127 nested arrays and objects. Members of an object keep their order, and a key that
// appears twice is kept twice (readers of records decide what a duplicate means). Errors read like
// "EOF while parsing a value at line 1 column 0".
Result<OJson> parse_json_strict(std::string_view text);
// The same syntax and messages, with the members of every object in byte order of their keys and a
// key that appears twice keeping only its last value (the view a record reader takes of a file).
Result<OJson> parse_json_strict_sorted(std::string_view text);

// Reads JSON text one piece at a time, with the strict parser's syntax and messages, for readers
// that report where in the text a record broke: every error ends in " at line L column C".
class JsonCursor {
public:
    explicit JsonCursor(std::string_view text);
    ~JsonCursor();
    JsonCursor(const JsonCursor&) = delete;
    JsonCursor& operator=(const JsonCursor&) = delete;

    // The first byte of the next value after white space ('\0' at the end); nothing is consumed.
    char peek_value();
    // One whole value of any shape (members in text order, a repeated key kept twice).
    Status value(OJson& out);
    // The next value, which peek_value() showed to be a string, read straight into `out`.
    Status string(std::string& out);
    Status begin_object();
    Status begin_array();
    // The next member's key, up to and including its colon; false once the object has closed.
    Result<bool> next_key(std::string& key);
    // Moves to the next element; false once the array has closed.
    Result<bool> next_element();
    // Nothing but white space may follow.
    Status finish();
    // The text not read yet.
    std::string_view rest() const;
    // The message with the current position.
    Error fail(std::string_view msg);

private:
    struct Impl;
    Status open(char bracket);
    Result<bool> next(char close, std::string_view eof_msg, std::string_view sep_msg);
    std::unique_ptr<Impl> impl_;
};

// How a value is named in a reader's type message: "integer `5`", "floating point `2.5`",
// "string \"x\"", "boolean `true`", "null", "sequence", "map".
template <class J>
std::string describe_json_value(const J& v);

std::string invalid_type(const std::string& found, std::string_view expected);
std::string invalid_value(const std::string& found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);

// Typed readers for one value, with the reader's messages.
template <class J>
Result<std::string> read_json_string(const J& v);
template <class J>
Result<std::uint32_t> read_json_u32(const J& v);
template <class J>
Result<std::uint64_t> read_json_u64(const J& v);
template <class J>
Result<std::int64_t> read_json_i64(const J& v);
template <class J>
Result<bool> read_json_bool(const J& v);
template <class J>
Result<double> read_json_f64(const J& v);
// A string or null (null gives none).
template <class J>
Result<std::optional<std::string>> read_json_opt_string(const J& v);

// Stores a reader's value in a record field, or passes its error on.
template <class T, class U>
Status assign_read(Result<T> r, U& dst) {
    if (!r) return std::move(r).take_error();
    dst = std::move(*r);
    return {};
}

// How a record is read from JSON: its name ("struct {name}" in messages), its field names in order,
// which fields an object must carry, and which trailing elements an array may leave out (they keep
// their defaults).
template <std::size_t N>
struct RecordShape {
    std::string_view name;
    std::array<std::string_view, N> fields;
    std::array<bool, N> required{};
    std::array<bool, N> array_default{};
    bool accepts_array = true;
};

// Reads a record from an object (by key; other keys skipped; a field given twice fails; the first
// missing required field fails after the last member) or from an array in field order (exactly as
// many elements as fields, trailing defaults aside). read_field(record, index, value) reads one field.
template <class T, std::size_t N, class J, class ReadField>
Result<T> read_record(const J& v, const RecordShape<N>& shape, ReadField&& read_field, T rec = T{}) {
    if (v.is_object()) {
        std::array<bool, N> seen{};
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < N; ++i) {
                if (it.key() != shape.fields[i]) continue;
                if (seen[i]) return err(duplicate_field(shape.fields[i]));
                seen[i] = true;
                if (auto st = read_field(rec, i, it.value()); !st) return std::move(st).take_error();
            }
        }
        for (std::size_t i = 0; i < N; ++i)
            if (shape.required[i] && !seen[i]) return err(missing_field(shape.fields[i]));
        return rec;
    }
    std::string expected = "struct " + std::string(shape.name);
    if (v.is_array() && shape.accepts_array) {
        for (std::size_t i = 0; i < N; ++i) {
            if (i < v.size()) {
                if (auto st = read_field(rec, i, v[i]); !st) return std::move(st).take_error();
            } else if (!shape.array_default[i]) {
                return err("invalid length " + std::to_string(i) + ", expected " + expected + " with " +
                           std::to_string(N) + " elements");
            }
        }
        if (v.size() > N)
            return err("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        return rec;
    }
    return err(invalid_type(describe_json_value(v), expected));
}

// read_record over JSON text: keys in text order, a field given twice fails when its second key is
// met, a missing field is reported just behind the closing brace, an array longer than the record
// fails with "trailing characters" at its first surplus element. read_field(record, index, cursor)
// reads one field's value from the cursor; every error carries its position.
template <class T, std::size_t N, class ReadField>
Result<T> read_record_text(JsonCursor& in, const RecordShape<N>& shape, ReadField&& read_field, T rec = T{}) {
    char c = in.peek_value();
    if (c == '{') {
        if (auto st = in.begin_object(); !st) return std::move(st).take_error();
        std::array<bool, N> seen{};
        std::string key;
        for (;;) {
            auto more = in.next_key(key);
            if (!more) return std::move(more).take_error();
            if (!*more) break;
            std::size_t i = 0;
            while (i < N && key != shape.fields[i]) ++i;
            if (i == N) {
                OJson skipped;
                if (auto st = in.value(skipped); !st) return std::move(st).take_error();
                continue;
            }
            if (seen[i]) return in.fail(duplicate_field(shape.fields[i]));
            seen[i] = true;
            if (auto st = read_field(rec, i, in); !st) return std::move(st).take_error();
        }
        for (std::size_t i = 0; i < N; ++i)
            if (shape.required[i] && !seen[i]) return in.fail(missing_field(shape.fields[i]));
        return rec;
    }
    if (c == '[' && shape.accepts_array) {
        if (auto st = in.begin_array(); !st) return std::move(st).take_error();
        for (std::size_t i = 0; i < N; ++i) {
            auto more = in.next_element();
            if (!more) return std::move(more).take_error();
            if (!*more) {
                for (std::size_t j = i; j < N; ++j)
                    if (!shape.array_default[j])
                        return in.fail("invalid length " + std::to_string(j) + ", expected struct " +
                                       std::string(shape.name) + " with " + std::to_string(N) + " elements");
                return rec;
            }
            if (auto st = read_field(rec, i, in); !st) return std::move(st).take_error();
        }
        auto more = in.next_element();
        if (!more) return std::move(more).take_error();
        if (*more) return in.fail("trailing characters");
        return rec;
    }
    OJson v;
    if (auto st = in.value(v); !st) return std::move(st).take_error();
    return in.fail(invalid_type(describe_json_value(v), "struct " + std::string(shape.name)));
}

// Reads the next value from the cursor with a reader of JSON values (read(value) -> Status); the
// reader's message gains the position just behind the value.
template <class Read>
Status read_text_value(JsonCursor& in, Read&& read) {
    OJson v;
    if (auto st = in.value(v); !st) return st;
    if (auto st = read(v); !st) return in.fail(st.error());
    return {};
}

// A text field read from the cursor as read_json_string (or read_json_opt_string) reads it, without a
// JSON value in between when the text stands there.
Status read_text_string(JsonCursor& in, std::string& out);
Status read_text_opt_string(JsonCursor& in, std::optional<std::string>& out);

// A JSON array read element by element from the cursor (read_elem(cursor) -> Result<E>); `room` is
// how many elements to make room for at once.
template <class E, class ReadElem>
Result<std::vector<E>> read_list_text(JsonCursor& in, ReadElem&& read_elem, std::size_t room = 0) {
    if (in.peek_value() != '[') {
        OJson v;
        if (auto st = in.value(v); !st) return std::move(st).take_error();
        return in.fail(invalid_type(describe_json_value(v), "a sequence"));
    }
    if (auto st = in.begin_array(); !st) return std::move(st).take_error();
    std::vector<E> out;
    platform::reserve_large(out, room);
    for (;;) {
        auto more = in.next_element();
        if (!more) return std::move(more).take_error();
        if (!*more) return out;
        auto e = read_elem(in);
        if (!e) return std::move(e).take_error();
        out.push_back(std::move(*e));
    }
}

}  // namespace vk
