/*
 * Checks the exact text that write_subtitles produces for SRT, VTT and ASS in the source,
 * translation and bilingual modes. Cues from make_cue go through the writer, and the returned
 * string is compared whole or searched for a fragment. Two tests also feed the output to
 * parse_subtitles and compare what comes back. cue_text and ass_speaker_field are called directly
 * for their own edge cases, and expected ASS output builds on ASS_HEADER, which has a test of its
 * own.
 */
#include <gtest/gtest.h>

#include "subtitle/parser.h"
#include "subtitle/writer.h"
#include "subtitle_test_util.h"

namespace vk {
namespace {

struct WriteCase {
    const char* format;
    const char* mode;
    std::string want;
};

// Covers a complete cue, one without a translation, one with a blank source and a negative start,
// and one past 99 hours with a blank translation. Source mode skips the third cue; translation
// mode skips the second and fourth.
std::vector<Cue> sample_cues() {
    return {
        make_cue(1000, 2500, "こんにちは", "안녕하세요", "A"),
        make_cue(3723456, 3725999, "two\nlines"),
        make_cue(-500, 100, "  ", " 번역 ", "Kim, Lee"),
        make_cue(360000000, 360000999, "last", "  ", "  "),
    };
}

// SRT numbers count the blocks written, not the input positions: with the third cue skipped, the
// fourth is block 3 in source mode. A start of -500 is written as zero. ASS times are cut to
// hundredths, not rounded, so 3723456 ms gives 1:02:03.45 and 3725999 ms gives 1:02:05.99.
// Bilingual text puts the trimmed translation first but keeps the blank source of the third cue.
TEST(SubtitleWriter, ByteExactForEveryFormatAndMode) {
    const std::string hdr(ASS_HEADER);
    const WriteCase cases[] = {
        {"srt", "source",
         "1\n00:00:01,000 --> 00:00:02,500\nこんにちは\n\n"
         "2\n01:02:03,456 --> 01:02:05,999\ntwo\nlines\n\n"
         "3\n100:00:00,000 --> 100:00:00,999\nlast\n\n"},
        {"srt", "translation",
         "1\n00:00:01,000 --> 00:00:02,500\n안녕하세요\n\n"
         "2\n00:00:00,000 --> 00:00:00,100\n번역\n\n"},
        {"srt", "bilingual",
         "1\n00:00:01,000 --> 00:00:02,500\n안녕하세요\nこんにちは\n\n"
         "2\n01:02:03,456 --> 01:02:05,999\ntwo\nlines\n\n"
         "3\n00:00:00,000 --> 00:00:00,100\n번역\n  \n\n"
         "4\n100:00:00,000 --> 100:00:00,999\nlast\n\n"},
        {"vtt", "source",
         "WEBVTT\n\n"
         "00:00:01.000 --> 00:00:02.500\nこんにちは\n\n"
         "01:02:03.456 --> 01:02:05.999\ntwo\nlines\n\n"
         "100:00:00.000 --> 100:00:00.999\nlast\n\n"},
        {"vtt", "translation",
         "WEBVTT\n\n"
         "00:00:01.000 --> 00:00:02.500\n안녕하세요\n\n"
         "00:00:00.000 --> 00:00:00.100\n번역\n\n"},
        {"vtt", "bilingual",
         "WEBVTT\n\n"
         "00:00:01.000 --> 00:00:02.500\n안녕하세요\nこんにちは\n\n"
         "01:02:03.456 --> 01:02:05.999\ntwo\nlines\n\n"
         "00:00:00.000 --> 00:00:00.100\n번역\n  \n\n"
         "100:00:00.000 --> 100:00:00.999\nlast\n\n"},
        {"ass", "source",
         hdr + "Dialogue: 0,0:00:01.00,0:00:02.50,Default,A,0,0,0,,こんにちは\n"
               "Dialogue: 0,1:02:03.45,1:02:05.99,Default,,0,0,0,,two\\Nlines\n"
               "Dialogue: 0,100:00:00.00,100:00:00.99,Default,  ,0,0,0,,last\n"},
        {"ass", "translation",
         hdr + "Dialogue: 0,0:00:01.00,0:00:02.50,Default,A,0,0,0,,안녕하세요\n"
               "Dialogue: 0,0:00:00.00,0:00:00.10,Default,Kim， Lee,0,0,0,,번역\n"},
        {"ass", "bilingual",
         hdr + "Dialogue: 0,0:00:01.00,0:00:02.50,Default,A,0,0,0,,안녕하세요\\N{\\fs40\\c&HCCCCCC&}こんにちは\n"
               "Dialogue: 0,1:02:03.45,1:02:05.99,Default,,0,0,0,,two\\Nlines\n"
               "Dialogue: 0,0:00:00.00,0:00:00.10,Default,Kim， Lee,0,0,0,,번역\\N{\\fs40\\c&HCCCCCC&}  \n"
               "Dialogue: 0,100:00:00.00,100:00:00.99,Default,  ,0,0,0,,last\n"},
    };
    auto cues = sample_cues();
    for (const auto& c : cases) {
        auto r = write_subtitles(cues, c.mode, c.format);
        ASSERT_TRUE(r.ok()) << c.format << "/" << c.mode << ": " << r.error();
        EXPECT_EQ(*r, c.want) << c.format << "/" << c.mode;
        EXPECT_EQ(r->find('\r'), std::string::npos);
    }
}

TEST(SubtitleWriter, HeaderIsTheFixedText) {
    // Size, first line, default style and ending are pinned separately, so a failure points at the
    // part that changed.
    EXPECT_EQ(ASS_HEADER.size(), 520u);
    EXPECT_EQ(ASS_HEADER.substr(0, 14), "[Script Info]\n");
    EXPECT_NE(ASS_HEADER.find("\nStyle: Default,Malgun Gothic,56,&H00FFFFFF,&H000000FF,&H00000000,&H64000000,"
                              "0,0,0,0,100,100,0,0,1,2,1,2,20,20,40,1\n"),
              std::string_view::npos);
    EXPECT_TRUE(ends_with(ASS_HEADER, "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
                                      "MarginV, Effect, Text\n"));
}

TEST(SubtitleWriter, ErrorsAndEmptySelections) {
    auto cues = sample_cues();
    struct Case {
        std::vector<Cue> cues;
        const char* mode;
        const char* format;
        const char* result;  // text, or the error after "!"
    };
    // The second case has a bad mode and a bad format and reports the mode, so the mode is checked
    // first. Names are case-sensitive. An empty cue list is valid: SRT gives empty text, VTT just
    // its signature.
    const Case cases[] = {
        {cues, "Source", "srt", "!지원하지 않는 내보내기 내용: Source"},
        {{}, "both", "xyz", "!지원하지 않는 내보내기 내용: both"},
        {cues, "source", "ssa", "!지원하지 않는 내보내기 형식: ssa"},
        {cues, "source", "SRT", "!지원하지 않는 내보내기 형식: SRT"},
        {{}, "source", "srt", ""},
        {{}, "source", "vtt", "WEBVTT\n\n"},
        {{make_cue(0, 1, " \n ")}, "translation", "srt", ""},
    };
    for (const auto& c : cases) {
        auto r = write_subtitles(c.cues, c.mode, c.format);
        if (c.result[0] == '!') {
            ASSERT_FALSE(r.ok()) << c.mode << "/" << c.format;
            EXPECT_EQ(r.error(), c.result + 1);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.result);
        }
    }
    // A cue without a translation adds no Dialogue line in translation mode, so only the header is
    // left.
    auto ass = write_subtitles({make_cue(0, 1, "x")}, "translation", "ass");
    ASSERT_TRUE(ass.ok());
    EXPECT_EQ(*ass, std::string(ASS_HEADER));
}

TEST(SubtitleWriter, CueTextByMode) {
    // The source keeps its outer blanks, while the translation loses surrounding spaces, tabs and
    // line breaks. The last argument puts ASS override tags before the source, but only when a
    // translation precedes it. An unknown mode acts like source here, although write_subtitles
    // refuses it.
    Cue c = make_cue(0, 1, " src ", "\t tr \n");
    EXPECT_EQ(cue_text(c, "source", false), " src ");
    EXPECT_EQ(cue_text(c, "translation", false), "tr");
    EXPECT_EQ(cue_text(c, "bilingual", false), "tr\n src ");
    EXPECT_EQ(cue_text(c, "bilingual", true), "tr\n{\\fs40\\c&HCCCCCC&} src ");
    EXPECT_EQ(cue_text(c, "other", false), " src ");
    Cue none = make_cue(0, 1, "src");
    EXPECT_EQ(cue_text(none, "translation", false), "");
    EXPECT_EQ(cue_text(none, "bilingual", true), "src");
}

TEST(SubtitleWriter, AssFieldsThatWouldBreakTheLine) {
    struct Case {
        std::string speaker;
        std::string field;
    };
    // A comma would end the speaker field, so each one becomes a full-width comma. CR, LF and CRLF
    // each turn into one space, while outer spaces and override tags pass unchanged.
    const Case cases[] = {
        {"Kim", "Kim"},          {"  spaced  ", "  spaced  "}, {"Kim, Lee", "Kim， Lee"},
        {"a,,b", "a，，b"},      {"A\nB", "A B"},              {"A\r\nB\rC", "A B C"},
        {"{\\i1}x", "{\\i1}x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ass_speaker_field(c.speaker), c.field) << debug_quoted(c.speaker);

    // A carriage return in the text is a line break, not the end of the Dialogue line.
    auto r = write_subtitles({make_cue(0, 10, "a\r\nb\rc\nd", std::nullopt, "x,y")}, "source", "ass");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->substr(ASS_HEADER.size()), "Dialogue: 0,0:00:00.00,0:00:00.01,Default,x，y,0,0,0,,a\\Nb\\Nc\\Nd\n");
}

TEST(SubtitleWriter, BlankLinesInsideATextNeverEndTheBlock) {
    // A blank line ends a cue in SRT and VTT, so the writer drops empty lines from the text,
    // including those at its start and end and those made by CRLF pairs or lone CRs.
    std::vector<Cue> cues = {
        make_cue(0, 1000, "first\n\nsecond\r\n\r\nthird", std::nullopt),
        make_cue(1000, 2000, "\n\nlead and trail\n\n", "\r\r번역\n\n"),
        make_cue(2000, 3000, "next cue"),
    };
    const WriteCase cases[] = {
        {"srt", "source",
         "1\n00:00:00,000 --> 00:00:01,000\nfirst\nsecond\nthird\n\n"
         "2\n00:00:01,000 --> 00:00:02,000\nlead and trail\n\n"
         "3\n00:00:02,000 --> 00:00:03,000\nnext cue\n\n"},
        {"vtt", "bilingual",
         "WEBVTT\n\n"
         "00:00:00.000 --> 00:00:01.000\nfirst\nsecond\nthird\n\n"
         "00:00:01.000 --> 00:00:02.000\n번역\nlead and trail\n\n"
         "00:00:02.000 --> 00:00:03.000\nnext cue\n\n"},
    };
    for (const auto& c : cases) {
        auto r = write_subtitles(cues, c.mode, c.format);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.want) << c.format;
        // Read back, every cue is there whole.
        auto back = parse_subtitles(*r, c.format);
        ASSERT_TRUE(back.ok()) << back.error();
        // An empty line left inside a text would split its block, which would show in the count or
        // the texts.
        ASSERT_EQ(back->size(), 3u) << c.format;
        EXPECT_EQ((*back)[0].text, "first\nsecond\nthird");
        EXPECT_EQ((*back)[2].text, "next cue");
    }
    // ASS keeps every line break as it was.
    auto ass = write_subtitles({cues[0]}, "source", "ass");
    ASSERT_TRUE(ass.ok());
    EXPECT_NE(ass->find("first\\N\\Nsecond\\N\\Nthird"), std::string::npos);
}

TEST(SubtitleWriter, VttWritesReservedCharactersAsReferencesThatReadBackToTheText) {
    const std::string texts[] = {
        "AT&amp;T", "I <3 you", "a > b & c < d", "<i>not a tag</i>", "&lt; stays &nbsp; too", "x&",
        "tab\tand 2<3>1\nsecond & line",
    };
    std::vector<Cue> cues;
    for (const auto& t : texts) {
        std::int64_t at = 1000 * static_cast<std::int64_t>(cues.size());
        cues.push_back(make_cue(at, at + 500, t));
    }
    // Runs before the write and the final comparison, since make_cue left each id at 0.
    number_cues(cues);
    auto vtt = write_subtitles(cues, "source", "vtt");
    ASSERT_TRUE(vtt.ok()) << vtt.error();
    // The ampersand is escaped even where the text already looks like a reference, so reading back
    // gives the literal &amp; and not a bare ampersand.
    EXPECT_NE(vtt->find("\nAT&amp;amp;T\n"), std::string::npos) << *vtt;
    EXPECT_NE(vtt->find("\nI &lt;3 you\n"), std::string::npos) << *vtt;
    EXPECT_NE(vtt->find("\na &gt; b &amp; c &lt; d\n"), std::string::npos) << *vtt;
    auto back = parse_subtitles(*vtt, "vtt");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, cues) << *vtt;

