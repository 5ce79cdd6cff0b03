#pragma once
// One timed subtitle line, as every part of the system exchanges it, and the one ordering of cue
// lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "platform/result.h"

namespace vk {

struct Cue {
    std::uint32_t id = 0;                     // position in its list, counted from 1
    std::int64_t start_ms = 0;                // milliseconds from the start of the media
    std::int64_t end_ms = 0;
    std::string text;                         // the spoken or source text
    std::optional<std::string> translation;   // none until a translation is made
    std::optional<std::string> speaker;       // the engine's speaker label, if any

    bool operator==(const Cue&) const = default;
};

// Reads one cue from a JSON object (or a sequence of the six fields). Times must be JSON integers:
// 1500.0 and 15e2 are refused. Other keys are ignored; `translation` and `speaker` may be missing or
// null. Errors are the JSON reader's messages ("missing field `id`", "invalid type: …, expected i64").
template <class J>
Result<Cue> cue_from_value(const J& v);

// Reads a cue list: a JSON array of cues ("invalid type: …, expected a sequence" otherwise).
template <class J>
Result<std::vector<Cue>> cues_from_value(const J& v);

// The JSON form: the six keys in field order, absent texts as null, never left out.
OJson cue_value(const Cue& c);
OJson cues_value(const std::vector<Cue>& cues);
// Compact JSON text of a cue list.
std::string cues_to_json(const std::vector<Cue>& cues);
// Writes a cue list as an indented array into `out` (the six keys, two spaces per level), continuing
// at `level` (the nesting level of the line that holds the list's key). Files that keep cue lists
// write them through this.
void cues_to_pretty_json(std::string& out, const std::vector<Cue>& cues, int level);

// Stable sort by start time, then end time (signed comparison); nothing else takes part.
void sort_cues(std::vector<Cue>& cues);

// Gives the cue at position k the id k + 1.
void number_cues(std::vector<Cue>& cues);

// sort_cues followed by number_cues: what every list the system builds goes through.
void sort_and_number_cues(std::vector<Cue>& cues);

}  // namespace vk
