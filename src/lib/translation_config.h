#pragma once
// The translation section of the settings (the `translation` member of settings.json).
#include <cstdint>
#include <string>

#include "lib/json.h"
#include "platform/result.h"

namespace vk {

inline constexpr const char* DEFAULT_OPENAI_BASE_URL = "https://api.openai.com/v1";

struct TranslationConfig {
    std::string source_lang = "ja";
    std::string target_lang = "ko";
    std::string provider = "deepl";
    std::string base_url = DEFAULT_OPENAI_BASE_URL;
    std::string model = "gpt-4o-mini";
    bool deepl_free = true;
    std::uint64_t batch_size = 12;

    bool operator==(const TranslationConfig&) const = default;
};

// Reads an object (by key; other keys skipped; a known key twice fails) or an array of exactly seven.
template <class J>
Result<TranslationConfig> translation_config_from_value(const J& v);

// The record with its seven keys in field order.
OJson translation_config_value(const TranslationConfig& c);
// Appends the compact form to out.
void translation_config_to_json(const TranslationConfig& c, std::string& out);

}  // namespace vk
