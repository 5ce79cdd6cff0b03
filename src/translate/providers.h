#pragma once
// The answer of translation_providers: the three providers and whether each can be used now.
#include <string>
#include <vector>

namespace vk {

struct ProviderInfo {
    std::string id;
    std::string name;
    bool needs_key = false;
    bool has_key = false;
    bool local = false;
    bool ready = false;
    std::string note;
};

// openai, deepl, nllb, from the key store and the NLLB model's status at this moment.
std::vector<ProviderInfo> translation_providers();
std::string provider_infos_json(const std::vector<ProviderInfo>& list);

}  // namespace vk
