/*
 * Converts the translation settings from and to JSON. Reading accepts an object with named fields
 * or an array with the values in field order; both go through read_field, which picks the member
 * by its index in kFields. The first problem ends the reading with an error, so a half-filled
 * configuration is not returned.
 */
#include "translate/config.h"

#include <array>
#include <string_view>

namespace vk {

namespace {
// The order is shared by three places: the cases of read_field, the positions in the array form,
// and the loop for missing fields, which relies on the two optional languages coming first.
constexpr std::array<std::string_view, 7> kFields = {"source_lang", "target_lang", "provider", "base_url",
                                                     "model",       "deepl_free",  "batch_size"};

template <class J>
Status read_field(TranslationConfig& c, std::size_t idx, const J& v) {
    // The member is assigned only after the value has been read, so a wrong type leaves it as it
    // was.
    auto text = [&](std::string& dst) -> Status {
        auto r = read_json_string(v);
        if (!r) return std::move(r).take_error();
        dst = std::move(*r);
        return {};
    };
    switch (idx) {
        case 0: return text(c.source_lang);
        case 1: return text(c.target_lang);
        case 2: return text(c.provider);
        case 3: return text(c.base_url);
        case 4: return text(c.model);
        case 5: {
            auto r = read_json_bool(v);
            if (!r) return std::move(r).take_error();
            c.deepl_free = *r;
            return {};
        }
        // Stands for index 6, batch_size. A field added to kFields needs a case of its own, or it
        // would be read into this member.
        default: {
            auto r = read_json_u64(v);
            if (!r) return std::move(r).take_error();
            c.batch_size = *r;
            return {};
        }
    }
}
}  // namespace

template <class J>
Result<TranslationConfig> translation_config_from_value(const J& v) {
    TranslationConfig c;
    if (v.is_object()) {
        std::array<bool, 7> seen{};
        // Keys that match no field are passed over without an error.
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < kFields.size(); ++i) {
                if (it.key() != kFields[i]) continue;
                if (seen[i]) return err(duplicate_field(kFields[i]));
                seen[i] = true;
                if (auto st = read_field(c, i, it.value()); !st) return std::move(st).take_error();
            }
        }
        // Starts at 2 because source_lang and target_lang may be absent; they then keep the values
        // a new TranslationConfig has.
        for (std::size_t i = 2; i < kFields.size(); ++i)
            if (!seen[i]) return err(missing_field(kFields[i]));
        return c;
    }
    if (v.is_array()) {
        std::size_t n = v.size();
        // Elements are read before the length is judged, so a wrong type in a short array is
        // reported ahead of its length.
        for (std::size_t i = 0; i < n && i < kFields.size(); ++i)
            if (auto st = read_field(c, i, v[i]); !st) return std::move(st).take_error();
        if (n < kFields.size()) {
            // The first two elements are optional, so the first one that can be missing is at
            // index 2: arrays of 0 or 1 elements report 2, and one of 4 reports 4.
            std::size_t reported = n < 2 ? 2 : n;
            return err("invalid length " + std::to_string(reported) +
                       ", expected struct TranslationConfig with 7 elements");
        }
        if (n > kFields.size())
            return err("invalid length " + std::to_string(n) + ", expected fewer elements in array");
        return c;
    }
    return err(invalid_type(describe_json_value(v), "struct TranslationConfig"));
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here.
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

// Appends to `out` and keeps what it already holds.
void translation_config_to_json(const TranslationConfig& c, std::string& out) {
    out += to_json_text(translation_config_value(c));
}

}  // namespace vk
