/*
 * Reports the translation providers and writes such a list as JSON. Keys and model status are read
 * again on each call, so a change shows in the next answer.
 */
#include "translate/providers.h"

#include "worker/catalogue.h"
#include "lib/json.h"
#include "models/model_status.h"
#include "translate/api_keys.h"

namespace vk {

std::vector<ProviderInfo> translation_providers() {
    const bool nllb_runnable = model_status(*find_model("nllb-200-distilled-600m")).runnable;
    const bool openai_key = get_api_key("openai").has_value();
    const bool deepl_key = get_api_key("deepl").has_value();
    // The values fill ProviderInfo by position; the four flags are needs_key, has_key, local and
    // ready. openai is ready even without a key, deepl only with one, and nllb when its model is
    // runnable.
    return {
        {"openai", "OpenAI 호환 API (OpenAI/OpenRouter/Ollama/LM Studio 등)", true, openai_key, false, true,
         "키 없이도 로컬 서버(Ollama 등)는 사용 가능"},
        {"deepl", "DeepL API", true, deepl_key, false, deepl_key, "일본어→한국어 지원"},
        {"nllb", "로컬: NLLB-200 distilled 600M", false, false, true, nllb_runnable,
         "오프라인 실행, 라이선스 CC-BY-NC-4.0(비상업)"},
    };
}

std::string provider_infos_json(const std::vector<ProviderInfo>& list) {
    OJson arr = OJson::array();
    for (const auto& p : list) {
        OJson o = OJson::object();
        o["id"] = p.id;
        o["name"] = p.name;
        o["needs_key"] = p.needs_key;
        o["has_key"] = p.has_key;
        o["local"] = p.local;
        o["ready"] = p.ready;
        o["note"] = p.note;
        arr.push_back(std::move(o));
    }
    return to_json_text(arr);
}

}  // namespace vk
