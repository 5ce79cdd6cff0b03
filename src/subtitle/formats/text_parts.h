#pragma once
// Pieces of cue text and time that more than one subtitle format reads or writes.
#include <cstdint>
#include <string>
#include <string_view>

#include "subtitle/cue.h"

namespace vk {

inline bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A read cue text made final: "\N" and "\n" become line breaks, "\h" a hard space; then white space
// goes at both ends.
std::string finish_text(std::string s);

// The translation with white space removed at both ends; empty when there is none.
std::string_view trimmed_translation(const Cue& c);

// Appends the cue's text for a content mode (see `cue_text`); `ass` sets the bilingual source line
// smaller and grey with an override block.
void append_cue_text(std::string& out, const Cue& c, std::string_view mode, bool ass);

// Appends v in decimal, padded with zeros to at least `min_digits`.
void append_num(std::string& out, std::uint64_t v, int min_digits);

// How a format writes a clock time: the least number of hour digits, the character before the
// fraction and the fraction's digits (3 for milliseconds, 2 for centiseconds, cut, not rounded).
struct ClockStyle {
    int hour_digits;
    char fraction_separator;
    int fraction_digits;
};

// Appends a clock time "h:mm:ss" and its fraction; zero or less is written as 0.
void append_clock(std::string& out, std::int64_t t_ms, ClockStyle style);

}  // namespace vk
