#pragma once
#include <array>
#include <string>
#include <string_view>

namespace vk {

struct Language {
    std::string_view code;
    std::string_view name;
    std::string_view english;
    std::string_view nllb;
    std::string_view deepl_target;  // empty when DeepL does not offer it
    std::string_view deepl_source;
};

extern const std::array<Language, 16> LANGUAGES;

// The row whose code equals the text byte for byte, or nullptr.
const Language* find_language(std::string_view code);

// The answer of `translation_languages`: [{"code","name","english"},…] in table order.
std::string translation_languages_json();

}  // namespace vk
