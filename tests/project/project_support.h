#pragma once
// Records shared by the project tests.
#include <cmath>
#include <limits>
#include <string>

#include "project/project.h"

namespace vk::test {

// A record that exercises every field: Korean and Japanese text, escapes, absent values, unsorted
// cues with ids out of order, floats of every written form and one that is not finite.
inline Project golden_project() {
    Project p;
    p.schema_version = 1;
    p.name = "첫 화 \"초안\" \\ a/b";
    p.created_at_ms = 1700000000123;
    p.updated_at_ms = -5;
    VideoInfo v;
    v.path = "/media/비디오 1.mkv";
    v.file_name = "비디오 1.mkv";
    v.size_bytes = 18446744073709551615ull;
    v.duration_sec = 0.00001;
    v.format_name = "matroska,webm";
    StreamInfo s0;
    s0.index = 0;
    s0.kind = "video";
    s0.codec = "h264";
    s0.codec_long = "H.264 / AVC / MPEG-4 AVC";
    s0.width = 1920;
    s0.height = 1080;
    s0.fps = 30000.0 / 1001.0;
    s0.bit_rate = 4294967296ull;
    s0.is_default = true;
    StreamInfo s1;
    s1.index = 4;
    s1.kind = "subtitle";
    s1.codec = "subrip";
    s1.language = "jpn";
    s1.title = "日本語\t字幕";
    s1.fps = std::numeric_limits<double>::quiet_NaN();
    s1.is_forced = true;
    s1.text_based = true;
    StreamInfo s2;
    s2.index = 1;
    s2.kind = "audio";
    s2.codec = "aac";
    s2.codec_long = "";
    s2.language = "kor";
    s2.fps = 1e16;
    s2.channels = 2;
    s2.sample_rate = 48000;
    v.streams = {s0, s1, s2};
    p.video = v;
    p.source_language = "ja";
    p.cues = {
        Cue{3, 0, 1500, "안녕하세요\n\"세계\"", std::string("こんにちは"), std::nullopt},
        Cue{1, 5000, 3000, "ctl \x01 del \x7f slash / back \\ cr \r", std::nullopt, std::string("A")},
    };
    return p;
}

// The golden record as it reads back: a float that was not finite comes back absent.
inline Project golden_project_read_back() {
    Project p = golden_project();
    p.video->streams[1].fps.reset();
    return p;
}

// A plain record with `n` cues.
inline Project sample_project(std::string name, std::size_t n = 3) {
    Project p;
    p.name = std::move(name);
    p.created_at_ms = 1000;
    p.updated_at_ms = 2000;
    p.source_language = "ja";
    p.target_language = "ko";
    for (std::size_t i = 0; i < n; ++i) {
        auto k = static_cast<std::int64_t>(i);
        p.cues.push_back(Cue{static_cast<std::uint32_t>(i + 1), k * 1000, k * 1000 + 900,
                             "대사 " + std::to_string(i), std::string("台詞"), std::nullopt});
    }
    return p;
}

}  // namespace vk::test
