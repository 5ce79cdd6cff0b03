#pragma once
#include <string_view>
#include <vector>

#include "lib/dispatcher.h"
#include "platform/result.h"
#include "subtitle/cue.h"

namespace vk {

// The rows of the subtitle file commands: import and export.
std::vector<Command> subtitle_commands();

// Reads a subtitle file (srt, ass, ssa, vtt; UTF-8 or UTF-16 by byte-order mark) into sorted,
// numbered cues.
Result<std::vector<Cue>> import_subtitle_file(std::string_view path);

// Writes cues to an .srt, .vtt or .ass file (UTF-8, LF) in a content mode.
Status export_subtitle_file(std::string_view path, const std::vector<Cue>& cues, std::string_view mode);

}  // namespace vk
