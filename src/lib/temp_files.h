#pragma once
// Temporary files: every file the program makes in order to rename it to its final name, or for
// another program to read, is made here under a name of its own and recorded in a journal in the data
// folder from before it has its name until it is published or removed. A run that ends without doing
// either (killed, or the power lost) leaves the record behind, and the next start removes each file it
// names that is still the very file made then; a normal end removes the files still in the making.
// Nothing else is ever removed.
#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace vk {

// Why a temporary file was not published: its name no longer names the file the program made
// (another account that may write into the folder replaced it, with a link for instance).
inline constexpr const char* TEMP_FILE_REPLACED_TEXT = "임시 파일이 다른 파일로 바뀌었습니다.";

class TempFile {
public:
    // A new file "{stem}.{16 random hexadecimal digits}{suffix}" in `folder`, made as
    // platform::create_unique_file makes it (never through a link, the stem shortened when the name
    // would be too long), open for writing. The error is the system's text.
    static Result<TempFile> create(const std::filesystem::path& folder, std::string_view stem,
                                   std::string_view suffix, unsigned mode = 0644);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Removes the file unless it was published or kept.
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    // The descriptor the file was made with, open until the file is published (closed just before the
    // rename), removed or kept.
    int fd() const { return fd_.get(); }

    // Renames the file over `target` when its name still names the file made here (judged by the open
    // descriptor, not following links); otherwise TEMP_FILE_REPLACED_TEXT, and whatever is at the name
    // is left alone. When the rename itself fails the file stays, and the error is the system's text.
    Status publish(const std::filesystem::path& target);
    // Removes the file, when its name still names it.
    void remove();
    // Leaves the file where it is, no longer a temporary file: the user may still want what it holds.
    void keep();

private:
    TempFile(std::filesystem::path path, platform::Fd fd, platform::FileId id)
        : path_(std::move(path)), fd_(std::move(fd)), id_(id) {}
    void forget();

    std::filesystem::path path_;
    platform::Fd fd_;
    platform::FileId id_;
    bool done_ = false;
};

// A work file for another program to read: `bytes` in a new file in `folder` named after `name`, with
// the random part before its extension ("align_x.json" becomes "align_x.{random}.json"). The error is
// the system's text.
Result<TempFile> write_work_file(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

// At start: removes what runs of the program that have ended left, going by their journals in the data
// folder; a journal that a running copy of the program holds is passed over.
void remove_temp_files_of_ended_runs();

// At the program's normal end: removes the temporary files still in the making (the part files of
// running jobs among them) and this run's journals.
void remove_temp_files_at_end();

}  // namespace vk
