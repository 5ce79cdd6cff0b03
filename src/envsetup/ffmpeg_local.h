#pragma once
#include <filesystem>

namespace vk {

// exe_dir()/ffmpeg/bin: where the FFmpeg installer puts the two programs.
std::filesystem::path local_ffmpeg_dir();

// Both programs exist as files in that folder (ffmpeg tested first).
bool has_local_ffmpeg(const std::filesystem::path& folder);

}  // namespace vk
