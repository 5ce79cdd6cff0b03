/*
 * Holds the fixed table that gives each supported language its codes for the different services, a
 * lookup by code, and the JSON list of languages.
 */
#include "translate/languages.h"

#include "lib/json.h"

namespace vk {

// DeepL's target and source codes can differ: English is EN-US as target but EN as source. Each
// code must have two characters, or find_language cannot reach its row.
const std::array<Language, 16> LANGUAGES = {{
    {"ja", "일본어", "Japanese", "jpn_Jpan", "JA", "JA"},
    {"ko", "한국어", "Korean", "kor_Hang", "KO", "KO"},
    {"en", "영어", "English", "eng_Latn", "EN-US", "EN"},
    {"zh", "중국어(간체)", "Simplified Chinese", "zho_Hans", "ZH-HANS", "ZH"},
    {"es", "스페인어", "Spanish", "spa_Latn", "ES", "ES"},
    {"fr", "프랑스어", "French", "fra_Latn", "FR", "FR"},
    {"de", "독일어", "German", "deu_Latn", "DE", "DE"},
    {"ru", "러시아어", "Russian", "rus_Cyrl", "RU", "RU"},
    {"pt", "포르투갈어", "Portuguese", "por_Latn", "PT-BR", "PT"},
    {"it", "이탈리아어", "Italian", "ita_Latn", "IT", "IT"},
    {"id", "인도네시아어", "Indonesian", "ind_Latn", "ID", "ID"},
    {"tr", "튀르키예어", "Turkish", "tur_Latn", "TR", "TR"},
    {"ar", "아랍어", "Arabic", "arb_Arab", "AR", "AR"},
    {"vi", "베트남어", "Vietnamese", "vie_Latn", "", ""},
    {"th", "태국어", "Thai", "tha_Thai", "", ""},
    {"hi", "힌디어", "Hindi", "hin_Deva", "", ""},
}};

// The length test turns away "auto" without a scan. A returned pointer stays valid for the whole
// run, as the table is never rebuilt.
const Language* find_language(std::string_view code) {
    if (code.size() != 2) return nullptr;
    for (const auto& l : LANGUAGES)
        if (l.code == code) return &l;
    return nullptr;
}

std::string translation_languages_json() {
    // Built on the first call and kept; C++ makes this initialisation happen once even with
    // several threads.
    static const std::string answer = [] {
        OJson arr = OJson::array();
        for (const auto& l : LANGUAGES) {
            OJson row = OJson::object();
            row["code"] = std::string(l.code);
            row["name"] = std::string(l.name);
            row["english"] = std::string(l.english);
            arr.push_back(std::move(row));
        }
        return to_json_text(arr);
    }();
    return answer;
}

}  // namespace vk
