/*
 * Reads the translation settings from a JSON value and writes them back. Reading goes through
 * read_record, which hands each value with its field index to read_field; that index ties together
 * the key list, the flag lists and the switch. Writing builds an object with the same seven keys,
 * which the text form then serialises.
 */
#include "lib/translation_config.h"

#include <array>
#include <string_view>

namespace vk {

namespace {
// The position here is the index read_field switches on. A new or moved key must change this list,
// the switch, and both flag rows of the shape together.
constexpr std::array<std::string_view, 7> kFields = {"source_lang", "target_lang", "provider", "base_url",
                                                     "model",       "deepl_free",  "batch_size"};

template <class J>
Status read_field(TranslationConfig& c, std::size_t idx, const J& v) {
    switch (idx) {
        case 0: return assign_read(read_json_string(v), c.source_lang);
        case 1: return assign_read(read_json_string(v), c.target_lang);
        case 2: return assign_read(read_json_string(v), c.provider);
        case 3: return assign_read(read_json_string(v), c.base_url);
        case 4: return assign_read(read_json_string(v), c.model);
        case 5: return assign_read(read_json_bool(v), c.deepl_free);
        // Index 6, batch_size, the last entry of kFields.
        default: return assign_read(read_json_u64(v), c.batch_size);
    }
}
}  // namespace

template <class J>
Result<TranslationConfig> translation_config_from_value(const J& v) {
    static constexpr RecordShape<7> shape{"TranslationConfig",
                                          kFields,
                                          {false, false, true, true, true, true, true},
                                          {true, true, false, false, false, false, false}};
    return read_record<TranslationConfig>(v, shape, [](TranslationConfig& c, std::size_t i, const J& x) {
        return read_field(c, i, x);
    });
}

// The template's body is visible only in this file, so the two JSON types that other files may use
// are instantiated here; a third would fail to link without its own line.
template Result<TranslationConfig> translation_config_from_value<Json>(const Json&);
template Result<TranslationConfig> translation_config_from_value<OJson>(const OJson&);

OJson translation_config_value(const TranslationConfig& c) {
    OJson j = OJson::object();
    j["source_lang"] = c.source_lang;
    j["target_lang"] = c.target_lang;
    j["provider"] = c.provider;
    j["base_url"] = c.base_url;
    j["model"] = c.model;
    j["deepl_free"] = c.deepl_free;
    j["batch_size"] = c.batch_size;
    return j;
}

void translation_config_to_json(const TranslationConfig& c, std::string& out) {
    out += to_json_text(translation_config_value(c));
}

}  // namespace vk
