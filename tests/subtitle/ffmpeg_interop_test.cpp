// Files converted by the system's own FFmpeg read back to the cues we wrote, and FFmpeg reads ours.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "subtitle/parser.h"
#include "subtitle/writer.h"
#include "subtitle_test_util.h"
#include "support/test_support.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using Sp = std::optional<std::string>;

const char* kFfmpeg = "/usr/bin/ffmpeg";

platform::Output ffmpeg(std::vector<std::string> args) {
    platform::SpawnOptions o;
    o.argv = {kFfmpeg, "-nostdin", "-hide_banner", "-y"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto r = platform::run_capture(o);
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r) return {};
    EXPECT_TRUE(r->status.success()) << r->err;
    return std::move(*r);
}

std::vector<Cue> read_back(const fs::path& p, const char* format) {
    auto r = parse_subtitles(test::read_file(p), format);
    EXPECT_TRUE(r.ok()) << r.error();
    return r ? *r : std::vector<Cue>{};
}

void write(const fs::path& p, const std::vector<Cue>& cues, const char* mode, const char* format) {
    auto text = write_subtitles(cues, mode, format);
    ASSERT_TRUE(text.ok()) << text.error();
    test::write_file(p, *text);
}

// Times on whole centiseconds, as ASS holds them.
std::vector<Cue> japanese_cues() {
    return {
        make_cue(1230, 2500, "日本語の字幕、テスト\n二行目, comma", std::nullopt, std::nullopt, 1),
        make_cue(3000, 4560, "記号 > と } と -- も", std::nullopt, std::nullopt, 2),
        make_cue(3723450, 3725990, "最後の字幕です 😀", std::nullopt, std::nullopt, 3),
    };
}

TEST(FfmpegInterop, SrtToAssToVttReadsBackTheSameCues) {
    auto dir = test::make_temp_dir();
    auto cues = japanese_cues();
    write(dir / "a.srt", cues, "source", "srt");
    ffmpeg({"-loglevel", "error", "-i", (dir / "a.srt").string(), (dir / "b.ass").string()});
    ffmpeg({"-loglevel", "error", "-i", (dir / "b.ass").string(), (dir / "c.vtt").string()});
    EXPECT_EQ(read_back(dir / "a.srt", "srt"), cues);
    EXPECT_EQ(read_back(dir / "b.ass", "ass"), cues);
    EXPECT_EQ(read_back(dir / "c.vtt", "vtt"), cues);
    fs::remove_all(dir);
}

TEST(FfmpegInterop, FfmpegReadsOurAssWithAwkwardSpeakers) {
    auto dir = test::make_temp_dir();
    std::vector<Cue> cues{
        make_cue(1230, 2500, "こんにちは, 世界", "안녕, 세상", "Kim, Lee"),
        make_cue(3000, 4560, "二行\n目", std::nullopt, "A\nB"),
    };
    write(dir / "ours.ass", cues, "bilingual", "ass");
    ffmpeg({"-loglevel", "error", "-i", (dir / "ours.ass").string(), (dir / "back.srt").string()});
    std::vector<Cue> want{make_cue(1230, 2500, "안녕, 세상\nこんにちは, 世界", std::nullopt, std::nullopt, 1),
                          make_cue(3000, 4560, "二行\n目", std::nullopt, std::nullopt, 2)};
    EXPECT_EQ(read_back(dir / "back.srt", "srt"), want);
    // And our own reader sees the same text and the speakers with their stand-in characters.
    want[0].speaker = "Kim， Lee";
    want[1].speaker = "A B";
    EXPECT_EQ(read_back(dir / "ours.ass", "ass"), want);
    fs::remove_all(dir);
}

// The header names a Windows font; rendering on this machine falls back to an installed CJK font
// instead of drawing missing glyphs.
TEST(FfmpegInterop, RenderingFallsBackToACjkFont) {
    auto dir = test::make_temp_dir();
    write(dir / "cjk.ass", {make_cue(0, 2000, "日本語と한국어", std::nullopt, std::nullopt, 1)}, "source", "ass");
    auto out = ffmpeg({"-loglevel", "verbose", "-f", "lavfi", "-i", "color=black:s=320x180:d=1", "-vf",
                       "subtitles=" + (dir / "cjk.ass").string(), "-frames:v", "1", "-f", "null", "-"});
    bool cjk = false;
    for (std::size_t at = out.err.find("fontselect: (Malgun Gothic"); at != std::string::npos;
         at = out.err.find("fontselect: (Malgun Gothic", at + 1)) {
        std::string line = out.err.substr(at, out.err.find('\n', at) - at);
        if (line.find("CJK") != std::string::npos) cjk = true;
    }
    EXPECT_TRUE(cjk) << out.err;
    EXPECT_EQ(out.err.find("not found in font for"), std::string::npos) << out.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vk
