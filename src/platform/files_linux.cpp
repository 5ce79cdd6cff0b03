#include "platform/files.h"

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

}  // namespace vk::platform
