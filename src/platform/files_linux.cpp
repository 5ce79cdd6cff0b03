#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/random.h"

namespace vk::platform {

std::optional<std::uint64_t> listed_size(const std::filesystem::path& entry) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::filesystem::path env_interpreter(const std::filesystem::path& env_dir) { return env_dir / "bin" / "python3"; }

Result<NewFile> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view suffix, unsigned mode) {
    int code = EEXIST;
    // A name taken by chance is tried again with new digits; anything else is the answer.
    for (int attempt = 0; attempt < 16 && code == EEXIST; ++attempt) {
        std::filesystem::path path = folder / (std::string(prefix) + "." + random_hex(8) + std::string(suffix));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) return NewFile{std::move(path), Fd(fd)};
        code = errno;
    }
    return err(os_error_text(code));
}

std::optional<unsigned> regular_file_mode(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 0777);
}

void remove_old_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& name_test,
                      std::chrono::system_clock::time_point changed_before) {
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(changed_before.time_since_epoch()).count();
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !name_test(name)) continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtim.tv_sec >= limit) continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

Result<FileFacts> file_facts(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return err(last_os_error());
    FileFacts f;
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.modified_sec = st.st_mtim.tv_sec;
    f.modified_nsec = st.st_mtim.tv_nsec;
    f.is_directory = S_ISDIR(st.st_mode);
    return f;
}

Status remove_file(const std::filesystem::path& p, bool missing_ok) {
    if (::unlink(p.c_str()) == 0 || (missing_ok && errno == ENOENT)) return {};
    return err(last_os_error());
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return err(last_os_error());
    return {};
}

bool may_execute(const std::filesystem::path& p) { return ::access(p.c_str(), X_OK) == 0; }

}  // namespace vk::platform
