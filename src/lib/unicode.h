#pragma once
// Unicode character facts from ICU: code-point iteration over UTF-8, the White_Space and
// Alphabetic properties, the number categories, trimming and per-character lower-casing.
// Never isspace/tolower: they follow the C locale and miss most of Unicode.
#include <cstddef>
#include <string>
#include <string_view>

namespace vk {

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// Decodes the code point starting at s[i] and moves i past it. An invalid sequence yields
// U+FFFD and moves past its maximal invalid prefix (at least one byte). i must be < s.size().
char32_t next_code_point(std::string_view s, std::size_t& i);

// Every code point of a UTF-8 text, invalid sequences as U+FFFD.
std::u32string code_points(std::string_view s);

// The UTF-8 form of a list of code points.
std::string utf8_of(std::u32string_view cps);

bool is_white_space(char32_t c);  // the White_Space property
bool is_alphabetic(char32_t c);   // the Alphabetic property
bool is_number(char32_t c);       // general category Nd, Nl or No
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_number(c); }

// The full lower-case mapping of one code point, appended: the default mapping with the
// unconditional multi-character ones (U+0130 gives "i" and U+0307), no language or context rule,
// so a capital sigma always gives U+03C3 even at the end of a word.
void append_lower(std::u32string& out, char32_t c);
void append_lower_utf8(std::string& out, char32_t c);

// Lower-cases a text one code point at a time (see append_lower); invalid bytes are copied.
std::string to_lower(std::string_view s);

// Remove White_Space at the start, the end or both ends; nothing else (U+200B stays).
// Trimming stops at an invalid UTF-8 sequence.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

}  // namespace vk
