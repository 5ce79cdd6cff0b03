#pragma once
// File-system facts that differ between platforms.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/process.h"
#include "platform/result.h"

namespace vk::platform {

// The size a folder listing reports for one entry, without following a link (a link counts with
// its own size); none when the entry cannot be read.
std::optional<std::uint64_t> listed_size(const std::filesystem::path& entry);

// The Python interpreter inside an environment folder: bin/python3 on this platform.
std::filesystem::path env_interpreter(const std::filesystem::path& env_dir);

// A new empty file, open for writing.
struct NewFile {
    std::filesystem::path path;
    Fd fd;
};

// Makes a file in `folder` under a name no entry there had: `prefix`, ".", 16 random hexadecimal
// digits, `suffix`. It is created only when nothing of that name exists, never through a link that
// another account planted there, with `mode` (less the umask). The error is the system's text.
Result<NewFile> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view suffix, unsigned mode);

// Who may read, write and run a regular file (its 0777 bits; a link is not followed); none for
// anything else.
std::optional<unsigned> regular_file_mode(const std::filesystem::path& p);

// What the system reports of a path, links followed.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modified_sec = 0;   // last modification, seconds since the Unix epoch
    std::int64_t modified_nsec = 0;  // and the nanoseconds within that second
    bool is_directory = false;
};

// The facts of a path; the error is the system's text.
Result<FileFacts> file_facts(const std::filesystem::path& p);

// Removes one file (never a folder). The error is the system's text; a name that does not exist is
// no error when `missing_ok`.
Status remove_file(const std::filesystem::path& p, bool missing_ok = false);

// Renames a file over the target, replacing it. The error is the system's text.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether this process may run the file the path names.
bool may_execute(const std::filesystem::path& p);

// Removes the regular files directly in `folder` whose names pass the test and that were last
// changed before `changed_before`. Links are never followed, the folder itself included, and nothing
// outside the folder is touched; what cannot be read or removed is passed over.
void remove_old_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& name_test,
                      std::chrono::system_clock::time_point changed_before);

}  // namespace vk::platform
