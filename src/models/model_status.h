#pragma once
// What is known about one catalogue model on this machine: files on disk, environment, GPU fit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "worker/catalogue.h"
#include "worker/model_folder.h"

namespace vk {

struct ModelInfo {
    std::string id;
    std::string name;
    std::string repo;
    std::string env;
    std::string role;
    std::uint64_t size_mb = 0;
    std::string license;
    std::string languages;
    std::string japanese;
    bool gpu = false;
    std::string cpu;
    std::string vram_note;
    std::uint64_t vram_mb = 0;
    bool diarization = false;
    std::string timestamps;
    bool enabled = false;
    std::string note;
    bool installed = false;
    std::uint64_t installed_mb = 0;
    bool env_ready = false;
    bool runnable = false;
    std::string fit;
    std::string fit_note;
    bool recommended = false;
};

// The status of one row with the given GPU memory (MiB, when known). Never fails.
ModelInfo compute_model_status(const ModelSpec& spec, std::optional<std::uint64_t> vram_mb);

// The status with this machine's GPU memory from the once-per-process hardware probe.
ModelInfo model_status(const ModelSpec& spec);

}  // namespace vk
