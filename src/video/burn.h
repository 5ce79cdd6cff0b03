#pragma once
// Burning subtitles into a video: the cues rendered as ASS and drawn into the picture by FFmpeg,
// written to a new MP4 or MKV through a part file of its own beside it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/events.h"
#include "lib/jobs.h"
#include "platform/result.h"
#include "subtitle/cue.h"

namespace vk {

// Whether two path texts name the same path by their components: "/" and "\" alike, empty and "."
// components ignored, every other name compared exactly (".." is not resolved, links not followed).
bool same_path_text(std::string_view a, std::string_view b);

// FFmpeg's arguments for one burn (after the fixed progress options), from the input's arguments
// (local_input_args) up to the output.
std::vector<std::string> burn_args(std::vector<std::string> input, std::string_view ass_file_name,
                                   std::string_view container);

// While FFmpeg runs, the job id is registered with its process id; a failed run whose key was
// removed meanwhile is "취소되었습니다.". The output is replaced only after a successful run. One burn
// at a time writes a given output, however its folder is reached.
Status burn_subtitles(const ProgressSink& sink, Jobs& jobs, std::string_view job_id, std::string_view video_path,
                      const std::vector<Cue>& cues, std::string_view mode, std::string_view output);

}  // namespace vk
