#pragma once
// Text helpers shared by every module. Texts are UTF-8; "characters" are Unicode scalar values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/unicode.h"  // trim and to_lower, which every text user needs as well

namespace vk {

bool is_valid_utf8(std::string_view s);

// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view s);

std::size_t count_chars(std::string_view s);  // s must be valid UTF-8

// The first n characters of a text (the whole text when it is shorter).
std::string cut_chars(std::string_view s, std::size_t n);

// The last n characters of a text, in their order (the whole text when it is shorter).
std::string tail_chars(std::string_view s, std::size_t n);

// The text up to the first line feed, without it and without a carriage return before it.
std::string first_line(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// A text quoted as a debug print shows it: quotes, backslashes and control characters escaped
// with a backslash.
std::string debug_quoted(std::string_view s);

// A text fit for a file name: every character but an ASCII letter or digit becomes one "_" (a
// character of several bytes, and an invalid sequence, included).
std::string ascii_name_part(std::string_view s);

// A decimal number in the C grammar, the whole text and nothing else: an optional "-", digits with an
// optional ".", an optional exponent. It reads the same whatever the process locale; out of range it
// gives the rounded value (infinity or zero).
std::optional<double> read_decimal(std::string_view s);

// A number with `digits` digits after a "." (never the locale's decimal mark).
std::string fixed_decimal(double v, int digits);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace vk
