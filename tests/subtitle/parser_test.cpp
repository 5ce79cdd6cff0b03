/*
 * Checks that text in each readable format turns into one list of cues, sorted by time, numbered
 * from 1 and free of markup. parse_time is tested alone first, as the timing lines depend on times
 * in these forms. Most other tests are tables of ReadCase run through expect_reads, which fills in
 * the wanted ids, so a case states times, text and speaker. Input is read leniently: a cue with
 * unusable times or no text is dropped and the rest still comes through, while an unknown format
 * name is an error.
 */
#include <gtest/gtest.h>

#include "subtitle/parser.h"
#include "subtitle_test_util.h"

namespace vk {
namespace {

using Sp = std::optional<std::string>;

// Translation is fixed to none because the reader is expected to leave it unset. The id is filled
// in later by expect_reads.
Cue c(std::int64_t s, std::int64_t e, std::string text, Sp speaker = std::nullopt) {
    return make_cue(s, e, std::move(text), std::nullopt, std::move(speaker));
}

// One input with the exact cues it must give. An empty want means that reading succeeds and finds
// no cue, not that it fails.
struct ReadCase {
    const char* name;
    const char* format;
    std::string text;
    std::vector<Cue> want;  // in output order; the ids follow from it
};

// Numbers a copy of the wanted cues but does not sort them, so a case has to list them in time
// order. Whole cues are compared, which also catches a speaker that should not be there. A failed
// ASSERT leaves only this helper, so the remaining cases of a table still run.
void expect_reads(const ReadCase& t) {
    auto r = parse_subtitles(t.text, t.format);
    ASSERT_TRUE(r.ok()) << t.name << ": " << r.error();
    std::vector<Cue> want = t.want;
    number_cues(want);
    EXPECT_EQ(*r, want) << t.name;
}

// The result is a signed 64-bit count of milliseconds, and a time that does not fit gives no value
// instead of wrapping. 9223372036854775.807 is exactly INT64_MAX and .808 is one too many;
// 2562047788015 hours make 9223372036854000000 and fit, one hour more does not. The place value of
// a part may be too large as long as the part is zero, so sixteen parts ending in 1 are simply
// 1000.
TEST(ParseTime, ReadsEachTimeFormAndRefusesMalformedOnes) {
    struct Case {
        const char* in;
        std::optional<std::int64_t> ms;
    };
    // The last part is seconds and each part before it weighs sixty times the one after, so
    // 1:02:03.45 is 3600000 + 120000 + 3450 = 3723450. Parts may exceed 59: 61 minutes give
    // 3660000. The fraction is read by decimal place and cut after three digits, so .45 adds 450,
    // .05 adds 50 and .1234 adds 123. It is added even to negative seconds, hence -1000 + 500 =
    // -500 for -1.5.
    const Case cases[] = {
        {"00:00:01,500", 1500},
        {"00:01.000", 1000},
        {"1:02:03.45", 3723450},
        {"100:00:00,000", 360000000},
        {"101:00:00.000", 363600000},
        {"00:61:00.000", 3660000},
        {"90", 90000},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"00:0a:01,000", std::nullopt},
        {"1.5", 1500},
        {"1.05", 1050},
        {"1.1234", 1123},
        {"1.", 1000},
        {"1,5", 1500},
        {"5.5.5", std::nullopt},
        {"1.5x", std::nullopt},
        {"  00:01.5 ", 1500},
        {"00: 01", std::nullopt},      // the seconds are not trimmed again
        {"01 :02", 62000},             // the other parts are
        {"1:", std::nullopt},
        {":1", std::nullopt},
        {"-1:00", -60000},
        {"+5", 5000},
        {"1:2:3:4", 3600000 * 60LL + 2 * 3600000LL + 3 * 60000LL + 4000},
        {"9223372036854775", 9223372036854775000},
        {"9223372036854775.807", INT64_MAX},
        {"9223372036854775.808", std::nullopt},  // the total does not fit
        {"9223372036854775808", std::nullopt},   // the seconds do not fit
        {"-9223372036854775", -9223372036854775000},
        {"-9223372036854775808", std::nullopt},
        {"-1.5", -500},  // the fraction is added to the seconds
        {"2562047788015:00:00", 9223372036854000000},
        {"2562047788016:00:00", std::nullopt},
        {"0:0:0:0:0:0:0:0:0:0:0:0:0:0:0:1", 1000},  // huge factors times zero
        {"1:0:0:0:0:0:0:0:0:0:0:0:0:0:0:0", std::nullopt},
        {"１:00", std::nullopt},  // only ASCII digits
    };
    for (const auto& t : cases) EXPECT_EQ(parse_time(t.in), t.ms) << debug_quoted(t.in);
}

// In SRT the timing line starts a cue, not the empty line before it. A line whose two times can be
// read begins a new cue even in the middle of a block, and a number directly above it belongs to
// that cue and leaves the text of the previous one. Thus 42 and 7 stay text, as no timing line
// comes right after them, and so does "1:2 --> z", whose second side is no time. When the number 2
// follows a timing line at once, the first cue has no text and is dropped.
TEST(ParseSubtitles, ReadsEachFormatIntoSortedNumberedCues) {
    // Text is the last of ten columns, and a line is split only into as many fields as there are
    // columns, so "Hello, world" keeps its comma. Where Text comes first this works against it:
    // "a,b,0:00:01.00,Park,..." puts b into START and the line is dropped. Dialogue lines count
    // only inside the events section, whose name may be in any letter case but not have a space
    // after the bracket. Without a Format line the standard columns apply, as the ssa case shows.
    const std::string std_events =
        "[Script Info]\nTitle: x\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    // Only what has the shape of a tag is removed: <i> and {\an8} go, while "2<3 and 5>4" and a
    // bracket that closes on a later line stay. In ASS the {...} blocks go but <b> is plain text.
    // Character references are decoded for WebVTT and left alone in SRT, and decoded just once, so
    // "&amp;lt;" ends as "&lt;" and not as "<". Blankness is judged after all this, which is why
    // cues holding only {x} in a font tag or only "&nbsp;" vanish.
    const ReadCase cases[] = {
        {"srt basic", "srt", "1\n00:00:01,000 --> 00:00:02,000\nこんにちは\n世界\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {c(1000, 2000, "こんにちは\n世界"), c(3000, 4000, "B")}},
        {"srt CR LF and lone CR", "srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\rB\r\n\r\n2\r00:00:03,000 --> 00:00:04,000\rC\r",
         {c(1000, 2000, "A\nB"), c(3000, 4000, "C")}},
        {"srt sorted and renumbered", "srt",
         "1\n00:00:05,000 --> 00:00:06,000\nthird\n\n2\n00:00:03,000 --> 00:00:04,000\nsecond\n\n"
         "3\n00:00:01,000 --> 00:00:02,000\nfirst\n",
         {c(1000, 2000, "first"), c(3000, 4000, "second"), c(5000, 6000, "third")}},
        {"srt coordinates, settings, no spaces", "srt",
         "1\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20\nA\n\n2\n00:00:03,000-->00:00:04,000\nB\n\n"
         "3\n00:00:05,000 --> 00:00:06,000 --> 00:00:09,000\nC\n",
         {c(1000, 2000, "A"), c(3000, 4000, "B"), c(5000, 6000, "C")}},
        {"srt unusable timings skipped", "srt",
         "1\n00:00:01,000 -->\nA\n\n2\n00:00:0x,000 --> 00:00:02,000\nB\n\n3\n00:00:03,000 --> 00:00:04,000\nC\n",
         {c(3000, 4000, "C")}},
        {"srt spaces line does not separate, the timing line does", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n  \n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {c(1000, 2000, "A"), c(3000, 4000, "B")}},
        {"srt cues without empty lines between them", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB\n"
         "3\n00:00:05,000 --> 00:00:06,000\nC\nline two\n4\n00:00:07,000 --> 00:00:08,000\nD\n"
         "5\n00:00:09,000 --> 00:00:10,000\nE\n",
         {c(1000, 2000, "A"), c(3000, 4000, "B"), c(5000, 6000, "C\nline two"), c(7000, 8000, "D"),
          c(9000, 10000, "E")}},
        {"srt timing lines without numbers", "srt",
         "00:00:01,000 --> 00:00:02,000\nA\n00:00:03,000 --> 00:00:04,000\nB", {c(1000, 2000, "A"), c(3000, 4000, "B")}},
        {"srt numbers and arrows that start no cue stay text", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\n42\nA --> B\n7\n\n2\n00:00:03,000 --> 00:00:04,000\nx\n 9 \n1:2 --> z\n",
         {c(1000, 2000, "42\nA --> B\n7"), c(3000, 4000, "x\n 9 \n1:2 --> z")}},
        {"srt a cue without text before the next, a bad timing line before a good one", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n"
         "3\n00:00:0x,000 --> 00:00:06,000\nC\n4\n00:00:07,000 --> 00:00:08,000\nD\n",
         {c(3000, 4000, "B"), c(7000, 8000, "D")}},
        {"srt extra line feeds", "srt", "\n\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n\n\n",
         {c(1000, 2000, "A")}},
        {"srt markup", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\n<i>one</i> {\\an8}two\n\n"
         "2\n00:00:03,000 --> 00:00:04,000\na > b } c\n\n"
         "3\n00:00:05,000 --> 00:00:06,000\nkept <never closed\nline\n\n"
         "4\n00:00:07,000 --> 00:00:08,000\n<font color=\"red\">{x}</font>\n",
         {c(1000, 2000, "one two"), c(3000, 4000, "a > b } c"), c(5000, 6000, "kept <never closed\nline")}},
        {"srt only what has the shape of markup goes", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\n2<3 and 5>4\n\n"
         "2\n00:00:03,000 --> 00:00:04,000\n<b>bold</b> if a <= b or x < y > z\n\n"
         "3\n00:00:05,000 --> 00:00:06,000\n{ open <i\nclosed later> } {\\i1}end\n\n"
         "4\n00:00:07,000 --> 00:00:08,000\na &amp; b\n",
         {c(1000, 2000, "2<3 and 5>4"), c(3000, 4000, "bold if a <= b or x < y > z"),
          c(5000, 6000, "{ open <i\nclosed later> } end"), c(7000, 8000, "a &amp; b")}},
        {"vtt character references and timestamp tags", "vtt",
         "WEBVTT\n\n00:01.000 --> 00:02.000\na &amp; b &lt;i&gt;no tag&lt;/i&gt; c&nbsp;d&lrm;&rlm; &copy; AT&T &amp;lt;\n\n"
         "00:03.000 --> 00:04.000\n<00:03.500>late <c.red>2<3</c>\n00:05.000 --> 00:06.000\n&nbsp;\n",
         {c(1000, 2000, "a & b <i>no tag</i> c\u00A0d\u200E\u200F &copy; AT&T &lt;"), c(3000, 4000, "late 2<3")}},
        {"srt escapes", "srt", "1\n00:00:01,000 --> 00:00:02,000\nup\\Ndown\\nthree\\hfour\n",
         {c(1000, 2000, "up\ndown\nthree four")}},
        {"srt NOTE gives a cue", "srt", "NOTE\n00:00:01,000 --> 00:00:02,000\nA\n", {c(1000, 2000, "A")}},
        {"srt blank text skipped", "srt", "1\n00:00:01,000 --> 00:00:02,000\n  \\h \n", {}},
        {"vtt full", "vtt",
         "WEBVTT - title\nKind: captions\n\nSTYLE\n::cue { color: red }\n\nNOTE a --> b\n00:00:09.000 --> 00:00:10.000\n\n"
         "intro\n00:01.000 --> 00:02.500 align:start position:10%\n<v Kim>こんにちは</v>\n\n"
         "101:00:00.000 --> 101:00:01.000\n<c.yellow>B</c>\n",
         {c(1000, 2500, "こんにちは"), c(363600000, 363601000, "B")}},
        {"vtt negative passes through", "vtt", "WEBVTT\n\n-1:00.000 --> 00:00.500\nA\n", {c(-60000, 500, "A")}},
        {"ass standard", "ass",
         std_events + "Dialogue: 0,0:00:01.50,0:00:03.00,Default,Kim,0,0,0,,Hello, world\n"
                      "Comment: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,hidden\n"
                      "dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,lower-case keyword\n"
                      "Dialogue:0,0:00:06.00,0:00:07.00,Default,  ,0,0,0,,{\\b1}bold{\\b0} <b>tag</b>\n"
                      "Dialogue: 0,0:00:08.00,0:00:09.00,Default,,0,0,0,,{\\pos(1,2)}\n"
                      "Dialogue: 0,0:00:08.00,0:00:09.00,Default,,0,0,0,\n"
                      "Dialogue: 0,0:00:10.00,0:00:11.00,Default,,0,0,0,,{a{b}c}d\\Ne\\hf\n",
         {c(1500, 3000, "Hello, world", "Kim"), c(6000, 7000, "bold <b>tag</b>"), c(10000, 11000, "c}d\ne f")}},
        {"ass before events and other sections", "ass",
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,early\n[EVENTS]\n"
         "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,in\n[Fonts]\n"
         "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,after\n[ Events]\n"
         "Dialogue: 0,0:00:07.00,0:00:08.00,Default,,0,0,0,,spaced header\n",
         {c(3000, 4000, "in")}},
        {"ass Actor column", "ass",
         "[Events]\nFormat: Layer, Start, End, Style, Actor, MarginL, MarginR, MarginV, Effect, Text\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default, Lee ,0,0,0,,x\n",
         {c(1000, 2000, "x", "Lee")}},
        {"ass reordered columns", "ass",
         "[Events]\nFormat: Text, START, Name, End\nDialogue: a,b,0:00:01.00,Park,0:00:02.00\n"
         "Dialogue: t,0:00:03.00,Choi,0:00:04.00\n",
         {c(3000, 4000, "t", "Choi")}},
        {"ass few columns", "ass",
         "[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,a,b\n"
         "Format: Text\nDialogue: x\nFormat: Start, Text\nDialogue: 0:00:01.00,0:00:02.00\n"
         "Format:\nDialogue: y\n",
         {c(1000, 2000, "a,b")}},
        {"ssa is ass", "ssa", "[Events]\r\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\r\n",
         {c(1000, 2000, "x")}},
        {"empty", "srt", "", {}},
        {"nothing usable", "ass", "[Events]\nDialogue: nonsense\n", {}},
    };
    for (const auto& t : cases) expect_reads(t);
}

// An SRT cue stays open across empty lines: later blocks without a timing line join it with a
// single line feed, however many empty lines lay between. WebVTT closes the cue at the empty line,
// so "stray" belongs to nothing and is lost.
TEST(ParseSubtitles, SrtTextAfterAnEmptyLineInsideACueStaysWithTheCue) {
    // A block holding just a number is judged by what comes next. The 2 before a timing block is
    // that cue's number, 1984 before "and then" is text, and the 3 at the very end is dropped.
    // After a cue with unusable times the following text is dropped too; otherwise "more of B"
    // would be added to A, the last cue that was accepted.
    const ReadCase cases[] = {
        {"lines of one cue apart", "srt",
         "1\n00:00:01,000 --> 00:00:03,000\nUna vez que la gente se entere\n\nde que ustedes están aquí,\n\n"
         "2\n00:00:03,500 --> 00:00:05,000\nnext\n",
         {c(1000, 3000, "Una vez que la gente se entere\nde que ustedes están aquí,"), c(3500, 5000, "next")}},
        {"CR LF, several blocks, a longer run of empty lines", "srt",
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\nB\r\nC\r\n\r\n\r\nD\r\n\r\n",
         {c(1000, 2000, "A\nB\nC\nD")}},
        {"a lone number before a cue numbers it", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n\n00:00:03,000 --> 00:00:04,000\nB\n\n3\n",
         {c(1000, 2000, "A"), c(3000, 4000, "B")}},
        {"a lone number that no cue follows is text", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\nthe year was\n\n1984\n\nand then\n\n 7 \n\n8\n\n"
         "2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {c(1000, 2000, "the year was\n1984\nand then\n 7"), c(3000, 4000, "B")}},
        {"a cue whose text all follows an empty line", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\n\n<i>late</i> text\n", {c(1000, 2000, "late text")}},
        {"blocks of spaces add nothing", "srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n  \n\nB\n",
         {c(1000, 2000, "A\nB")}},
        {"text before the first cue and after an unusable cue is dropped", "srt",
         "intro\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:0x,000 --> 00:00:04,000\nB\n\nmore of B\n\n"
         "3\n00:00:05,000 --> 00:00:06,000\nC\n",
         {c(1000, 2000, "A"), c(5000, 6000, "C")}},
        {"a cue found inside a block is the one continued", "srt",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB\n\nB2\n",
         {c(1000, 2000, "A"), c(3000, 4000, "B\nB2")}},
        {"WebVTT: an empty line ends the cue", "vtt",
         "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n\nstray\n\n2\n\n00:03.000 --> 00:04.000\nB\n",
         {c(1000, 2000, "A"), c(3000, 4000, "B")}},
    };
    for (const auto& t : cases) expect_reads(t);
}

// A \p tag with a scale above zero starts a drawing, whose coordinates must not show up as words.
// It lasts until a later block sets the scale back to zero or the dialogue line ends.
TEST(ParseSubtitles, AssVectorDrawingsAreNotText) {
    const std::string ev = "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    // Fills the nine columns before Text, so whatever a case appends is the text of the event.
    const std::string d = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,";
    // Within one block the last scale wins: {\p1\p0} leaves "kept" as text, {\p0\p3} starts a
    // drawing, and {\p} without a number ends it. The tag has to be \p itself, so \pos and \pbo5
    // change nothing, whereas spaces before the number are allowed. Since the state does not carry
    // over, the event at 3000 is read as text although the drawing before it was never closed.
    const ReadCase cases[] = {
        {"a drawing alone is an empty line", "ass", ev + d + "{\\p1}m 0 0 l 100 0 100 100 0 100{\\p0}\n", {}},
        {"a drawing that runs to the end of the line", "ass", ev + d + "{\\an7\\pos(10,10)\\p4}m 0 0 l 1 1 0 1\n", {}},
        {"text around a drawing stays", "ass",
         ev + d + "before {\\p1}m 0 0 l 10 0{\\p0}after{\\p2}m 5 5{\\fs20\\p0\\b1} end\n",
         {c(1000, 2000, "before after end")}},
        {"the last scale of a block counts", "ass", ev + d + "{\\p1\\p0}kept{\\p0\\p3}m 0 0{\\p}x\n",
         {c(1000, 2000, "keptx")}},
        {"other p tags and a negative scale draw nothing", "ass",
         ev + d + "{\\pos(1,2)}a{\\pbo5}b{\\p-1}c{\\p 0}d{\\p00}e\n", {c(1000, 2000, "abcde")}},
        {"a scale with spaces before it draws", "ass", ev + d + "x{\\p 2}m 1 1{\\p0}\n", {c(1000, 2000, "x")}},
        {"a drawing ends with its line", "ass",
         ev + d + "{\\p1}m 0 0\n" + "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,next\n",
         {c(3000, 4000, "next")}},
    };
    for (const auto& t : cases) expect_reads(t);
}

TEST(ParseSubtitles, AssSpeakerComesOnlyFromANameColumn) {
    // The speaker column is found by its heading and not by its place, so "Banner;5" in the fifth
    // column is no speaker. Name wins over Actor even when Actor stands first: the fields Lee,Kim
    // give Kim. In the case without a Text column the last field is read as the text, and though
    // its heading is Name it is not reported as the speaker as well.
    const ReadCase cases[] = {
        {"no Name column: no speaker, the text stays whole", "ass",
         "[Events]\nFormat: Layer, Start, End, Style, Text\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,Hello, there\n",
         {c(1000, 2000, "Hello, there")}},
        {"no Name column, a field at the fifth place", "ass",
         "[Events]\nFormat: Layer, Start, End, Style, Effect, Text\n"
         "Dialogue: 0,0:00:01.00,0:00:02.00,Default,Banner;5,x\n",
         {c(1000, 2000, "x")}},
        {"Name where the Text column defaults to", "ass",
         "[Events]\nFormat: Start, End, Name\nDialogue: 0:00:01.00,0:00:02.00,line\n", {c(1000, 2000, "line")}},
        {"Actor column at another place", "ass",
         "[Events]\nFormat: Start, End, Actor, Text\nDialogue: 0:00:01.00,0:00:02.00,Lee,x\n",
         {c(1000, 2000, "x", "Lee")}},
        {"Name column before Actor", "ass",
         "[Events]\nFormat: Start, End, Actor, Name, Text\nDialogue: 0:00:01.00,0:00:02.00,Lee,Kim,x\n",
         {c(1000, 2000, "x", "Kim")}},
    };
    for (const auto& t : cases) expect_reads(t);
}

// parse_time alone refuses trailing characters, as in 1.5x, so the end time has to be cut before
// it is read. The fraction marks where to cut: its digits end the time, and anything after them is
// dropped.
TEST(ParseSubtitles, CueSettingsGluedToTheEndTimeAreCutOff) {
    // "00:03.5align:start" gives 3500, and "-5.000:1" gives -5000 because the colon comes after
    // the fraction. "00:01line:40%" has no fraction to cut at, so it is no time and the cue is
    // skipped. The cue from 4000 to -5000 is kept: an end before the start is not a reason to drop
    // it.
    const ReadCase cases[] = {
        {"WebVTT settings", "vtt",
         "WEBVTT\n\n00:00.000 --> 00:01.000line:40% size:40%\nA\n\n00:02.000 --> 00:03.5align:start\nB\n",
         {c(0, 1000, "A"), c(2000, 3500, "B")}},
        {"SRT coordinates and a second arrow", "srt",
         "1\n00:00:01,000 --> 00:00:02,000X1:10 X2:20\nA\n\n2\n00:00:03,000 --> 00:00:04,000-->00:00:09,000\nB\n",
         {c(1000, 2000, "A"), c(3000, 4000, "B")}},
        {"no time without its fraction or with a letter inside; after the fraction only digits belong", "vtt",
         "WEBVTT\n\n00:00.000 --> 00:01line:40%\nA\n\n00:02.000 --> 00:0x.000\nB\n\n"
         "00:04.000 --> -5.000:1\nC\n",
         {c(4000, -5000, "C")}},
    };
    for (const auto& t : cases) expect_reads(t);
}

// Format names are matched exactly, in lower case and by extension, so SRT and webvtt are refused
// although the text itself could be read. The message repeats the name as it was given.
TEST(ParseSubtitles, UnknownFormat) {
    for (const char* f : {"txt", "SRT", "", "webvtt"}) {
        auto r = parse_subtitles("1\n00:00:01,000 --> 00:00:02,000\nA\n", f);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), std::string("지원하지 않는 자막 형식: ") + f);
    }
}

// The end time is the second sort key, so "shorter", ending at 1500, moves ahead of "first";
// "first" and "second" both end at 2000 and keep their order in the file. The times also show that
// SRT accepts a dot before the milliseconds.
TEST(ParseSubtitles, EqualTimesKeepFileOrder) {
    auto r = parse_subtitles(
        "00:00:01.000 --> 00:00:02.000\nfirst\n\n00:00:01.000 --> 00:00:01.500\nshorter\n\n"
        "00:00:01.000 --> 00:00:02.000\nsecond\n",
        "srt");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].text, "shorter");
    EXPECT_EQ((*r)[1].text, "first");
    EXPECT_EQ((*r)[2].text, "second");
}

}  // namespace
}  // namespace vk
