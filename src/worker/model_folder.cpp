/*
 * Finds a catalogue model's folder beside the executable and judges from sizes on disk whether its
 * download is finished. model_installed measures the folder with dir_size, and
 * model_files_complete takes the unfinished parts off that total before comparing it with the
 * catalogue size. A folder that cannot be listed counts as 0 bytes, so a missing model is simply
 * not installed.
 */
#include "worker/model_folder.h"

#include <algorithm>
#include <system_error>

#include "lib/file_io.h"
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
    // A failed increment turns the iterator into the end, so the sum gathered so far is returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        std::error_code sec;
        // Looks at the link itself, so a loop of links cannot trap the recursion.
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

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

// std::min keeps the unsigned subtraction from wrapping if a running download has grown since
// on_disk was measured.
bool model_files_complete(const ModelSpec& s, const fs::path& dir, std::uint64_t on_disk) {
    // A download that is still under way (or was broken off) is on disk but not installed.
    std::uint64_t complete_mb = (on_disk - std::min(on_disk, partial_download_size(dir))) >> 20;
    // Asks for 85 percent of the catalogue size in whole MiB: with size_mb 1200, 1020 passes and
    // 1019 does not.
    return complete_mb * 100 >= s.size_mb * 85 && is_folder(dir / "snapshots");
}

bool model_installed(const ModelSpec& spec) {
    fs::path dir = model_dir(spec.repo);
    return model_files_complete(spec, dir, dir_size(dir));
}

}  // namespace vk
