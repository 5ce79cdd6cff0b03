#include "models/model_status.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "asr/worker_files.h"
#include "lib/hardware.h"
#include "lib/paths.h"
#include "lib/text.h"
#include "platform/files.h"

namespace vk {

fs::path model_dir(std::string_view repo) {
    std::string name = "models--";
    for (char c : repo) {
        if (c == '/') name += "--";
        else name += c;
    }
    return exe_dir() / "models" / "hub" / name;
}

std::uint64_t dir_size(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        std::error_code sec;
        auto st = it->symlink_status(sec);
        if (sec) continue;
        if (st.type() == fs::file_type::directory) {
            total += dir_size(p);
            continue;
        }
        if (auto size = platform::listed_size(p)) total += *size;
    }
    return total;
}

namespace {

// Bytes of the hub's unfinished downloads in a model folder: "<blob>.incomplete" files in blobs/.
std::uint64_t partial_download_size(const fs::path& model) {
    std::error_code ec;
    fs::directory_iterator it(model / "blobs", ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (!ends_with(path_text(p.filename()), ".incomplete")) continue;
        std::error_code sec;
        if (it->symlink_status(sec).type() == fs::file_type::directory || sec) continue;
        if (auto size = platform::listed_size(p)) total += *size;
    }
    return total;
}

std::string gb(std::uint64_t mib) {
    return fixed_decimal(static_cast<double>(mib) / 1024.0, 1);
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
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
    m.installed_mb = on_disk >> 20;
    // A download that is still under way (or was broken off) is on disk but not installed.
    std::uint64_t complete_mb = (on_disk - std::min(on_disk, partial_download_size(dir))) >> 20;
    m.installed = complete_mb * 100 >= s.size_mb * 85 && is_folder(dir / "snapshots");
    m.env_ready = env_python(s.env).has_value();
    m.runnable = m.installed && m.env_ready && s.enabled;

    std::string cpu(s.cpu);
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
    m.recommended = false;
    return m;
}

ModelInfo model_status(const ModelSpec& spec) { return compute_model_status(spec, hardware_info().vram_mb); }

}  // namespace vk
