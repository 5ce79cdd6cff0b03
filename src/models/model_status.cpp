/*
 * Builds the status of one catalogue row from the row's own fields, the model's folder and
 * environment on disk, and the GPU memory passed in. The disk facts and the row's enabled flag
 * decide whether the model is runnable; the memory affects only the fit and its note, so a
 * runnable model may still be short of memory.
 */
#include "models/model_status.h"

#include <charconv>
#include <system_error>

#include "worker/worker_files.h"
#include "lib/hardware.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/files.h"

namespace vk {

namespace {

std::string gb(std::uint64_t mib) {
    return fixed_decimal(static_cast<double>(mib) / 1024.0, 1);
}

}  // namespace

ModelInfo compute_model_status(const ModelSpec& s, std::optional<std::uint64_t> vram) {
    ModelInfo m;
    m.id = s.id;
    m.name = s.name;
    m.repo = s.repo;
    m.env = s.env;
    m.role = s.role;
    m.size_mb = s.size_mb;
    m.license = s.license;
    m.languages = s.languages;
    m.japanese = s.japanese;
    m.gpu = s.gpu;
    m.cpu = s.cpu;
    m.vram_note = s.vram_note;
    m.vram_mb = s.vram_mb;
    m.diarization = s.diarization;
    m.timestamps = s.timestamps;
    m.enabled = s.enabled;
    m.note = s.note;

    fs::path dir = model_dir(s.repo);
    std::uint64_t on_disk = dir_size(dir);
    // Whole MiB, rounded down: 1,048,575 bytes show as 0. The completeness check below gets the
    // exact byte count.
    m.installed_mb = on_disk >> 20;
    m.installed = model_files_complete(s, dir, on_disk);
    m.env_ready = env_python(s.env).has_value();
    m.runnable = m.installed && m.env_ready && s.enabled;

    std::string cpu(s.cpu);
    // Tested first, so that a disabled row says so whatever the GPU.
    if (!s.enabled) {
        m.fit = "disabled";
        m.fit_note = "이 환경에서 검증되지 않아 비활성 상태입니다.";
    } else if (!vram) {
        m.fit = "cpu_only";
        m.fit_note = "사용 가능한 NVIDIA GPU가 없어 CPU로만 실행됩니다 (" + cpu + ").";
    } else if (s.gpu && *vram * 9 / 10 >= s.vram_mb) {
        m.fit = "gpu_ok";
        m.fit_note = "이 GPU로 실행 가능합니다 (필요 약 " + gb(s.vram_mb) + "GB ≤ 보유 " + gb(*vram) + "GB).";
    } else {
        m.fit = "vram_short";
        m.fit_note = "VRAM이 부족합니다 (필요 약 " + gb(s.vram_mb) + "GB > 보유 " + gb(*vram) + "GB). CPU로는 " + cpu + ".";
    }
    // One row alone cannot tell; list_model_infos sets the flag afterwards.
    m.recommended = false;
    return m;
}

ModelInfo model_status(const ModelSpec& spec) { return compute_model_status(spec, hardware_info().vram_mb); }

}  // namespace vk
