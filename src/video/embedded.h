#pragma once
// Text subtitle streams inside a video: read into cues, or saved as an SRT, ASS or WebVTT file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "subtitle/cue.h"

namespace vk {

struct Settings;

// The most that FFmpeg may put out while it extracts one stream: far above any real subtitle track.
inline constexpr std::size_t MAX_EXTRACTED_SUBTITLE_BYTES = std::size_t{128} << 20;

// FFmpeg converts stream "0:{index}" to `format` ("srt" or "ass") on its standard output; the text is
// decoded by byte-order mark. Errors: "ffmpeg 자막 추출 실패: {stderr}"; FFmpeg stopped once its
// output passed MAX_EXTRACTED_SUBTITLE_BYTES: "추출된 자막이 너무 큽니다: 128 MB를 넘었습니다.".
Result<std::string> extract_stream(const std::filesystem::path& video, std::uint32_t stream_index,
                                   std::string_view format, const Settings& settings);

// FFmpeg writes stream "0:{index}" with `encoder` into a part file of its own beside `out`
// (create_part_file), which replaces `out` only when FFmpeg succeeded and reported no failed write;
// otherwise it is removed and `out` stays as it was. Errors: "파일 저장 실패 ({out}): {system text}"
// when the part file cannot be made, "ffmpeg 자막 내보내기 실패: {stderr}", or commit_file's text
// when the finished file cannot be flushed or moved into place.
Status dump_stream(const std::filesystem::path& video, std::uint32_t stream_index, std::string_view encoder,
                   const std::filesystem::path& out, const Settings& settings);

// The work of extract_subtitle: the stream's cues, sorted and numbered.
Result<std::vector<Cue>> extract_subtitle_cues(std::string_view video_path, std::uint32_t stream_index);

// The work of dump_subtitle.
Status dump_subtitle_file(std::string_view video_path, std::uint32_t stream_index, std::string_view out_path);

}  // namespace vk
