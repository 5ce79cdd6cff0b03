#include "lib/file_io.h"

#include <array>
#include <cerrno>
#include <functional>
#include <mutex>

#include "lib/temp_files.h"
#include "lib/text.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/system.h"

namespace vk {

namespace {
std::mutex g_override_mutex;
fs::path g_override;
}  // namespace

void set_exe_dir_override(const fs::path& dir) {
    std::lock_guard lk(g_override_mutex);
    g_override = dir;
}

fs::path exe_dir() {
    {
        std::lock_guard lk(g_override_mutex);
        if (!g_override.empty()) return g_override;
    }
    auto exe = platform::executable_path();
    if (!exe || !exe->has_parent_path()) return {};
    return exe->parent_path();
}

fs::path data_dir() {
    fs::path d = exe_dir() / "data";
    std::error_code ec;
    fs::create_directories(d, ec);
    return d;
}

Result<fs::path> make_data_dir() {
    fs::path d = exe_dir() / "data";
    std::error_code ec;
    fs::create_directories(d, ec);
    if (!ec) return d;
    // Something that is not a folder standing at its place is reported as such.
    auto facts = platform::file_facts(d);
    int code = facts && !facts->is_directory ? ENOTDIR : ec.value();
    return err("데이터 폴더를 만들 수 없습니다 (" + path_text(d) + "): " + platform::os_error_text(code));
}

Status make_folders(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) return {};
    fs::path at = dir;
    int code = ec.value();
    // The nearest part of the path that exists: when it is not a folder, it is what stands in the way.
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        if (auto facts = platform::file_facts(p)) {
            if (!facts->is_directory) {
                at = p;
                code = ENOTDIR;
            }
            break;
        }
        if (p == p.parent_path()) break;
    }
    return err("폴더를 만들 수 없습니다 (" + path_text(at) + "): " + platform::os_error_text(code));
}

std::string file_write_error(const fs::path& file, std::string_view reason) {
    return "파일 저장 실패 (" + path_text(file) + "): " + std::string(reason);
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

bool exists_as_file(const fs::path& p) {
    auto facts = platform::file_facts(p);
    return facts && facts->is_regular;
}

Result<std::string> read_file_bytes(const fs::path& p, std::uint64_t max_bytes) {
    return platform::read_regular_file(p, max_bytes);
}

namespace {
// The file a target names, as one text however the path is spelt ("a//b", "./b", a linked folder):
// the resolved folder and the file name. The text as given when the folder cannot be resolved.
std::string target_key(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec) return target.native();
    std::string key = real.native();
    key += '/';
    key += target.filename().native();
    return key;
}

// Striped locks keep concurrent writes to one target apart without a growing table.
std::mutex& target_lock(const fs::path& target) {
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<std::string>{}(target_key(target)) % locks.size()];
}
}  // namespace

Status write_atomic(const fs::path& target, std::string_view bytes, FileAccess access) {
    std::lock_guard lk(target_lock(target));
    const bool owner_only = access == FileAccess::OwnerOnly;
    // A name of its own, made only when free and never through a link: in a folder that others may
    // write to, a link planted at a known temporary name would have the save overwrite its target.
    auto tmp = TempFile::create(target.parent_path(), target.filename().native(), ".tmp", owner_only ? 0600 : 0644);
    if (!tmp) return err(file_write_error(target, tmp.error()));
    Status st;
    // The file being replaced keeps who may read it (a private project stays private).
    if (!owner_only)
        if (auto mode = platform::regular_file_mode(target)) st = platform::set_file_mode(tmp->fd(), *mode);
    if (st) st = platform::write_all(tmp->fd(), bytes);
    if (!st) {
        tmp->remove();
        return err(file_write_error(target, st.error()));
    }
    return commit_file(*tmp, target);
}

Status commit_file(TempFile& tmp, const fs::path& target) {
    Status st = platform::flush_to_disk(tmp.fd());
    if (st) st = tmp.publish(target);
    if (st) return {};
    tmp.remove();
    return err(file_write_error(target, st.error()));
}

Status keep_file(const fs::path& file, std::string_view text) {
    if (auto current = read_file_bytes(file, text.size()); current && *current == text) return {};
    return write_atomic(file, text);
}

Status write_file_in_place(const fs::path& p, std::string_view bytes) { return platform::write_whole_file(p, bytes); }

bool same_file(const fs::path& a, const fs::path& b) {
    auto fa = platform::file_facts(a);
    auto fb = platform::file_facts(b);
    return fa && fb && fa->device == fb->device && fa->inode == fb->inode;
}

std::optional<std::string> file_identity(const fs::path& p) {
    auto facts = platform::file_facts(p);
    if (!facts) return std::nullopt;
    return std::to_string(facts->device) + ":" + std::to_string(facts->inode);
}

const std::vector<std::string> VIDEO_EXTENSIONS = {"mkv", "mp4", "m4v", "mov", "avi",
                                                   "webm", "ts", "m2ts", "wmv", "flv"};

std::string file_extension(const fs::path& p) {
    std::string name = p.filename().native();
    if (name == "..") return {};
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return {};
    return ext;
}

Result<fs::path> check_input_file(std::string_view path, const std::vector<std::string>& allowed) {
    if (!platform::is_absolute_path(path)) return err("절대 경로가 필요합니다.");
    fs::path p{std::string(path)};
    if (!exists_as_file(p)) return err("파일을 찾을 수 없습니다: " + std::string(path));
    std::string ext = to_lower(file_extension(p));
    for (const auto& a : allowed)
        if (a == ext) return p;
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (i) list += ", ";
        list += allowed[i];
    }
    return err("지원하지 않는 파일 형식입니다 (허용: " + list + ").");
}

}  // namespace vk
