#pragma once
// The recognition input: one audio stream of a video as 16 kHz mono 16-bit PCM WAV, cached in tmp.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/events.h"
#include "platform/result.h"

namespace vk {

struct Settings;

// "audio_{key:016x}.wav" in data/tmp for a validated video and an audio ordinal (0-based among the
// audio streams). The video is probed first, so that a file that the probe refuses is never read
// (probe_media's errors). A finished file of that name is used again without running FFmpeg; otherwise
// "asr-progress" "오디오 추출 중" is reported and FFmpeg writes a part file of its own that is renamed
// into place. A file used again is marked as used now. One extraction runs at a time in the process.
Result<std::filesystem::path> extract_audio(const ProgressSink& sink, std::string_view job_id,
                                            const std::filesystem::path& video, std::uint32_t audio_ordinal,
                                            const Settings& settings);

// FFmpeg's arguments for one extraction, around the input's arguments (local_input_args).
std::vector<std::string> audio_extract_args(const std::vector<std::string>& input, std::uint32_t audio_ordinal,
                                            const std::filesystem::path& out);

}  // namespace vk
