/*
 * Pins down how cues are read from JSON, written back, sorted and numbered. The reader tests
 * mostly go through read_list, which parses first and then hands the value to the cue reader, so
 * the errors compared here are about the shape of a cue and not about JSON syntax. Errors are
 * compared as whole strings, so a change of wording fails too. The writer test closes the circle
 * by reading its own expected text back.
 */
#include <gtest/gtest.h>

#include "lib/json.h"
#include "subtitle/cue.h"

namespace vk {
namespace {

// Leaves translation and speaker at their defaults, which the writer test expects to come out as
// null.
Cue mk(std::uint32_t id, std::int64_t s, std::int64_t e, std::string text) {
    Cue c;
    c.id = id;
    c.start_ms = s;
    c.end_ms = e;
    c.text = std::move(text);
    return c;
}

// The JSON must be well formed: a failed EXPECT does not return, and the value is dereferenced
// right after it.
Result<std::vector<Cue>> read_list(std::string_view json) {
    auto v = parse_json_strict(json);
    EXPECT_TRUE(v.ok()) << json;
    return cues_from_value(Json(*v));
}

TEST(CueReader, AcceptsAndRefuses) {
    struct Case {
        const char* json;
        const char* error;  // empty: accepted
    };
    // A fraction or exponent makes a number floating point even when its value is whole, so 15e2
    // is refused as 1500.0. 9223372036854775808 is one above the largest i64 and 4294967296 one
    // above the largest u32. With several fields missing, the first in field order is named. A cue
    // may also be an array in field order, where the last two elements can be left out: four to
    // six pass, three and seven do not.
    const Case cases[] = {
        {R"([{"id":1,"start_ms":0,"end_ms":1500,"text":"a"}])", ""},
        {R"([{"id":1,"start_ms":-5,"end_ms":1500,"text":"","translation":null,"speaker":null,"foo":3}])", ""},
        {R"([{"id":1,"start_ms":0,"end_ms":1500.0,"text":"a"}])",
         "invalid type: floating point `1500.0`, expected i64"},
        {R"([{"id":1,"start_ms":15e2,"end_ms":1500,"text":"a"}])",
         "invalid type: floating point `1500.0`, expected i64"},
        {R"([{"id":1,"start_ms":9223372036854775808,"end_ms":0,"text":"a"}])",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"([{"id":-1,"start_ms":0,"end_ms":0,"text":"a"}])", "invalid value: integer `-1`, expected u32"},
        {R"([{"id":4294967296,"start_ms":0,"end_ms":0,"text":"a"}])",
         "invalid value: integer `4294967296`, expected u32"},
        {R"([{"text":"a","end_ms":0}])", "missing field `id`"},
        {R"([{"id":1,"text":"a"}])", "missing field `start_ms`"},
        {R"([{"id":1,"start_ms":0,"end_ms":0}])", "missing field `text`"},
        {R"([{"id":1,"start_ms":0,"end_ms":0,"text":null}])", "invalid type: null, expected a string"},
        {R"([{"id":1,"start_ms":0,"end_ms":0,"text":"a","speaker":5}])",
         "invalid type: integer `5`, expected a string"},
        {R"(["x"])", "invalid type: string \"x\", expected struct Cue"},
        {R"({"id":1})", "invalid type: map, expected a sequence"},
        {R"([[1,0,0,"a",null,null]])", ""},
        {R"([[1,0,0,"a"]])", ""},
        {R"([[1,0,0,"a","tr"]])", ""},
        {R"([[1,0,0]])", "invalid length 3, expected struct Cue with 6 elements"},
        {R"([[1,0,0,"a",null,null,7]])", "invalid length 7, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        auto r = read_list(c.json);
        if (*c.error) {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        } else {
            EXPECT_TRUE(r.ok()) << c.json << ": " << r.error();
        }
    }
}

TEST(CueReader, ReadsFieldsAndDuplicateKeysFromOrderedValues) {
    auto r = read_list(R"([{"id":7,"start_ms":-5,"end_ms":9,"text":"t","translation":"tr","speaker":"A"}])");
    ASSERT_TRUE(r.ok());
    Cue want = mk(7, -5, 9, "t");
    want.translation = "tr";
    want.speaker = "A";
    EXPECT_EQ((*r)[0], want);

    // The strict parse keeps both id entries, so the cue reader has to notice the second one; it
    // refuses the cue instead of letting either value win.
    auto dup = parse_json_strict(R"({"id":1,"id":2,"start_ms":0,"end_ms":0,"text":""})");
    ASSERT_TRUE(dup.ok());
    auto d = cue_from_value(*dup);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), "duplicate field `id`");
}

TEST(CueWriter, WritesSixKeysInOrder) {
    Cue a = mk(1, -5, 1500, "a\"b\n");
    // These bytes are the UTF-8 form of 한, which must come out as it is and not as an escape.
    Cue b = mk(2, 0, 1, "\xED\x95\x9C");
    b.translation = "x";
    b.speaker = "S";
    std::vector<Cue> list{a, b};
    const std::string want =
        R"([{"id":1,"start_ms":-5,"end_ms":1500,"text":"a\"b\n","translation":null,"speaker":null},)"
        R"({"id":2,"start_ms":0,"end_ms":1,"text":"한","translation":"x","speaker":"S"}])";
    EXPECT_EQ(cues_to_json(list), want);
    EXPECT_EQ(to_json_text(cues_value(list)), want);
    EXPECT_EQ(cues_to_json({}), "[]");
    // And it reads back to the same cues.
    auto back = read_list(want);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, list);
}

TEST(SortCues, OrdersByStartThenEndStablyAndNumbers) {
    // The ids run against the expected order to show that they play no part: the equal cues 8 and
    // 6 stay as they came in. The cue that ends before it starts is still placed by its start,
    // 5000.
    std::vector<Cue> cues{mk(9, 5000, 3000, "backwards"), mk(8, 1000, 2000, "first-equal"),
                          mk(7, 1000, 1500, "shorter"),    mk(6, 1000, 2000, "second-equal"),
                          mk(5, -10, 0, "negative"),      mk(4, 0, 0, "zero")};
    sort_and_number_cues(cues);
    std::vector<std::string> texts;
    for (const auto& c : cues) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"negative", "zero", "shorter", "first-equal", "second-equal",
                                               "backwards"}));
    for (std::size_t k = 0; k < cues.size(); ++k) EXPECT_EQ(cues[k].id, k + 1);

    std::vector<Cue> one{mk(42, 1, 2, "x")};
    sort_cues(one);
    EXPECT_EQ(one[0].id, 42u);  // sorting alone keeps ids
    number_cues(one);
    EXPECT_EQ(one[0].id, 1u);
}

}  // namespace
}  // namespace vk
