#pragma once
// The project record: the saved editing state of one piece of work, its two JSON forms and its
// reader. The backend stores what the page sent and answers what the file holds: it sets no time
// stamp or version and never sorts or renumbers cues.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "platform/result.h"
#include "subtitle/cue.h"
#include "video/probe.h"

namespace vk {

// The only layout version that project files are read with.
inline constexpr std::uint32_t PROJECT_SCHEMA_VERSION = 1;

struct Project {
    std::uint32_t schema_version = PROJECT_SCHEMA_VERSION;
    std::string name;
    std::int64_t created_at_ms = 0;  // as the page set them
    std::int64_t updated_at_ms = 0;
    std::optional<VideoInfo> video;
    std::optional<std::string> source_language;
    std::optional<std::string> target_language;
    std::vector<Cue> cues;  // in stored order

    bool operator==(const Project&) const = default;
};

// The project file's text: two spaces per level, one member per line, every key written (absent
// values as null), no line feed after the final brace.
std::string project_to_pretty_json(const Project& p);

// The compact text that commands answer with.
std::string project_to_json(const Project& p);

// Reads a project from a JSON value whose objects have unique keys in byte order (a command's
// arguments, or a file parsed by parse_json_strict_sorted): the object form,
// or the array form of 4 to 8 fields. Unknown keys are skipped without looking at their values;
// required fields are reported after every present key was read. Errors are the reader's messages
// ("missing field `name`", "invalid type: null, expected a string", "invalid length 3, expected
// struct Project with 8 elements", ...). The schema version is read, not compared.
template <class J>
Result<Project> project_from_json(const J& v);

// The same record read from JSON text (keys in text order, a key given twice refused, messages with
// the position); a command's argument read straight from the call's text.
Result<Project> project_from_text(JsonCursor& in);

}  // namespace vk
