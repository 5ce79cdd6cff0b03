#pragma once
// A file the web view can play: the video itself, or an H.264/AAC MP4 proxy of at most 540 lines made
// once in tmp.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/events.h"
#include "lib/jobs.h"
#include "platform/result.h"

namespace vk {

struct PreviewResult {
    std::string path;
    bool proxy = false;
};

std::string preview_result_json(const PreviewResult& r);

extern const std::vector<std::string> PLAYABLE_EXTENSIONS;
extern const std::vector<std::string> PLAYABLE_VIDEO_CODECS;
extern const std::vector<std::string> PLAYABLE_AUDIO_CODECS;

// The proxy's FFmpeg arguments (after the fixed progress options), from the input's arguments
// (local_input_args) up to the output.
std::vector<std::string> preview_args(std::vector<std::string> input);

// While FFmpeg runs, the job id is registered with its process id; a failed run whose key was
// removed meanwhile is "취소되었습니다.". One preparation runs at a time in the process.
Result<PreviewResult> make_preview(const ProgressSink& sink, Jobs& jobs, std::string_view job_id,
                                   std::string_view video_path);

}  // namespace vk
