#include "models/model_files.h"

#include <cstdio>
#include <iterator>
#include <system_error>

#include "worker/catalogue.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "models/model_download.h"
#include "models/model_status.h"
#include "platform/os_error.h"

namespace vk {

bool path_within(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        // A trailing separator leaves an empty last component, which matches anything.
        if (r->empty() && std::next(r) == root.end()) return true;
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

Status delete_model(const Jobs& jobs, std::string_view id) {
    const ModelSpec* spec = find_model(id);
    if (!spec) return err("알 수 없는 모델");
    fs::path dir = model_dir(spec->repo);
    fs::path root = exe_dir() / "models";
    if (!path_within(root, dir)) return {};

    // Held across the check and the removal, so no download of this model can start in between.
    auto guard = lock_downloads();
    if (download_running(jobs, id))
        return err("다운로드 중인 모델은 삭제할 수 없습니다. 다운로드를 취소하거나 완료된 뒤에 삭제해 주세요.");

    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    fs::remove_all(dir, ec);
    if (ec) return err("삭제 실패: " + platform::os_error_text(ec.value()));
    return {};
}

Result<std::string> read_model_log(std::string_view id) {
    const ModelSpec* spec = find_model(id);
    if (!spec) return err("알 수 없는 모델");
    fs::path file = data_dir() / "logs" / (std::string(spec->id) + ".log");
    // Any failure to read (no log yet, a folder of that name) answers the empty text.
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::string();
    return utf8_lossy(*bytes);
}

}  // namespace vk
