/*
 * Pins the exact text that the JSON writer produces and the exact messages that the parser and the
 * typed readers give. Values go through to_json_text or to_pretty_json_text on the way out and
 * through parse_json_strict or parse_json_strict_sorted on the way in. The first parser keeps key
 * order and duplicates, the second sorts keys and keeps the last duplicate, and both must word
 * their errors alike. Since whole strings are compared, a change to a message or a number format
 * shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/json.h"
#include "lib/text.h"
#include "support/test_support.h"

using namespace vk;

TEST(JsonNumbers, FloatsUseTheShortestRoundTripForm) {
    // A whole number keeps ".0" so that it reads back as a float. Plain digits are used from
    // 0.00001 up to 1e15; beyond that, at 1e-6 and 1e16, the exponent form takes over.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {50, "50.0"},        {42.5, "42.5"},      {0.00001, "0.00001"}, {1.5e-7, "1.5e-7"},   {0.1, "0.1"},
        {1e16, "1e+16"},     {1e15, "1000000000000000.0"}, {-2.25, "-2.25"}, {123456.789, "123456.789"},
        {0.0001234, "0.0001234"}, {1e-5, "0.00001"}, {1e-6, "1e-6"}, {31.9, "31.9"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f64(c.v), c.text) << c.v;
    EXPECT_EQ(to_json_text(Json(std::numeric_limits<double>::quiet_NaN())), "null");
}

TEST(JsonNumbers, ReadAndWrittenAlikeUnderACommaDecimalLocale) {
    // C functions such as strtod and printf follow the locale: with a decimal comma they would
    // stop reading 1.52 at the point or write it as 1,52. JSON text must not change with the
    // user's locale, so reading and writing are both tried under one.
    vk::test::CommaDecimalLocale comma;
    auto doc = parse_json_strict(R"([1.52, -0.25, 2.5e-3, 1e-400, 12])");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ((*doc)[0].get<double>(), 1.52);
    // The literals are compared for equality, not nearness, because reading has to give the
    // closest double.
    EXPECT_EQ((*doc)[1].get<double>(), -0.25);
    EXPECT_EQ((*doc)[2].get<double>(), 0.0025);
    // A number too small for a double is accepted as zero, whereas one too large, such as 1e999
    // below, is an error.
    EXPECT_EQ((*doc)[3].get<double>(), 0.0);
    EXPECT_EQ(to_json_text(*doc), "[1.52,-0.25,0.0025,0.0,12]");
    EXPECT_EQ(parse_json_strict("1e999").error(), "number out of range at line 1 column 5");

    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"1.52", 1.52}, {"-3.5e2", -350.0}, {"1e-400", 0.0}, {"1,52", std::nullopt},
                 {"+1", std::nullopt}, {"", std::nullopt}, {"1.5 ", std::nullopt}};
    // The entire text has to be a number: a trailing space, a leading plus or a comma gives no
    // value instead of the part that could be read.
    for (const auto& c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << c.text;
    // Unlike the parser, read_decimal answers infinity for a number too large, so a caller that
    // needs a finite value has to check for it.
    EXPECT_EQ(read_decimal("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(fixed_decimal(0.04, 1), "0.0");
    // 12.25 is exact in binary and lies midway between 12.2 and 12.3; the tie goes to the even
    // digit.
    EXPECT_EQ(fixed_decimal(12.25, 1), "12.2");
}

TEST(JsonWriter, CompactAndPrettyForms) {
    // OJson writes keys in the order they were added, here b before a, while the plain Json at the
    // end sorts them.
    OJson j = OJson::object();
    j["b"] = 1;
    j["a"] = OJson::array({true, nullptr, "x\"\\\n\x01한"});
    j["e"] = OJson::object();
    j["f"] = OJson::array();
    EXPECT_EQ(to_json_text(j), "{\"b\":1,\"a\":[true,null,\"x\\\"\\\\\\n\\u0001한\"],\"e\":{},\"f\":[]}");
    EXPECT_EQ(to_pretty_json_text(j),
              "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    \"x\\\"\\\\\\n\\u0001한\"\n  ],\n  \"e\": {},\n  \"f\": []\n}");
    // Values passed through keep their keys sorted.
    Json sorted = Json::parse(R"({"z":1,"a":2})");
    EXPECT_EQ(to_json_text(sorted), R"({"a":2,"z":1})");
}

TEST(JsonParser, ErrorMessagesCarryThePosition) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 5"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{} x", "trailing characters at line 1 column 4"},
        // Bytes that are not UTF-8, in a value or a key, or split by an escape: refused where the
        // string ends.
        {"\"a\xFF" "b\"", "invalid unicode code point at line 1 column 5"},
        {"{\"\xC3\":1}", "invalid unicode code point at line 1 column 4"},
        {"\"\xC3\\n\xA9\"", "invalid unicode code point at line 1 column 6"},
        {"[\"\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 6"},
    };
    for (const auto& c : cases) {
        auto r = parse_json_strict(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.message) << c.text;
        // The sorted parser has to fail at the same place with the same words.
        auto sorted = parse_json_strict_sorted(c.text);
        ASSERT_FALSE(sorted.ok()) << c.text;
        EXPECT_EQ(sorted.error(), c.message) << c.text;
    }
}

TEST(JsonParser, NestingLimitIs127) {
    std::string ok(127, '[');
    ok += std::string(127, ']');
    EXPECT_TRUE(parse_json_strict(ok).ok());
    // One level more than the limit, with every bracket closed, so that depth is the only thing
    // wrong with the text.
    std::string deep(128, '[');
    deep += std::string(128, ']');
    auto r = parse_json_strict(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("recursion limit exceeded", 0), 0u);
}

TEST(JsonParser, KeepsDuplicateKeysAndNumberKinds) {
    // The value of "c" is 2^64, one more than an unsigned 64-bit integer holds, so it becomes a
    // float. The two escapes of "d" are a surrogate pair that joins into one character of four
    // UTF-8 bytes.
    auto r = parse_json_strict(R"({"a":1,"b":-2,"a":1.0,"c":18446744073709551616,"d":"\ud83d\ude00"})");
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> keys;
    for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
    // Both "a" entries survive in their original places, so code that walks the object sees
    // duplicates and must deal with them.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a", "c", "d"}));
    auto it = r->begin();
    EXPECT_TRUE(it.value().is_number_unsigned());
    ++it;
    EXPECT_TRUE(it.value().is_number_integer());
    ++it;
    EXPECT_TRUE(it.value().is_number_float());
    ++it;
    EXPECT_TRUE(it.value().is_number_float());  // beyond 64 bits
    ++it;
    EXPECT_EQ(it.value().get<std::string>(), "\xF0\x9F\x98\x80");
}

TEST(JsonParser, SortedFormKeepsTheLastOfADuplicateKey) {
    // Duplicates are also resolved in objects nested inside arrays: the inner y ends as 3.
    auto r = parse_json_strict_sorted(R"({"b":[{"y":1,"x":2,"y":3}],"a":1,"a":"last"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(to_json_text(*r), R"({"a":"last","b":[{"x":2,"y":3}]})");
    std::string deep(128, '[');
    // The brackets are never closed, yet the depth is reported and not the missing end, because
    // the limit is hit at the 128th bracket.
    EXPECT_EQ(parse_json_strict_sorted(deep).error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReaders, TypeMessages) {
    // A value of the wrong kind is an "invalid type", while an integer outside the range is an
    // "invalid value". So 2^32 fails as a value and 2^32 - 1 passes.
    EXPECT_EQ(read_json_u32(Json(2.5)).error(), "invalid type: floating point `2.5`, expected u32");
    EXPECT_EQ(read_json_u32(Json(-1)).error(), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_json_u32(Json("1")).error(), "invalid type: string \"1\", expected u32");
    EXPECT_EQ(read_json_u32(Json(4294967296ull)).error(), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(*read_json_u32(Json(4294967295ull)), 4294967295u);
    EXPECT_EQ(read_json_string(Json(5)).error(), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_json_string(Json(nullptr)).error(), "invalid type: null, expected a string");
    EXPECT_EQ(read_json_bool(Json("true")).error(), "invalid type: string \"true\", expected a boolean");
    // A float is refused even when it is whole; 1.0 is not converted to 1.
    EXPECT_EQ(read_json_u64(Json(1.0)).error(), "invalid type: floating point `1.0`, expected u64");
    EXPECT_EQ(read_json_string(Json::array()).error(), "invalid type: sequence, expected a string");
    EXPECT_EQ(read_json_string(Json::object()).error(), "invalid type: map, expected a string");
}

// Runs of plain bytes are stepped over several at a time; escapes and the position in messages come
// out as if every byte were looked at alone, wherever the special byte stands in the run.
TEST(JsonParser, LongRunsQuoteAndCountLikeSingleBytes) {
    // The slow reference that json_quote is compared with; it knows only the escapes that the
    // loops below put in.
    auto naive_quote = [](const std::string& s) {
        std::string out = "\"";
        for (unsigned char c : s) {
            if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == 0x01) out += "\\u0001";
            else out.push_back(static_cast<char>(c));
        }
        return out + "\"";
    };
    for (std::size_t len = 0; len < 20; ++len) {
        // The special byte visits each position in turn; `at == len` stands for a string without
        // one.
        for (std::size_t at = 0; at <= len; ++at) {
            for (char special : {'"', '\\', '\n', '\x01'}) {
                std::string s(len, 'a');
                // A syllable is skipped where the special byte would land inside it, since that
                // would leave broken UTF-8. With `at` 7, for example, bytes 6 to 8 stay plain
                // letters.
                for (std::size_t k = 0; k + 3 <= len; k += 6)  // characters of several bytes beside the ASCII
                    if (at < k || at >= k + 3) s.replace(k, 3, "가");
                if (at < len) s[at] = special;
                EXPECT_EQ(json_quote(s), naive_quote(s)) << len << " " << at;
                auto back = parse_json_strict(json_quote(s));
                ASSERT_TRUE(back.ok()) << back.error();
                EXPECT_EQ(back->get<std::string>(), s);
                // A raw control character inside a string is refused right where it stands.
                if (special == '\n' && at < len)
                    EXPECT_EQ(parse_json_strict("\"" + s + "\"").error(),
                              "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0");
                // The opening quote is column 1, so the byte at index `at` stands in column `at +
                // 2`.
                if (special == '\x01' && at < len)
                    EXPECT_EQ(parse_json_strict("\"" + s + "\"").error(),
                              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                  std::to_string(at + 2));
            }
        }
    }
    // Two bytes open the list and string, 30 letters reach column 32, then quote, comma and space
    // reach 35. The 15 digits end at 50, so the stray x is at 51.
    EXPECT_EQ(parse_json_strict("[\"" + std::string(30, 'x') + "\", 123456789012345x]").error(),
              "expected `,` or `]` at line 1 column 51");
    EXPECT_EQ(parse_json_strict("\n  \n   12345678901234567890.5e3 x").error(), "trailing characters at line 3 column 29");
}
