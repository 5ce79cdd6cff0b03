/*
 * Describes the machine: processor name, memory size and the first graphics card that nvidia-smi
 * lists. probe_hardware fills one record, running the tool as a child process, and leaves the
 * card's fields empty when that run fails. hardware_info keeps the first probe's result behind a
 * mutex for later callers, and hardware_info_json writes a record as JSON with null for a card
 * name or memory size that is not known.
 */
#include "lib/hardware.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>

#include "lib/json.h"
#include "lib/text.h"
#include "platform/process.h"
#include "platform/system.h"

namespace vk {

// Splits the line at its first comma: "Card A, 8192" gives the name "Card A" and 8192. Without a
// comma the whole line is the name.
std::pair<std::optional<std::string>, std::optional<std::uint64_t>> parse_nvidia_smi(std::string_view output) {
    std::string line = first_line(utf8_lossy(output));
    std::optional<std::string> name;
    std::optional<std::uint64_t> vram;
    auto comma = line.find(',');
    std::string_view name_part = std::string_view(line).substr(0, comma);
    auto trimmed = trim(name_part);
    if (!trimmed.empty()) name = std::string(trimmed);
    if (comma != std::string::npos) {
        std::string_view rest = trim(std::string_view(line).substr(comma + 1));
        if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
        // A field that is not all digits, such as "[N/A]", leaves the memory size unset but keeps
        // the name.
        bool digits = !rest.empty();
        for (char c : rest)
            if (c < '0' || c > '9') digits = false;
        std::uint64_t v = 0;
        if (digits) {
            auto r = std::from_chars(rest.data(), rest.data() + rest.size(), v);
            if (r.ec == std::errc() && r.ptr == rest.data() + rest.size()) vram = v;
        }
    }
    return {name, vram};
}

double ram_gb_from_bytes(std::uint64_t bytes) {
    // 17,000,000,000 bytes are 15.83 units of 2^30, which gives 15.8.
    return std::round(static_cast<double>(bytes) * std::ldexp(1.0, -30) * 10.0) / 10.0;
}

HardwareInfo probe_hardware() {
    HardwareInfo h;
    auto brands = platform::processor_brands();
    std::string_view brand = brands.empty() ? std::string_view() : trim(brands.front());
    h.cpu_name = brand.empty() ? "알 수 없는 CPU" : std::string(brand);
    platform::SpawnOptions opts;
    opts.argv = {"nvidia-smi", "--query-gpu=name,memory.total", "--format=csv,noheader,nounits"};
    // A hung driver tool must not hold every reader of the probe: the whole run, its end included,
    // gets ten seconds; a broken one that floods its output is stopped long before the program's
    // memory suffers (a real answer is a line per card).
    auto out = platform::run_capture(opts, std::chrono::seconds(10), MAX_NVIDIA_SMI_OUTPUT);
    if (out && !out->timed_out && !out->too_large && out->status.success()) {
        auto [name, vram] = parse_nvidia_smi(out->out);
        h.gpu_name = name;
        h.vram_mb = vram;
    }
    h.ram_gb = ram_gb_from_bytes(platform::total_physical_memory());
    // The name alone decides, so a card whose memory size could not be read still counts.
    h.cuda = h.gpu_name.has_value();
    return h;
}

namespace {
std::mutex HARDWARE_INFO_MUTEX;
std::optional<HardwareInfo> HARDWARE_INFO;
}  // namespace

HardwareInfo hardware_info() {
    std::lock_guard lk(HARDWARE_INFO_MUTEX);
    // The probe runs under the lock, so callers arriving meanwhile wait instead of starting
    // nvidia-smi again.
    if (!HARDWARE_INFO) HARDWARE_INFO = probe_hardware();
    return *HARDWARE_INFO;
}

void set_hardware_info_for_tests(std::optional<HardwareInfo> info) {
    std::lock_guard lk(HARDWARE_INFO_MUTEX);
    HARDWARE_INFO = std::move(info);
}

std::string hardware_info_json(const HardwareInfo& h) {
    OJson j = OJson::object();
    j["cpu_name"] = h.cpu_name;
    j["ram_gb"] = h.ram_gb;
    j["gpu_name"] = h.gpu_name ? OJson(*h.gpu_name) : OJson(nullptr);
    j["vram_mb"] = h.vram_mb ? OJson(*h.vram_mb) : OJson(nullptr);
    j["cuda"] = h.cuda;
    return to_json_text(j);
}

}  // namespace vk
