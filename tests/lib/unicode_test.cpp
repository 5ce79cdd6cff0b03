/*
 * Checks the Unicode helpers from single code points up to whole strings: character classes,
 * lower-casing, trimming, decoding and validation. The earlier tests compare with literal tables,
 * while the last two sweep byte values and hold one function to another, trimming to
 * is_white_space and is_valid_utf8 to utf8_lossy. Invalid UTF-8 is part of the contract:
 * lower-casing and trimming pass such bytes through, and decoding turns them into U+FFFD.
 */
#include "lib/unicode.h"
#include "lib/text.h"

#include <gtest/gtest.h>

#include <set>

using namespace vk;

TEST(Unicode, WhiteSpaceIsExactlyThePropertySet) {
    std::set<char32_t> expected = {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // The two ranges add 5 and 11 code points to the 9 listed ones, 25 in all.
    for (char32_t c = 0x09; c <= 0x0D; ++c) expected.insert(c);
    for (char32_t c = 0x2000; c <= 0x200A; ++c) expected.insert(c);
    std::set<char32_t> found;
    // Scans the whole code space, surrogates included, so the comparison catches an extra code
    // point as well as a missing one.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        if (is_white_space(c)) found.insert(c);
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(is_white_space(0x200B));  // zero-width space
    EXPECT_FALSE(is_white_space(0xFEFF));
}

TEST(Unicode, AlphabeticAndNumberClasses) {
    struct Case {
        char32_t c;
        bool alpha, number;
    };
    // The classes overlap: Ⅻ is both alphabetic and a number, while ½ is a number only.
    const Case cases[] = {
        {U'a', true, false},     {U'Z', true, false},     {U'あ', true, false},   {U'漢', true, false},
        {U'ー', true, false},    {U'々', true, false},    {U'Ａ', true, false},   {U'Σ', true, false},
        {U'5', false, true},     {U'٣', false, true},     {U'Ⅻ', true, true},    {U'½', false, true},
        {U'、', false, false},   {U'。', false, false},   {U'「', false, false},  {U'！', false, false},
        {U'・', false, false},   {U' ', false, false},    {0x0301, false, false},  {U'$', false, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(is_alphabetic(k.c), k.alpha) << std::hex << static_cast<unsigned>(k.c);
        EXPECT_EQ(is_number(k.c), k.number) << std::hex << static_cast<unsigned>(k.c);
        EXPECT_EQ(is_alphanumeric(k.c), k.alpha || k.number);
    }
}

TEST(Unicode, LowerCasesOneCodePointAtATime) {
    struct Case {
        char32_t c;
        std::u32string lower;
    };
    // U+0130 is the row that grows, to i and U+0307, which is why the expected value is a string.
    // Characters without case come back unchanged.
    const Case cases[] = {
        {U'A', U"a"},     {U'a', U"a"},        {U'Ä', U"ä"},       {U'Σ', U"σ"},  {U'Ａ', U"ａ"},
        {U'Д', U"д"},     {0x0130, U"i\u0307"}, {U'漢', U"漢"},     {U'ー', U"ー"}, {U'1', U"1"},
        {0x1E9E, U"ß"},   {U'Ω', U"ω"},
    };
    for (const auto& k : cases) {
        std::u32string out;
        append_lower(out, k.c);
        EXPECT_EQ(out, k.lower) << std::hex << static_cast<unsigned>(k.c);
    }
    // A whole word keeps σ at its end: no final-sigma rule.
    EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδοσ");
    EXPECT_EQ(to_lower("FILE.JSON İ"), "file.json i\u0307");
    // The literals are split because B and b are hexadecimal digits and would be read as part of
    // the \xFF escape.
    EXPECT_EQ(to_lower("A\xFF" "B"), "a\xFF" "b");
}

TEST(Unicode, TrimsWhiteSpaceOnly) {
    EXPECT_EQ(trim("\t\u3000 x y \n\u2029"), "x y");
    EXPECT_EQ(trim("\u200Bx\u200B"), "\u200Bx\u200B");
    EXPECT_EQ(trim_start("\u00A0\u0085x "), "x ");
    EXPECT_EQ(trim_end(" x\u3000\u202F"), " x");
    EXPECT_EQ(trim(" \u3000 "), "");
    EXPECT_EQ(trim(""), "");
    // An invalid byte is not white space and stops the trimming.
    EXPECT_EQ(trim(" \xFF "), "\xFF");
    EXPECT_EQ(trim_end("x \x80"), "x \x80");
}

TEST(Unicode, IteratesCodePoints) {
    EXPECT_EQ(code_points("aé日😀"), U"aé日😀");
    // A cut three-byte sequence gives one U+FFFD for both its bytes. C0 cannot start a sequence,
    // so C0 and AF give one each.
    EXPECT_EQ(code_points("a\xE6\x97" "b"), U"a\uFFFDb");
    EXPECT_EQ(code_points("\xC0\xAF"), U"\uFFFD\uFFFD");
    EXPECT_EQ(utf8_of(U"aé日😀"), "aé日😀");
    std::string_view s = "日x";
    // The index counts bytes: 日 takes three, so it goes from 0 to 3 and then to 4.
    std::size_t i = 0;
    EXPECT_EQ(next_code_point(s, i), U'日');
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(next_code_point(s, i), U'x');
    EXPECT_EQ(i, 4u);
}

// The trimming of ASCII takes a short way; it must agree with the property for every ASCII byte,
// alone and beside other characters.
TEST(Unicode, TrimsEveryAsciiByteByTheProperty) {
    for (int c = 0; c < 0x80; ++c) {
        std::string one(1, static_cast<char>(c));
        bool space = is_white_space(static_cast<char32_t>(c));
        EXPECT_EQ(trim_start(one).empty(), space) << c;
        EXPECT_EQ(trim_end(one).empty(), space) << c;
        // 가 takes three bytes, so the whole is 3 + 1 + 3 + 1 = 8. White space is lost at the end
        // only, which leaves 7; the inner byte stays.
        EXPECT_EQ(trim("가" + one + "가" + one).size(), space ? 7u : 8u) << c;
    }
}

// The validator reads with a loop of its own; it must accept exactly the sequences that the decoder
// reads without a replacement, wherever they stand.
TEST(Unicode, ValidUtf8IsWhatDecodesWithoutReplacement) {
    auto check = [](const std::string& s) {
        bool reference = utf8_lossy(s) == s;
        // ASCII around a sequence can neither complete nor break it, so the answer for s alone
        // holds for each framing, while the sequence moves to other offsets.
        for (const std::string& framed : {s, "plain ascii " + s, s + "x", "0123456" + s + "0123456789"})
            EXPECT_EQ(is_valid_utf8(framed), reference) << ::testing::PrintToString(framed);
    };
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
        // Lead bytes below E0 take at most one continuation byte, so the pairs above cover them.
        if (a < 0xE0) continue;
        for (unsigned char b : edges) {
            for (unsigned char c : edges) {
                check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                if (a < 0xF0) continue;
                for (unsigned char d : edges)
                    check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
            }
        }
    }
}
