#pragma once
// The fixed table of the models the application knows: recognition engines, the forced aligner and
// the local translation model.
#include <array>
#include <cstdint>
#include <string_view>

namespace vk {

struct ModelSpec {
    std::string_view id;         // engine id: the worker's --engine value and the worker log's name
    std::string_view name;       // display name
    std::string_view repo;       // model hub repository ("org/name")
    std::string_view env;        // Python environment: main, qwen or nemo
    std::string_view role;       // asr, aligner or translator
    std::uint64_t size_mb;       // size of the model's files in MiB
    std::string_view license;
    std::string_view languages;
    std::string_view japanese;
    bool gpu;                    // can run on the GPU
    std::string_view cpu;        // how it fares on the processor alone
    std::string_view vram_note;
    std::uint64_t vram_mb;       // GPU memory it needs, in MiB
    bool diarization;
    std::string_view timestamps;
    bool enabled;
    std::string_view note;
};

inline constexpr std::size_t MODEL_COUNT = 12;
extern const std::array<ModelSpec, MODEL_COUNT> MODEL_CATALOGUE;

// The row whose id equals the text byte for byte, or null.
const ModelSpec* find_model(std::string_view id);

// The local translation model's row.
const ModelSpec& translator_model();

}  // namespace vk
