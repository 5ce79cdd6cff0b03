#pragma once
// ffprobe's description of a media file, condensed into VideoInfo and StreamInfo.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "platform/result.h"

namespace vk {

struct Settings;

struct StreamInfo {
    std::uint32_t index = 0;
    std::string kind;  // "video", "audio" or "subtitle"
    std::string codec;
    std::optional<std::string> codec_long;
    std::optional<std::string> language;
    std::optional<std::string> title;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<double> fps;
    std::optional<std::uint32_t> channels;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint64_t> bit_rate;
    bool is_default = false;
    bool is_forced = false;
    bool text_based = false;

    bool operator==(const StreamInfo&) const = default;
};

struct VideoInfo {
    std::string path;
    std::string file_name;
    std::uint64_t size_bytes = 0;
    std::optional<double> duration_sec;
    std::optional<std::string> format_name;
    std::optional<std::uint64_t> bit_rate;
    std::vector<StreamInfo> streams;

    bool operator==(const VideoInfo&) const = default;
};

// Subtitle codecs that are text, not pictures.
extern const std::vector<std::string> TEXT_SUBTITLE_CODECS;

// The records as JSON values in field order (every key present, absent values null).
OJson stream_info_value(const StreamInfo& s);
OJson video_info_value(const VideoInfo& v);
// The compact JSON text of a VideoInfo.
std::string video_info_json(const VideoInfo& v);

// Reads a stored VideoInfo (optional fields may be missing or null; the others are required).
template <class J>
Result<VideoInfo> video_info_from_value(const J& v);
template <class J>
Result<StreamInfo> stream_info_from_value(const J& v);

// The answer for a file that FFmpeg reads as a playlist or script of other files.
extern const std::string REFERS_TO_OTHER_FILES_TEXT;

// Runs ffprobe on a validated path, reading it as a local file only and with none of the demuxers
// that read other files, and condenses its answer. Errors: the start failure of run_hidden,
// REFERS_TO_OTHER_FILES_TEXT, "ffprobe 오류: {stderr}" and "ffprobe 출력 파싱 실패: {reader message}".
Result<VideoInfo> probe_media(const std::filesystem::path& path, const Settings& settings);

// The largest frame that preview proxies and burn-in decode, in pixels: twice the area of 8K UHD.
inline constexpr std::uint64_t MAX_FRAME_PIXELS = 8192ull * 8192ull;

// Refuses a video whose first video stream has a frame larger than MAX_FRAME_PIXELS:
// "영상 해상도({w}×{h})가 너무 큽니다. 한 프레임이 8192×8192 화소 이하인 영상만 지원합니다.".
Status check_frame_size(const VideoInfo& info);

// Condenses ffprobe's JSON document (the part of probe_media after the run).
VideoInfo video_info_from_probe(const OJson& doc, const std::filesystem::path& path);

// Readers of single members of ffprobe's objects (absent for a missing member or a non-object).
std::optional<std::uint32_t> probe_number(const OJson& obj, std::string_view key);
std::optional<std::uint64_t> probe_bit_rate(const OJson& obj);
bool probe_flag(const OJson& obj, std::string_view key);
std::optional<std::string> probe_tag(const OJson& tags, std::string_view key);
// avg_frame_rate "num/den" with both parts above zero.
std::optional<double> probe_frame_rate(const OJson& obj);

// The last path component as text; empty when there is none.
std::string path_file_name(const std::filesystem::path& p);

}  // namespace vk
