/*
 * Checks the language table, its lookup and its JSON form, and then the reader and writer of the
 * translation configuration. The lookup returns a pointer into LANGUAGES or null, and the JSON
 * answer shows three members of each row. The reader takes a parsed value, either an object or an
 * array by position, and returns a configuration or the text of the first thing wrong. The writer
 * turns that configuration back into text in a fixed order. The tests share no state.
 */
#include <gtest/gtest.h>

#include "lib/json.h"
#include "lib/translation_config.h"
#include "translate/languages.h"

using namespace vk;

TEST(LanguageTable, LookupIsExact) {
    ASSERT_NE(find_language("ja"), nullptr);
    EXPECT_EQ(find_language("ja")->nllb, "jpn_Jpan");
    // The result points into the table itself, not at a copy; hi is the last of the 16 rows.
    EXPECT_EQ(find_language("hi"), &LANGUAGES[15]);
    // This also proves the codes unique: with a repeated code the lookup would give one row for
    // both, and the other would fail.
    for (const auto& l : LANGUAGES) EXPECT_EQ(find_language(l.code), &l);
    // No change of case, prefix, region suffix or trimming helps a lookup. "auto" is no row
    // either, so code that allows it as a source must handle it apart.
    for (const char* miss : {"JA", "Ja", "", "j", "jpn", "ja-JP", "auto", "ja "}) EXPECT_EQ(find_language(miss), nullptr) << miss;
    // DeepL's code for a language can depend on the direction: English is EN as source but EN-US
    // as target.
    EXPECT_EQ(find_language("en")->deepl_target, "EN-US");
    EXPECT_EQ(find_language("en")->deepl_source, "EN");
    EXPECT_EQ(find_language("ar")->nllb, "arb_Arab");
    // The row exists although its DeepL target is empty, so finding a language does not mean each
    // provider can translate into it.
    EXPECT_TRUE(find_language("vi")->deepl_target.empty());
}

TEST(LanguageTable, CommandAnswer) {
    auto j = Json::parse(translation_languages_json());
    ASSERT_EQ(j.size(), 16u);
    // Compared as text because parsing would hide the order of the members.
    EXPECT_EQ(translation_languages_json().rfind(R"([{"code":"ja","name":"일본어","english":"Japanese"},)", 0), 0u);
    EXPECT_EQ(j[15]["code"], "hi");
    EXPECT_EQ(j[15]["name"], "힌디어");
    // The provider codes in the table stay out of the answer.
    for (const auto& row : j) EXPECT_EQ(row.size(), 3u);
}

TEST(TranslationConfigReader, ReadsAnObjectOrASevenElementArrayAndNamesWhatIsWrong) {
    // In the array form the number in "invalid length" is the position of the first required
    // element that is missing. The two languages have defaults, so ["ja"] fails at position 2, the
    // provider, and an array of three at position 3.
    struct Case {
        const char* json;
        const char* error;  // nullptr: reads
    } cases[] = {
        {R"({"provider":"openai","base_url":"u","model":"m","deepl_free":false,"batch_size":0})", nullptr},
        {R"({"provider":"openai","base_url":"u","model":"m","deepl_free":false})", "missing field `batch_size`"},
        {R"({"source_lang":"ja","target_lang":"ko"})", "missing field `provider`"},
        {R"({"provider":"p","base_url":"u","model":"m","deepl_free":true,"batch_size":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"provider":"p","base_url":"u","model":"m","deepl_free":true,"batch_size":12.5})", "invalid type: floating point `12.5`, expected u64"},
        {R"({"provider":"p","base_url":null,"model":"m","deepl_free":true,"batch_size":1})", "invalid type: null, expected a string"},
        {R"({"provider":"p","base_url":"u","model":"m","deepl_free":"yes","batch_size":1})", "invalid type: string \"yes\", expected a boolean"},
        {R"(["ja","ko","deepl","u","m",true,12])", nullptr},
        {R"(["ja"])", "invalid length 2, expected struct TranslationConfig with 7 elements"},
        {R"(["ja","ko","deepl"])", "invalid length 3, expected struct TranslationConfig with 7 elements"},
        {R"(["ja","ko","deepl","u","m",true,12,1])", "invalid length 8, expected fewer elements in array"},
        {R"(5)", "invalid type: integer `5`, expected struct TranslationConfig"},
        {R"({"provider":"p","provider":"q","base_url":"u","model":"m","deepl_free":true,"batch_size":1})", "duplicate field `provider`"},
    };
    for (const auto& c : cases) {
        // The strict parser must keep repeated members, since the duplicate provider is reported
        // by the reader, after this step has succeeded.
        auto v = parse_json_strict(c.json);
        ASSERT_TRUE(v.ok()) << c.json;
        auto r = translation_config_from_value(*v);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        } else {
            ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
        }
    }
    // 500 is read and written back unchanged, the unknown api_key is lost on the way, and the
    // absent languages become ja and ko.
    auto r = translation_config_from_value(Json::parse(R"({"provider":"openai","base_url":"u","model":"m","deepl_free":false,"batch_size":500,"api_key":"x"})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->source_lang, "ja");
    EXPECT_EQ(r->target_lang, "ko");
    EXPECT_EQ(r->batch_size, 500u);
    std::string out;
    translation_config_to_json(*r, out);
    EXPECT_EQ(out, R"({"source_lang":"ja","target_lang":"ko","provider":"openai","base_url":"u","model":"m","deepl_free":false,"batch_size":500})");
}
