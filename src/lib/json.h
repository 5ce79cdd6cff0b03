#pragma once
// JSON for the whole backend. nlohmann's value types hold the data: `Json` keeps object members
// sorted by key (values passed through from elsewhere), `OJson` keeps them in insertion order
// (records written in field order). Writing and strict reading are our own, so that number forms
// and reader messages are the same everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"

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

// Strict parser: whitespace is space, tab, LF and CR; nothing but white space may follow the value;
// at most 127 nested arrays and objects. Members of an object keep their order, and a key that
// appears twice is kept twice (readers of records decide what a duplicate means). Errors read like
// "EOF while parsing a value at line 1 column 0".
Result<OJson> parse_json_strict(std::string_view text);
// The same syntax and messages, with the members of every object in byte order of their keys and a
// key that appears twice keeping only its last value (the view a record reader takes of a file).
Result<OJson> parse_json_strict_sorted(std::string_view text);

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

}  // namespace vk
