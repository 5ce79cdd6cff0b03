/*
 * Holds the format table to what its users rely on: which formats can be imported, which can be
 * written, what a video's text stream is extracted to, and that written text reads back. A row
 * without a write function is read-only, and the tests tie that to its having no FFmpeg encoder.
 * The last test walks the table, so a new writable row is covered there by itself, while the
 * others list their formats by hand.
 */
#include <gtest/gtest.h>

#include <set>

#include "subtitle/formats.h"
#include "subtitle/parser.h"
#include "subtitle/writer.h"
#include "subtitle_test_util.h"

namespace vk {
namespace {

TEST(SubtitleFormats, ImportTakesEveryRowInTableOrder) {
    EXPECT_EQ(SUBTITLE_EXTENSIONS, (std::vector<std::string>{"srt", "ass", "ssa", "vtt"}));
    std::set<std::string_view> seen;
    for (const auto& f : SUBTITLE_FORMATS) {
        EXPECT_TRUE(seen.insert(f.extension).second) << "two rows for " << f.extension;
        EXPECT_EQ(to_lower(f.extension), f.extension);
        EXPECT_NE(f.read, nullptr) << f.extension;
        // A written format can also be saved from a video's stream, which FFmpeg writes.
        EXPECT_EQ(f.write != nullptr, !f.ffmpeg_encoder.empty()) << f.extension;
    }
}

TEST(SubtitleFormats, OnlySrtAssAndVttAreWrittenAndTheRefusalNamesThem) {
    struct Case {
        const char* extension;
        const char* encoder;  // null: not written
    };
    // The lookup is by exact extension, so neither SRT in capitals nor the encoder name webvtt
    // finds a row. The ssa row exists but has no writer, which gives null as well.
    const Case cases[] = {{"srt", "srt"}, {"ass", "ass"}, {"vtt", "webvtt"}, {"ssa", nullptr},
                          {"SRT", nullptr}, {"webvtt", nullptr}, {"", nullptr}};
    for (const auto& c : cases) {
        const SubtitleFormat* f = written_subtitle_format(c.extension);
        if (!c.encoder) {
            EXPECT_EQ(f, nullptr) << c.extension;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.extension;
        EXPECT_EQ(f->ffmpeg_encoder, c.encoder);
    }
    EXPECT_EQ(bad_export_target_message(), "내보내기 경로/형식이 올바르지 않습니다 (srt, ass, vtt).");
}

TEST(SubtitleFormats, AssStreamsAreExtractedAsAssAndEveryOtherTextStreamAsSrt) {
    struct Case {
        std::string_view codec;
        std::string_view extension;
    };
    const Case cases[] = {{"ass", "ass"},       {"ssa", "ass"},       {"subrip", "srt"}, {"srt", "srt"},
                          {"text", "srt"},      {"webvtt", "srt"},    {"mov_text", "srt"}, {"ASS", "srt"}};
    for (const auto& c : cases) {
        const SubtitleFormat& f = extraction_format(c.codec);
        EXPECT_EQ(f.extension, c.extension) << c.codec;
        // Extension and encoder can share one expected value because srt and ass are named alike
        // in both; vtt, with its encoder webvtt, would not fit this check.
        EXPECT_EQ(f.ffmpeg_encoder, c.extension) << c.codec;
    }
}

TEST(SubtitleFormats, EachWrittenFormatReadsItsOwnTextBack) {
    std::vector<Cue> cues = {make_cue(1000, 2500, "one"), make_cue(3000, 4000, "two\nlines", std::nullopt, "Kim")};
    for (const auto& f : SUBTITLE_FORMATS) {
        if (!f.write) continue;
        auto text = write_subtitles(cues, "source", f.extension);
        ASSERT_TRUE(text.ok()) << f.extension << ": " << text.error();
        auto back = parse_subtitles(*text, f.extension);
        ASSERT_TRUE(back.ok()) << f.extension << ": " << back.error();
        ASSERT_EQ(back->size(), cues.size()) << f.extension;
        // Speaker and id are left out on purpose: the second cue has a speaker, which SRT does not
        // give back, and the reader numbers the cues itself.
        for (std::size_t k = 0; k < cues.size(); ++k) {
            EXPECT_EQ((*back)[k].start_ms, cues[k].start_ms) << f.extension;
            EXPECT_EQ((*back)[k].end_ms, cues[k].end_ms) << f.extension;
            EXPECT_EQ((*back)[k].text, cues[k].text) << f.extension;
        }
    }
}

}  // namespace
}  // namespace vk
