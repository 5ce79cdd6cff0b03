/*
 * Picks one model to recommend from the machine's GPU facts and turns catalogue rows into the JSON
 * text of a model list. The choice is made once per list; each row then gets its status from
 * compute_model_status, and the row whose id equals the choice is flagged. The JSON step only
 * copies the finished fields and decides nothing.
 */
#include "models/model_list.h"

#include "lib/json.h"
#include "lib/text.h"

namespace vk {

const std::array<std::string_view, 10> RECOMMENDED_MODELS = {
    "kotoba-whisper-v2.2",    "whisper-large-v3", "buzzasr-japanese", "whisper-large-v3-turbo",
    "reazonspeech-nemo-v2",   "qwen3-asr-1.7b",   "kotoba-whisper-v2.1", "sensevoice-small",
    "parakeet-tdt-0.6b-ja",   "kana-whisper",
};

namespace {

const ModelSpec* find_in(std::span<const ModelSpec> catalogue, std::string_view id) {
    for (const auto& row : catalogue)
        if (row.id == id) return &row;
    return nullptr;
}

std::optional<std::string_view> processor_choice(std::span<const ModelSpec> catalogue) {
    // The preference order decides, not the catalogue's order: an id without a row, with a
    // disabled row or with a row of another role is passed over for the next one.
    for (std::string_view id : RECOMMENDED_MODELS) {
        const ModelSpec* row = find_in(catalogue, id);
        if (row && row->enabled && row->role == "asr" && starts_with(row->cpu, "가능")) return id;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> recommended_model_id(const HardwareInfo& hw, std::span<const ModelSpec> catalogue) {
    if (hw.cuda && hw.vram_mb) {
        // 90 % of the GPU's memory counts as usable, in whole MiB.
        const std::uint64_t usable = *hw.vram_mb * 9 / 10;
        // The division rounds down, so 2504 MiB gives 2253 and passes, while 2503 gives 2252 and
        // does not. At the lower bound 1025 MiB gives 922 and passes; 1024 gives 921 and goes on
        // to the processor choice.
        if (usable >= 2253) return "kotoba-whisper-v2.2";
        if (usable >= 922) return "sensevoice-small";
    }
    return processor_choice(catalogue);
}

std::vector<ModelInfo> list_model_infos(const HardwareInfo& hw, std::span<const ModelSpec> catalogue) {
    const auto chosen = recommended_model_id(hw, catalogue);
    std::vector<ModelInfo> out;
    out.reserve(catalogue.size());
    for (const auto& row : catalogue) {
        ModelInfo info = compute_model_status(row, hw.vram_mb);
        // Without a choice the flag is false on every row.
        info.recommended = chosen && row.id == *chosen;
        out.push_back(std::move(info));
    }
    return out;
}

std::string model_list_json(const std::vector<ModelInfo>& models) {
    OJson arr = OJson::array();
    for (const auto& m : models) {
        OJson o = OJson::object();
        o["id"] = m.id;
        o["name"] = m.name;
        o["repo"] = m.repo;
        o["env"] = m.env;
        o["role"] = m.role;
        o["size_mb"] = m.size_mb;
        o["license"] = m.license;
        o["languages"] = m.languages;
        o["japanese"] = m.japanese;
        o["gpu"] = m.gpu;
        o["cpu"] = m.cpu;
        o["vram_note"] = m.vram_note;
        o["vram_mb"] = m.vram_mb;
        o["diarization"] = m.diarization;
        o["timestamps"] = m.timestamps;
        o["enabled"] = m.enabled;
        o["note"] = m.note;
        o["installed"] = m.installed;
        o["installed_mb"] = m.installed_mb;
        o["env_ready"] = m.env_ready;
        o["runnable"] = m.runnable;
        o["fit"] = m.fit;
        o["fit_note"] = m.fit_note;
        o["recommended"] = m.recommended;
        arr.push_back(std::move(o));
    }
    return to_json_text(arr);
}

}  // namespace vk
