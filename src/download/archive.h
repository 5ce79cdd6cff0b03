#pragma once
// Reading ZIP and compressed tar archives entry by entry (libarchive), and unpacking them safely:
// entries whose names are absolute, climb out through "..", or hold NUL are skipped, and links are
// never created.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/result.h"

struct archive;

namespace vk {

enum class EntryKind { File, Directory, Symlink, Hardlink, Other };

struct ArchiveEntry {
    std::string name;  // as stored
    EntryKind kind = EntryKind::Other;
    std::string link;  // target of a link entry
    unsigned perm = 0;
};

class ArchiveReader {
public:
    // Errors: the system's text when the file cannot be opened, the archive reader's text when it
    // is not a readable archive.
    static Result<ArchiveReader> open(const std::filesystem::path& file);

    ArchiveReader(ArchiveReader&& o) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) = delete;
    ArchiveReader(const ArchiveReader&) = delete;
    ~ArchiveReader();

    // The next entry; none after the last. Error: the archive reader's text.
    Result<std::optional<ArchiveEntry>> next();

    // Streams the current entry's content into a new or truncated file with exactly this mode.
    // Errors: "파일 저장 실패 ({target}): {system text}" (create, write) or the archive reader's text
    // (read).
    Status extract_to(const std::filesystem::path& target, unsigned mode);
    // The same into a file already open for writing, which stays open; errors name it as `named`.
    Status extract_into(int fd, const std::filesystem::path& named, unsigned mode);

private:
    ArchiveReader(struct archive* a, platform::Fd fd) : a_(a), fd_(std::move(fd)) {}
    struct archive* a_ = nullptr;
    platform::Fd fd_;
};

// The entry name as a relative path with "/" separators and neither empty, "." nor ".." parts;
// none when it holds NUL, is absolute (a root or a drive prefix) or leaves its top through "..".
// Backslashes count as separators.
std::optional<std::string> safe_entry_name(std::string_view name);

// Unpacks the entries below the archive folder `root` ("" for the whole archive) into `dest`,
// which is created. Folders are created, files written with their execute bits kept, and a link
// whose target lies inside the unpacked tree is written as a copy of that file. `proceed` is asked
// before every entry; when it answers false the unpacking stops with `stop_text`. A folder or file
// that cannot be written is named in the error, with the system's reason (see make_folders and
// file_write_error).
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                      std::string_view root, const std::function<bool()>& proceed,
                      std::string_view stop_text);

}  // namespace vk
