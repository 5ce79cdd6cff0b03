/*
 * Pins down the benchmark's scoring: character and word error rates, the preparation of reference
 * text, edit distance and timestamp errors. Normalisation and bracket stripping are tested by
 * themselves and also through the rates they feed. Edit distance is compared with a slow, simple
 * version kept here. Scores without anything to measure are none rather than zero.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "benchmark/metrics.h"
#include "lib/unicode.h"

using namespace vk;

namespace {

// Times are in milliseconds. The default text keeps cues non-empty in tests that care only about
// times.
Cue cue(std::int64_t s, std::int64_t e, std::string text = "x") {
    Cue c;
    c.start_ms = s;
    c.end_ms = e;
    c.text = std::move(text);
    return c;
}

std::vector<Cue> texts(std::initializer_list<const char*> list) {
    std::vector<Cue> out;
    for (const char* t : list) out.push_back(cue(0, 1, t));
    return out;
}

// Reference version to check the fast one against. d[i][j] is the cost of turning the first i
// items of `a` into the first j of `b`, taken as the cheapest of a deletion, an insertion and a
// match or substitution. It fills the full table, so it suits short inputs.
std::size_t naive_distance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
}

}  // namespace

TEST(BenchMetrics, ErrorRatesIgnoreCaseAndPunctuationAndAreNoneWithoutReferenceText) {
    struct Case {
        const char* ref;
        const char* hyp;
        std::optional<double> cer, wer;
    };
    // Errors are divided by the reference length, so a rate can exceed 1: "a" against "abc" has
    // two insertions over one character, giving 2.0. For "a b c d" against "a x c", one
    // substitution and one deletion over four give 0.5.
    const Case cases[] = {
        {"ab", "abcd", 1.0, 1.0},
        {"a", "abc", 2.0, 1.0},
        {"今日は 晴れ", "", 1.0, 1.0},
        {"Hello, World!", "hello world", 0.0, 0.0},
        {"Hello,\nWorld", "HELLO  world.", 0.0, 0.0},
        {"、。「」！？", "abc", std::nullopt, std::nullopt},
        {"", "abc", std::nullopt, std::nullopt},
        {"ΟΔΟΣ", "οδοσ", 0.0, 0.0},              // a final capital sigma lowers to σ, never ς
        {"ΟΔΟΣ", "οδος", 0.25, 1.0},
        {"İ", "i", 0.5, 1.0},                      // one character becomes two: i and U+0307
        {"々ー", "", 1.0, 1.0},                     // iteration and prolonged sound marks are letters
        {"ＡＢ", "ａｂ", 0.0, 0.0},                 // full-width stays full-width, lower-cased
        {"a b c d", "a x c", 0.5, 0.5},
        {"ab\u200Bcd", "abcd", 0.0, 0.0},          // U+200B is no space: one word against one
    };
    for (const auto& c : cases) {
        // These compare optionals, so a rate of 0.0 where none is expected fails the test.
        EXPECT_EQ(char_error_rate(c.ref, c.hyp), c.cer) << c.ref << " / " << c.hyp;
        EXPECT_EQ(word_error_rate(c.ref, c.hyp), c.wer) << c.ref << " / " << c.hyp;
    }
    EXPECT_EQ(normalize_chars("「今日、は！」々ー"), U"今日は々ー");
    EXPECT_EQ(normalize_chars("İΣ"), U"i\u0307σ");
    // The ideographic space separates words, and a token made only of punctuation disappears
    // instead of counting as an empty word.
    EXPECT_EQ(word_tokens("  A.b\u3000 ,, C\n"), (std::vector<std::string>{"ab", "c"}));
}

TEST(BenchMetrics, ReferenceAndHypothesisTexts) {
    auto cues = texts({" A ", "", "b"});
    // Each cue is trimmed, but the empty one still gets its separator, hence two spaces. The
    // reference text below leaves empty cues out.
    EXPECT_EQ(join_cue_texts(cues), "A  b");
    EXPECT_EQ(reference_text(cues, false), "A b");
    EXPECT_EQ(join_cue_texts({}), "");

    struct Case {
        const char* text;
        const char* stripped;
    };
    // ASCII and full-width round brackets close each other, and nesting is counted. A stray
    // closing bracket is dropped, and an unclosed one removes the rest of the text. Square and
    // corner brackets are kept.
    const Case cases[] = {
        {"（笑）", ""},  {"今日は(a(b)c)晴れ", "今日は晴れ"}, {"a)b", "ab"},       {"a(b", "a"},
        {"a(b）c", "ac"}, {"a（b)c", "ac"},                   {"[音楽]", "[音楽]"}, {"【x】「y」", "【x】「y」"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_annotations(c.text), c.stripped) << c.text;
    // An unclosed bracket in one cue does not reach the next: every cue starts at depth 0.
    EXPECT_EQ(reference_text(texts({"a(b", "（笑）", " c "}), true), "a c");
    EXPECT_EQ(reference_text(texts({"（笑）"}), false), "（笑）");
    // With the annotation kept, its brackets fall to normalisation and 笑 matches exactly. With it
    // stripped there is no reference left, so there is no rate.
    EXPECT_EQ(char_error_rate(reference_text(texts({"（笑）"}), false), "笑"), 0.0);
    EXPECT_EQ(char_error_rate(reference_text(texts({"（笑）"}), true), "笑"), std::nullopt);
}

TEST(BenchMetrics, EditDistanceMatchesTheFullMatrix) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(7);
    // Small alphabets force many matches; lengths cross the 64-row block boundaries.
    for (int round = 0; round < 400; ++round) {
        // The first 300 rounds use up to 20 characters and the last 100 up to 200. Odd rounds draw
        // from 4 letters, even ones from 31.
        std::uniform_int_distribution<int> len(0, round < 300 ? 20 : 200), letter(0, round % 2 ? 3 : 30);
        std::u32string a, b;
        for (int n = len(rng); n > 0; --n) a.push_back(U'あ' + letter(rng));
        for (int n = len(rng); n > 0; --n) b.push_back(U'あ' + letter(rng));
        ASSERT_EQ(edit_distance(a, b), naive_distance(a, b)) << round;
    }
    EXPECT_EQ(edit_distance(std::vector<std::string>{"a", "b", "c"}, std::vector<std::string>{"a", "c"}), 1u);
    EXPECT_EQ(edit_distance(std::vector<std::string>{}, std::vector<std::string>{"a"}), 1u);
}

TEST(BenchMetrics, TimestampErrors) {
    // Starts differ by 200 and 100 ms, a mean of 150; ends differ by 100 and 300, a mean of 200.
    // Signs are dropped, so early and late do not cancel out.
    auto ts = timestamp_errors({cue(1000, 3000), cue(4000, 5000)}, {cue(1200, 2900), cue(3900, 5300)});
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->start_mae_ms, 150.0);
    EXPECT_EQ(ts->end_mae_ms, 200.0);
    EXPECT_EQ(ts->matched, 2u);

    // Overlaps of 300, 500 and 500 ms: the last of the two longest wins.
    ts = timestamp_errors({cue(0, 1000)}, {cue(-200, 300), cue(0, 500), cue(500, 1700)});
    ASSERT_TRUE(ts);
    // The winner is the cue from 500 to 1700: its start is 500 off and its end 700.
    EXPECT_EQ(ts->start_mae_ms, 500.0);
    EXPECT_EQ(ts->end_mae_ms, 700.0);

    // Touching is no overlap; nothing matched is none, not zero.
    EXPECT_FALSE(timestamp_errors({cue(1000, 2000)}, {cue(0, 1000), cue(2000, 3000)}));
    EXPECT_FALSE(timestamp_errors({}, {cue(0, 1)}));
}

TEST(BenchMetrics, TimestampErrorsAtTheEndsOfTheTimeRange) {
    // Cue times come from the page unchecked: the arithmetic must not overflow.
    auto ts = timestamp_errors({cue(INT64_MIN, INT64_MAX)}, {cue(INT64_MIN + 1, INT64_MAX), cue(0, 1)});
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->start_mae_ms, 1.0);
    EXPECT_EQ(ts->end_mae_ms, 0.0);

    ts = timestamp_errors({cue(INT64_MAX - 10, INT64_MAX)}, {cue(INT64_MIN, INT64_MAX)});
    ASSERT_TRUE(ts);
    // The gap is 2^64 - 11, beyond int64. As a double the literal rounds to 2^64, so this catches
    // overflow but not an error in the last digits.
    EXPECT_EQ(ts->start_mae_ms, 18446744073709551605.0);
    EXPECT_EQ(ts->end_mae_ms, 0.0);

    ts = timestamp_errors({cue(INT64_MIN, INT64_MIN + 5)}, {cue(INT64_MIN, INT64_MAX)});
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->end_mae_ms, 18446744073709551610.0);
}