    // SRT has no references: its text is written as it is.
    auto srt = write_subtitles({make_cue(0, 1, "AT&amp;T <3")}, "source", "srt");
    ASSERT_TRUE(srt.ok());
    EXPECT_EQ(*srt, "1\n00:00:00,000 --> 00:00:00,001\nAT&amp;T <3\n\n");
}

TEST(SubtitleWriter, NulIsWrittenAsTheReplacementCharacterInSrtAndVtt) {
    // The lengths 3 and 1 are needed because a string built from a char pointer alone would stop
    // at the NUL. A translation of a single NUL does not count as blank and gets its own line in
    // bilingual mode.
    const std::vector<Cue> cues = {make_cue(0, 1000, std::string("a\0b", 3), std::string("\0", 1)),
                                   make_cue(1000, 2000, "next")};
    const WriteCase cases[] = {
        {"srt", "source",
         "1\n00:00:00,000 --> 00:00:01,000\na\uFFFDb\n\n2\n00:00:01,000 --> 00:00:02,000\nnext\n\n"},
        {"vtt", "bilingual",
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n\uFFFD\na\uFFFDb\n\n00:00:01.000 --> 00:00:02.000\nnext\n\n"},
    };
    for (const auto& c : cases) {
        auto r = write_subtitles(cues, c.mode, c.format);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.want) << c.format;
    }
}

}  // namespace
}  // namespace vk
