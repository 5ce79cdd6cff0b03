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

// FFmpeg reads what we write with NUL in the texts, and in WebVTT with "&", "<" and ">": every cue,
// the same text (NUL as U+FFFD). (SRT has no way to write "<3 you >" that is not a tag to FFmpeg.)
TEST(FfmpegInterop, FfmpegReadsOurTextsWithReservedCharactersAndNul) {
    auto dir = test::make_temp_dir();
    for (const char* format : {"srt", "vtt"}) {
        std::string reserved = format == std::string_view("vtt") ? "AT&amp;T & I <3 you > x" : "AT&amp;T & 2 > 1";
        std::vector<Cue> cues{
            make_cue(1000, 2000, reserved, std::nullopt, std::nullopt, 1),
            make_cue(3000, 4000, std::string("nul\0here", 8), std::nullopt, std::nullopt, 2),
            make_cue(5000, 6000, "last", std::nullopt, std::nullopt, 3),
        };
        fs::path ours = dir / (std::string("ours.") + format), back = dir / (std::string(format) + "-back.srt");
        write(ours, cues, "source", format);
        ffmpeg({"-loglevel", "error", "-i", ours.string(), back.string()});
        cues[1].text = "nul\uFFFDhere";
        EXPECT_EQ(read_back(back, "srt"), cues) << format;
    }
    fs::remove_all(dir);
}

// Files of other writers that FFmpeg reads: an SRT cue with empty lines between its lines, WebVTT
// settings straight after the end time. We read them as FFmpeg does (compared through its SRT output).
TEST(FfmpegInterop, WeReadOtherWritersFilesAsFfmpegDoes) {
    auto dir = test::make_temp_dir();
    struct Case {
        const char* name;
        std::string text;
        std::size_t cues;
    } cases[] = {
        {"gaps.srt",
         "1\n00:00:01,000 --> 00:00:03,000\nUna vez que la gente se entere\n\nde que ustedes están aquí,\n\n"
         "2\n00:00:03,500 --> 00:00:05,000\nnext\n\n3\n\n00:00:06,000 --> 00:00:07,000\nlast\n\nline\n",
         3},
        {"glued.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000line:40% size:40%\nA\n\n00:02.000 --> 00:03.000\nB\n", 2},
    };
    for (const auto& c : cases) {
        fs::path file = dir / c.name, back = dir / (std::string(c.name) + ".srt");
        test::write_file(file, c.text);
        ffmpeg({"-loglevel", "error", "-i", file.string(), back.string()});
        auto theirs = read_back(back, "srt");
        EXPECT_EQ(theirs.size(), c.cues) << c.name;
        EXPECT_EQ(read_back(file, fs::path(c.name).extension() == ".srt" ? "srt" : "vtt"), theirs) << c.name;
    }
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
