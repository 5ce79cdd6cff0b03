#pragma once
// Scoring of an engine's cues against the user's reference cues: the two texts that are compared,
// their normalisation, character and word error rates and timestamp errors. Pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/cue.h"

namespace vk {

// Every cue's text trimmed, joined with one space; an empty cue still leaves its separator.
std::string join_cue_texts(const std::vector<Cue>& cues);

// One cue text with the parenthesised parts removed: "(" and "（" open, ")" and "）" close, one
// depth for both forms, brackets dropped, an unmatched closing bracket ignored.
std::string strip_annotations(std::string_view text);

// Each cue's text (annotations removed when asked), trimmed; empty ones left out.
std::vector<std::string> reference_cue_texts(const std::vector<Cue>& cues, bool strip);
// Those texts joined with one space.
std::string reference_text(const std::vector<Cue>& cues, bool strip);

// Letters (Alphabetic) and digits (Nd, Nl, No) only, each lower-cased by its full mapping.
std::u32string normalize_chars(std::string_view text);
// Pieces between white space, each normalised, empty ones left out.
std::vector<std::string> word_tokens(std::string_view text);

// Levenshtein distance (insert, delete and substitute each cost 1). Bit-parallel: time grows with
// len(a) * len(b) / 64, memory with len(a) times the number of distinct items of a.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);
// Over words, equal when their texts are equal byte for byte.
std::size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Distance over the normalised reference length; none when the normalised reference is empty.
std::optional<double> char_error_rate(std::string_view reference, std::string_view hypothesis);
std::optional<double> word_error_rate(std::string_view reference, std::string_view hypothesis);

struct TimestampErrors {
    double start_mae_ms = 0;
    double end_mae_ms = 0;
    std::uint64_t matched = 0;
};

// Each reference cue against the hypothesis cue that overlaps it longest (a later one wins a tie;
// touching is no overlap); means of the absolute start and end differences over the matched ones.
// None when nothing matched. Any 64-bit times are accepted: the arithmetic cannot overflow.
std::optional<TimestampErrors> timestamp_errors(const std::vector<Cue>& reference, const std::vector<Cue>& hypothesis);

}  // namespace vk
