#pragma once
// File-system facts that differ between platforms.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"

namespace vk::platform {

// The size a folder listing reports for one entry, without following a link (a link counts with
// its own size); none when the entry cannot be read.
std::optional<std::uint64_t> listed_size(const std::filesystem::path& entry);

// The Python interpreter inside an environment folder: bin/python3 on this platform.
std::filesystem::path env_interpreter(const std::filesystem::path& env_dir);

// The identity of a file: its device and inode number, and when it was made, which tells a file from
// a later one that took over its freed inode number.
struct FileId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t born_ns = 0;  // nanoseconds since the Unix epoch; 0 where the file system keeps none
    auto operator<=>(const FileId&) const = default;
};

// A new empty file, open for writing.
struct NewFile {
    std::filesystem::path path;
    Fd fd;
    FileId id;
};

// Makes a file in `folder` under a name no entry there had: `prefix`, ".", 16 random hexadecimal
// digits, `suffix`. It is created only when nothing of that name exists, never through a link that
// another account planted there, with `mode` (less the umask). When the whole name would be longer
// than the folder's file system allows, `prefix` is shortened (at the start of a UTF-8 character) and
// the random part kept. `before_named`, when given, is shown the file (its path to be, descriptor and
// identity) before the name comes into being (the file is made without a name first, where the file
// system can; elsewhere right after), so that a record of the file can always precede it. The error is
// the system's text.
Result<NewFile> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view suffix, unsigned mode,
                                   const std::function<void(const NewFile&)>& before_named = nullptr);

// The longest file name the folder's file system takes, in bytes.
std::size_t longest_name(const std::filesystem::path& folder);

// Whether the name (not following a link) still names the file open as `fd`.
bool names_open_file(const std::filesystem::path& p, int fd);

// Removes `p` when it (not following a link) is the regular file with that identity; answers whether
// it did.
bool remove_file_if(const std::filesystem::path& p, const FileId& id);

// Writes all bytes to a descriptor; the error is the system's text.
Status write_all(int fd, std::string_view bytes);

// Flushes a file's content to the disk; the error is the system's text.
Status flush_to_disk(int fd);

// Sets who may read, write and run an open file; the error is the system's text.
Status set_file_mode(int fd, unsigned mode);

// The names of the entries directly in a folder; empty when it cannot be read.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// A file that one process at a time holds: its lock ends with the process that holds it, however that
// ends, so that a file still held belongs to a program that still runs.
class HeldFile {
public:
    // Makes a new file in `folder` as create_unique_file does (readable by the owner alone), holds
    // it, and flushes the folder so that the new name survives a power loss.
    static Result<HeldFile> create(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view suffix);
    // Opens an existing regular file (never through a link) and holds it; none when another process
    // holds it or it cannot be opened.
    static std::optional<HeldFile> take(const std::filesystem::path& p);

    const std::filesystem::path& path() const { return path_; }
    FileId id() const { return id_; }
    // Appends the bytes, and with `flush` flushes them to disk; the error is the system's text.
    Status append(std::string_view bytes, bool flush);
    // Makes the file empty.
    void clear();
    // The whole content, at most `max_bytes` of it.
    std::string read(std::size_t max_bytes);
    // Removes the file's name; the file stays held until it is dropped.
    void remove();

private:
    HeldFile(std::filesystem::path path, Fd fd, FileId id) : path_(std::move(path)), fd_(std::move(fd)), id_(id) {}
    std::filesystem::path path_;
    Fd fd_;
    FileId id_;
};

// Who may read, write and run a regular file (its 0777 bits; a link is not followed); none for
// anything else.
std::optional<unsigned> regular_file_mode(const std::filesystem::path& p);

// What the system reports of a path, links followed.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modified_sec = 0;   // last modification, seconds since the Unix epoch
    std::int64_t modified_nsec = 0;  // and the nanoseconds within that second
    bool is_directory = false;
    bool is_regular = false;
    std::uint64_t device = 0;  // with the inode, what tells one file from another
    std::uint64_t inode = 0;
};

// The facts of a path; the error is the system's text.
Result<FileFacts> file_facts(const std::filesystem::path& p);

// Removes one file (never a folder). The error is the system's text; a name that does not exist is
// no error when `missing_ok`.
Status remove_file(const std::filesystem::path& p, bool missing_ok = false);

// Renames a file over the target, replacing it. The error is the system's text.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a new file of exactly that name, open for writing; it fails when anything of that name
// exists (a link included). The error is the system's text.
Result<NewFile> create_new_file(const std::filesystem::path& p, unsigned mode);

// Opens a file for writing, creating it with `mode` (less the umask) or emptying the one of that name,
// never through a link. The error is the system's text.
Result<Fd> open_for_writing(const std::filesystem::path& p, unsigned mode);

// Opens a file for reading. The error is the system's text.
Result<Fd> open_for_reading(const std::filesystem::path& p);

// Closes a descriptor, answering what the system reports of its last writes; the descriptor is closed
// either way.
Status close_file(Fd& fd);

// Whether the name (not following a link) names the file with that identity.
bool names_file(const std::filesystem::path& p, const FileId& id);

// The whole content of a regular file, or the system's error text; a folder fails with the system's
// text for a folder, anything else that is not a regular file (a FIFO, a device) with "not a regular
// file". A file longer than `max_bytes` when opened fails with "file too large" and is not read.
Result<std::string> read_regular_file(const std::filesystem::path& p, std::uint64_t max_bytes);

// Writes a whole file in place (mode 0644 less the umask when it is new), creating it or replacing the
// content of one of that name. The error is the system's text.
Status write_whole_file(const std::filesystem::path& p, std::string_view bytes);

// Appends bytes to a file, creating it (mode 0644 less the umask) when it is missing. The error is the
// system's text.
Status append_to_file(const std::filesystem::path& p, std::string_view bytes);

// Sets a file's modification and access times to now (links followed); false when that fails.
bool touch_file(const std::filesystem::path& p);

// Whether this process may run the file the path names.
bool may_execute(const std::filesystem::path& p);

// Removes the regular files directly in `folder` whose names pass the test and that were last
// changed before `changed_before`. Links are never followed, the folder itself included, and nothing
// outside the folder is touched; what cannot be read or removed is passed over.
void remove_old_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& name_test,
                      std::chrono::system_clock::time_point changed_before);

}  // namespace vk::platform
