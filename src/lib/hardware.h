#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vk {

struct HardwareInfo {
    std::string cpu_name;
    double ram_gb = 0;
    std::optional<std::string> gpu_name;
    std::optional<std::uint64_t> vram_mb;
    bool cuda = false;
};

// Reads the first line of nvidia-smi's "name, memory.total" output.
std::pair<std::optional<std::string>, std::optional<std::uint64_t>> parse_nvidia_smi(std::string_view output);

// round(bytes / 2^30 * 10) / 10, halves away from zero.
double ram_gb_from_bytes(std::uint64_t bytes);

// The most nvidia-smi may write (both outputs together): a broken one that floods its output counts
// as one that failed.
inline constexpr std::size_t MAX_NVIDIA_SMI_OUTPUT = std::size_t{1} << 20;

HardwareInfo probe_hardware();

// The once-per-process probe result (computed by the first caller; others wait for it).
HardwareInfo hardware_info();
// Tests only: put a record into the cache (or reset it with none).
void set_hardware_info_for_tests(std::optional<HardwareInfo> info);

std::string hardware_info_json(const HardwareInfo& h);

}  // namespace vk
