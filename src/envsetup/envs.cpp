/*
 * Keeps the fixed table of environments and serves both the lookup by id and the JSON listing from
 * it, in table order.
 */
#include "envsetup/envs.h"

#include "worker/worker_files.h"
#include "lib/json.h"

namespace vk {

const std::array<EnvSpec, 3> PYTHON_ENVS = {{
    {"main", "기본 환경 (Whisper/Kotoba/SenseVoice/NLLB)", "3.13.3", "Python 자동 설치(시스템 Python 불필요)", 6.5f,
     "PyTorch CUDA 12.8 + transformers 5"},
    {"qwen", "Qwen 환경 (Qwen3-ASR/ForcedAligner)", "3.13.3", "Python 자동 설치(시스템 Python 불필요)", 5.5f,
     "qwen-asr가 transformers 4.57.6을 요구하여 분리"},
    {"nemo", "NeMo 환경 (ReazonSpeech)", "3.12.10", "Python 자동 설치(시스템 Python 불필요)", 7.0f,
     "NeMo 툴킷은 Python 3.12까지 지원"},
}};

const EnvSpec* find_env(std::string_view id) {
    for (const auto& e : PYTHON_ENVS)
        if (id == e.id) return &e;
    // A found row points into the constant table, so callers may keep the pointer without owning
    // it.
    return nullptr;
}

std::string list_envs_json() {
    OJson out = OJson::array();
    for (const auto& e : PYTHON_ENVS) {
        OJson row = OJson::object();
        row["id"] = e.id;
        row["name"] = e.name;
        // Looked up anew on each call, so a finished set-up shows in the next listing.
        row["ready"] = env_python(e.id).has_value();
        row["python_hint"] = e.python_hint;
        row["approx_gb"] = static_cast<double>(e.approx_gb);
        row["note"] = e.note;
        out.push_back(std::move(row));
    }
    return to_json_text(out);
}

}  // namespace vk
