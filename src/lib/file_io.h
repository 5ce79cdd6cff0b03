#pragma once
// The portable installation's folders, the atomic writer and the input-file check.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vk {

namespace fs = std::filesystem;

class TempFile;

// The folder that holds the running executable; empty when it cannot be determined.
fs::path exe_dir();
// Tests point the executable folder at a temporary folder; an empty path restores the real one.
void set_exe_dir_override(const fs::path& dir);

// exe_dir()/data, created with its parents on every call (errors ignored).
fs::path data_dir();

// The data folder, created like data_dir, for writers: a failure is answered, naming the folder and
// the cause, "데이터 폴더를 만들 수 없습니다 ({folder}): {system text}", where a write below it would
// only report a missing path.
Result<fs::path> make_data_dir();

// Creates a folder with its parents. Error: "폴더를 만들 수 없습니다 ({folder}): {system text}", where
// the folder named is the part of the path that stands in the way when one exists but is not a
// folder, else the folder asked for.
Status make_folders(const fs::path& dir);

// The error of a file that could not be written: "파일 저장 실패 ({file}): {reason}".
std::string file_write_error(const fs::path& file, std::string_view reason);

// A path as text, parts that are not valid UTF-8 shown as U+FFFD.
std::string path_text(const fs::path& p);

// True when the path's metadata can be read (links followed) and it is neither a folder nor a link.
bool exists_as_file(const fs::path& p);

// The whole content of a regular file, or the system's error text; a folder fails with the system's
// text for a folder, anything else that is not a regular file (a FIFO, a device) with "not a regular file".
// A file longer than `max_bytes` when opened fails with "file too large" and is not read.
Result<std::string> read_file_bytes(const fs::path& p, std::uint64_t max_bytes = UINT64_MAX);

// Who may read a file that write_atomic makes: anyone the umask allows, or its owner alone (files
// that hold secrets; the temporary file is private from its creation on).
enum class FileAccess { Normal, OwnerOnly };

// Replaces a file: content to a new temporary file of its own beside the target (named after the
// target, ending in ".tmp", a TempFile), flushed to disk, renamed over the target. The new file keeps
// the permissions of the regular file it replaces. Error: "파일 저장 실패 ({target}): {system text}".
// Writes to one target are serialised.
Status write_atomic(const fs::path& target, std::string_view bytes, FileAccess access = FileAccess::Normal);

// Writes a whole file in place, creating it or replacing the content of one of that name; the error
// is the system's text alone. For files whose readers never see them half-written.
Status write_file_in_place(const fs::path& p, std::string_view bytes);

// Flushes a finished temporary file to disk and publishes it under the target's name; on failure the
// temporary file is removed. Error: "파일 저장 실패 ({target}): {system text}".
Status commit_file(TempFile& tmp, const fs::path& target);

// Keeps `text` in a file: the file is replaced (write_atomic) only when it holds anything else.
Status keep_file(const fs::path& file, std::string_view text);

// Both paths name one existing file (same device and inode, links followed).
bool same_file(const fs::path& a, const fs::path& b);

// The existing file or folder a path names, as "{device}:{inode}" (links followed); none when it
// cannot be read.
std::optional<std::string> file_identity(const fs::path& p);

extern const std::vector<std::string> VIDEO_EXTENSIONS;

// Absolute, an existing file, and an allowed (lower-case) extension; returns the path.
Result<fs::path> check_input_file(std::string_view path, const std::vector<std::string>& allowed);

// The extension as check_input_file sees it: the text after the last "." of the file name, where a
// name whose only "." is its first character has none.
std::string file_extension(const fs::path& p);

}  // namespace vk
