/*
 * Builds cues in one call and prints them in GoogleTest failure messages, which find PrintTo by
 * argument-dependent lookup in the namespace of Cue.
 */
#pragma once
// Helpers shared by the subtitle tests.
#include <optional>
#include <ostream>
#include <string>

#include "lib/text.h"
#include "subtitle/cue.h"

namespace vk {

inline Cue make_cue(std::int64_t start, std::int64_t end, std::string text,
                    std::optional<std::string> translation = std::nullopt,
                    std::optional<std::string> speaker = std::nullopt, std::uint32_t id = 0) {
    Cue c;
    c.id = id;
    c.start_ms = start;
    c.end_ms = end;
    c.text = std::move(text);
    c.translation = std::move(translation);
    c.speaker = std::move(speaker);
    return c;
}

// Readable failure output for cues.
inline void PrintTo(const Cue& c, std::ostream* os) {
    *os << "#" << c.id << " " << c.start_ms << "-" << c.end_ms << " " << debug_quoted(c.text);
    // An absent translation prints nothing, while an empty one still prints tr=, so the two can be
    // told apart.
    if (c.translation) *os << " tr=" << debug_quoted(*c.translation);
    if (c.speaker) *os << " sp=" << debug_quoted(*c.speaker);
}

}  // namespace vk
