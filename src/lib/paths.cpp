#include "lib/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    struct stat st {};
    int code = ::stat(d.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? ENOTDIR : ec.value();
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
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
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
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

Result<std::string> read_file_bytes(const fs::path& p, std::uint64_t max_bytes) {
    // Opened without waiting (a FIFO would block the open until a writer came) and judged by what was
    // opened, not by an earlier look at the name: only a regular file is read, never a FIFO or a
    // device that may never end.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return err(platform::last_os_error());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return err(platform::os_error_text(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return err(platform::os_error_text(EISDIR));
        return err("not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return err("file too large");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Read straight into the buffer, sized by the file's length.
    std::string data;
    platform::reserve_large(data, static_cast<std::size_t>(st.st_size) + 1);
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2 + 65536);
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return err(platform::os_error_text(e));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(used);
    return data;
}

namespace {
// The file a target names, as one text however the path is spelt ("a//b", "./b", a linked folder):
// the resolved folder and the file name. The text as given when the folder cannot be resolved.
std::string target_key(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return target.native();
    std::string key(real);
    std::free(real);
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

Status write_file_in_place(const fs::path& p, std::string_view bytes) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return err(platform::last_os_error());
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string e = platform::last_os_error();
            ::close(fd);
            return err(e);
        }
        off += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return err(platform::last_os_error());
    return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::string> file_identity(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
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
