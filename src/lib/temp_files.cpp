#include "lib/temp_files.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/file_io.h"
#include "lib/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// The journals: data/journal/temp-files.{random}.journal, one per running program and data folder.
// Each line records one file by its identity, "{device} {inode} {birth in ns}": "+ {identity} {path in
// hexadecimal}" when it is made, "- {identity}" when it is published or removed; the journal is emptied
// whenever no file is left in the making. A line that a crash cut short is not read.
constexpr std::string_view kJournalStem = "temp-files";
constexpr std::string_view kJournalSuffix = ".journal";
// Far above any real journal: it is emptied whenever no temporary file is in the making.
constexpr std::size_t kMaxJournalBytes = 64u << 20;

fs::path journal_folder() { return exe_dir() / "data" / "journal"; }

std::string to_hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string id_text(const platform::FileId& id) {
    return std::to_string(id.dev) + " " + std::to_string(id.ino) + " " + std::to_string(id.born_ns);
}

struct Journal {
    platform::HeldFile file;
    std::size_t live = 0;
};

struct LiveFile {
    fs::path path;
    Journal* journal = nullptr;  // none when no journal could be made
};

// The files in the making and the journals that record them, behind one lock.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Journal>> journals;  // by journal folder
    std::map<platform::FileId, LiveFile> live;

    // This run's journal in the current data folder, made on first use; none when it cannot be made
    // (a read-only installation still saves to other folders, only without the record).
    Journal* journal() {
        const fs::path folder = journal_folder();
        auto it = journals.find(folder.native());
        if (it != journals.end()) return it->second.get();
        if (!make_folders(folder)) return nullptr;
        auto file = platform::HeldFile::create(folder, kJournalStem, kJournalSuffix);
        if (!file) return nullptr;
        auto& slot = journals[folder.native()];
        slot = std::make_unique<Journal>(Journal{std::move(*file), 0});
        return slot.get();
    }

    void record(const platform::NewFile& made) {
        std::lock_guard lk(mutex);
        std::error_code ec;
        fs::path path = fs::absolute(made.path, ec);
        if (ec) path = made.path;
        auto [it, is_new] = live.try_emplace(made.id);
        if (is_new) it->second.journal = journal();
        it->second.path = path;
        if (Journal* j = it->second.journal) {
            if (is_new) ++j->live;
            // Flushed before the file gets its name, so that no crash leaves a name without its record.
            (void)j->file.append("+ " + id_text(made.id) + " " + to_hex(path.native()) + "\n", true);
        }
    }

    void forget(const platform::FileId& id) {
        std::lock_guard lk(mutex);
        auto it = live.find(id);
        if (it == live.end()) return;
        if (Journal* j = it->second.journal) {
            if (--j->live == 0) j->file.clear();
            else (void)j->file.append("- " + id_text(id) + "\n", false);
        }
        live.erase(it);
    }
};

void drop_idle_journals();

Registry& registry() {
    static Registry* r = [] {
        // Journals that no file is left in are removed at a normal exit of the process too.
        std::atexit(drop_idle_journals);
        return new Registry;  // lives as long as the process
    }();
    return *r;
}

void drop_idle_journals() {
    Registry& r = registry();
    std::lock_guard lk(r.mutex);
    for (auto& [folder, journal] : r.journals)
        if (journal->live == 0) journal->file.remove();
}

// The files a journal still records as in the making.
std::map<platform::FileId, fs::path> recorded_files(const std::string& text) {
    std::map<platform::FileId, fs::path> files;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream line(text.substr(start, end - start));
        std::string mark, hex;
        platform::FileId id;
        if (!(line >> mark >> id.dev >> id.ino >> id.born_ns)) continue;
        if (mark == "-") files.erase(id);
        else if (mark == "+" && line >> hex)
            if (auto path = from_hex(hex); path && !path->empty()) files[id] = *path;
    }
    return files;
}

}  // namespace

Result<TempFile> TempFile::create(const fs::path& folder, std::string_view stem, std::string_view suffix,
                                  unsigned mode) {
    Registry& r = registry();
    std::vector<platform::FileId> recorded;
    auto made = platform::create_unique_file(folder, stem, suffix, mode, [&](const platform::NewFile& f) {
        r.record(f);
        recorded.push_back(f.id);
    });
    // A file that was recorded but never got its name is no longer in the making.
    for (const auto& id : recorded)
        if (!made || id != made->id) r.forget(id);
    if (!made) return std::move(made).take_error();
    return TempFile(std::move(made->path), std::move(made->fd), made->id);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), id_(other.id_), done_(other.done_) {
    other.done_ = true;
}

TempFile::~TempFile() { remove(); }

void TempFile::forget() {
    if (done_) return;
    done_ = true;
    registry().forget(id_);
    fd_.reset();
}

Status TempFile::publish(const fs::path& target) {
    if (done_ || !platform::names_open_file(path_, fd_.get())) {
        forget();
        return err(TEMP_FILE_REPLACED_TEXT);
    }
    // Closed before it takes the final name: a program written this way can be run at once.
    fd_.reset();
    if (auto moved = platform::rename_file(path_, target); !moved) return moved;
    forget();
    return {};
}

void TempFile::remove() {
    if (done_) return;
    (void)platform::remove_file_if(path_, id_);
    forget();
}

void TempFile::keep() { forget(); }

Result<TempFile> write_work_file(const fs::path& folder, std::string_view name, std::string_view bytes) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) dot = name.size();
    auto file = TempFile::create(folder, name.substr(0, dot), name.substr(dot));
    if (!file) return file;
    if (auto st = platform::write_all(file->fd(), bytes); !st) return std::move(st).take_error();
    return file;
}

void remove_temp_files_of_ended_runs() {
    const fs::path folder = journal_folder();
    for (const auto& name : platform::folder_entries(folder)) {
        if (!starts_with(name, std::string(kJournalStem) + ".") || !ends_with(name, kJournalSuffix)) continue;
        // Held: a copy of the program that still runs is still making these files.
        auto journal = platform::HeldFile::take(folder / name);
        if (!journal) continue;
        for (const auto& [id, path] : recorded_files(journal->read(kMaxJournalBytes)))
            (void)platform::remove_file_if(path, id);
        journal->remove();
    }
}

void remove_temp_files_at_end() {
    Registry& r = registry();
    std::lock_guard lk(r.mutex);
    for (const auto& [id, file] : r.live) (void)platform::remove_file_if(file.path, id);
    for (auto& [folder, journal] : r.journals) journal->file.remove();
    r.live.clear();
    r.journals.clear();
}

}  // namespace vk
