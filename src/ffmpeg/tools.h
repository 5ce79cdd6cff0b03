#pragma once
// Locating and running FFmpeg and ffprobe.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/process.h"

namespace vk {

// "ffmpeg" or "ffprobe": the setting when present and not empty, else the local copies beside the
// executable (ffmpeg/bin, ffmpeg, the executable's folder), else the bare name for the program search.
std::filesystem::path resolve_tool(std::string_view tool, const std::optional<std::string>& path_setting);

// Runs a program to completion and answers its exit code and both outputs whole.
// Error: "{program} 실행 실패: {system text}".
Result<platform::Output> run_hidden(const std::filesystem::path& program, const std::vector<std::string>& args);

// Whether a program of that bare name is found through the system's program search.
bool found_on_search_path(std::string_view program);

}  // namespace vk
