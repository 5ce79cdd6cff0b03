#pragma once
// The subtitle file formats by extension: every one is read on import, the written ones are what
// export and saving a video's subtitle stream accept.
#include <array>
#include <string_view>

namespace vk {

struct SubtitleFormat {
    std::string_view extension;       // lower case
    std::string_view ffmpeg_encoder;  // FFmpeg's encoder for a written format; empty when not written
};

// In the order import lists them.
inline constexpr std::array<SubtitleFormat, 4> SUBTITLE_FORMATS = {{
    {"srt", "srt"},
    {"ass", "ass"},
    {"ssa", ""},
    {"vtt", "webvtt"},
}};

// The written format of a lower-case extension; none for the others.
inline const SubtitleFormat* written_subtitle_format(std::string_view extension) {
    for (const auto& f : SUBTITLE_FORMATS)
        if (f.extension == extension && !f.ffmpeg_encoder.empty()) return &f;
    return nullptr;
}

}  // namespace vk
