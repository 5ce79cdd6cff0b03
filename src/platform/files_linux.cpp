/*
 * Wraps the Linux file calls so that failures come back as values: the system's text, an empty
 * optional, false or an empty list. Files are told apart by an identity taken with statx, from a
 * name or from an open descriptor, and the functions that remove or compare by identity build on
 * that. New files get their name from create_unique_file, which HeldFile::create uses to take the
 * lock before the name appears where the file system allows it. A HeldFile then works through its
 * one descriptor, whose lock lasts as long as the file is held.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/system.h"

namespace vk::platform {

std::optional<std::uint64_t> listed_size(const std::filesystem::path& entry) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::filesystem::path env_interpreter(const std::filesystem::path& env_dir) { return env_dir / "bin" / "python3"; }

namespace {

// An identity together with the file's kind, both from one statx call, so that a caller can refuse
// a link, folder or device without a second look.
struct Identity {
    FileId id;
    bool regular = false;
};

// What `name` in `dirfd` is (`flags` as for statx: AT_EMPTY_PATH for the descriptor itself,
// AT_SYMLINK_NOFOLLOW for a link itself).
std::optional<Identity> identity_at(int dirfd, const char* name, int flags) {
    struct statx sx {};
    if (::statx(dirfd, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return std::nullopt;
    Identity out;
    out.id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.id.ino = sx.stx_ino;
    // The mask says which fields the file system really filled in. Without a birth time born_ns
    // stays 0, and device and inode alone tell files apart. A time of 1 s and 5 ns becomes
    // 1,000,000,005.
    if (sx.stx_mask & STATX_BTIME)
        out.id.born_ns = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
    out.regular = S_ISREG(sx.stx_mode);
    return out;
}

std::optional<FileId> id_of_open(int fd) {
    auto found = identity_at(fd, "", AT_EMPTY_PATH);
    if (!found) return std::nullopt;
    return found->id;
}

// The parent path of a bare file name is empty, and the system calls refuse an empty path, so it
// is read as the current folder. The pointer belongs to `folder` and is valid only as long as that
// is unchanged.
const char* folder_arg(const std::filesystem::path& folder) { return folder.empty() ? "." : folder.c_str(); }

}  // namespace

std::size_t longest_name(const std::filesystem::path& folder) {
    long n = ::pathconf(folder_arg(folder), _PC_NAME_MAX);
    // pathconf answers -1 both on failure and when there is no fixed limit; 255 stands in for
    // either.
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

Result<NewFile> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view suffix, unsigned mode,
                                   const std::function<void(const NewFile&)>& before_named) {
    // The random part is what keeps the name unique; the copy of the target's name gives way to it.
    const std::size_t fixed = 1 + 16 + suffix.size();
    const std::size_t limit = longest_name(folder);
    if (prefix.size() + fixed > limit) {
        // With a limit of 255 and a suffix of 4 bytes, 21 bytes are fixed and 234 remain for the
        // prefix. prefix[keep] is the first byte dropped: while it is a UTF-8 continuation byte
        // the cut lies inside a character, so it moves back to that character's first byte.
        std::size_t keep = limit > fixed ? limit - fixed : 0;
        while (keep > 0 && (static_cast<unsigned char>(prefix[keep]) & 0xC0) == 0x80) --keep;
        prefix = prefix.substr(0, keep);
    }
    auto new_name = [&] { return folder / (std::string(prefix) + "." + random_hex(8) + std::string(suffix)); };

    // Where the file system can make a file without a name, the name is given only after the caller
    // has recorded it: a run killed at any moment leaves no file that no record names.
    if (int tfd = ::open(folder_arg(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)); tfd >= 0) {
        // A file opened this way has no name, so if none can be given below it vanishes once its
        // descriptor is closed.
        NewFile made{{}, Fd(tfd), {}};
        if (auto id = id_of_open(tfd)) {
            made.id = *id;
            const std::string self = "/proc/self/fd/" + std::to_string(tfd);
            for (int attempt = 0; attempt < 16; ++attempt) {
                made.path = new_name();
                // Runs again for each new name tried, so the callback has to cope with several
                // calls; the last one describes the file that is returned.
                if (before_named) before_named(made);
                // Following the /proc link gives the open file itself the name. linkat never
                // replaces an existing entry, so a taken name shows as EEXIST and the next round
                // draws new digits.
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, made.path.c_str(), AT_SYMLINK_FOLLOW) == 0) return made;
                if (errno != EEXIST) break;  // the way below answers with the real cause
            }
        }
    }
    // Starts as EEXIST so that the loop is entered; it is also the error reported when all 16
    // names were taken.
    int code = EEXIST;
    // A name taken by chance is tried again with new digits; anything else is the answer.
    for (int attempt = 0; attempt < 16 && code == EEXIST; ++attempt) {
        std::filesystem::path path = new_name();
        // O_EXCL makes the check for an existing name and the creation one step, and it refuses a
        // link of that name too.
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
        if (fd.get() < 0) {
            code = errno;
            continue;
        }
        auto id = id_of_open(fd.get());
        if (!id) {
            // Kept before unlink, which may overwrite errno.
            code = errno;
            ::unlink(path.c_str());
            break;
        }
        NewFile made{std::move(path), std::move(fd), *id};
        if (before_named) before_named(made);
        return made;
    }
    return err(os_error_text(code));
}

// Compares what the name leads to now with what the descriptor holds. After a rename or a
// replacement the two differ, and a missing name answers false.
bool names_open_file(const std::filesystem::path& p, int fd) {
    auto named = identity_at(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW);
    auto open = id_of_open(fd);
    return named && open && named->id == *open;
}

bool remove_file_if(const std::filesystem::path& p, const FileId& id) {
    // Judged and removed through one open folder, so that both steps meet the same entry.
    Fd dir(::open(folder_arg(p.parent_path()), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    const std::string name = p.filename().native();
    auto found = identity_at(dir.get(), name.c_str(), AT_SYMLINK_NOFOLLOW);
    // The birth time in the identity matters here: a later file that reuses the freed inode number
    // is left alone.
    if (!found || !found->regular || found->id != id) return false;
    return ::unlinkat(dir.get(), name.c_str(), 0) == 0;
}

Status write_all(int fd, std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        // A write may take only part of the bytes: if 4 of 10 are taken, the next call starts at
        // offset 4 with the remaining 6. A call interrupted by a signal before it wrote anything
        // is repeated.
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(last_os_error());
        }
        off += static_cast<std::size_t>(n);
    }
    return {};
}

Status flush_to_disk(int fd) {
    if (::fsync(fd) != 0) return err(last_os_error());
    return {};
}

Status set_file_mode(int fd, unsigned mode) {
    // Unlike the mode given when a file is created, this one is not reduced by the umask.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return err(last_os_error());
    return {};
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder_arg(folder));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // Copied at once, because the next readdir may overwrite the entry. The names come in the
        // folder's own order, not sorted.
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

Result<HeldFile> HeldFile::create(const std::filesystem::path& folder, std::string_view prefix,
                                  std::string_view suffix) {
    // Held before it has its name: no other process ever finds it free while this one runs.
    bool held = false;
    // The callback may run more than once, and possibly for a second descriptor; `held` keeps the
    // last result, which belongs to the file returned.
    auto made = create_unique_file(folder, prefix, suffix, 0600,
                                   [&](const NewFile& f) { held = ::flock(f.fd.get(), LOCK_EX | LOCK_NB) == 0; });
    if (!made) return std::move(made).take_error();
    const int fd = made->fd.get();
    // In append mode each write goes to the current end of the file, so an append after clear()
    // starts at byte 0 and not at the old offset, which would leave a gap of zeros.
    if (!held || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND) != 0) {
        // The text is taken before unlink can change errno. A failed lock is reported as ENOLCK,
        // since later calls may have changed its own errno.
        std::string e = held ? last_os_error() : os_error_text(ENOLCK);
        ::unlink(made->path.c_str());
        return err(e);
    }
    // Best effort: when the folder cannot be opened or flushed, the file is still returned.
    Fd dir(::open(folder_arg(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return HeldFile(std::move(made->path), std::move(made->fd), made->id);
}

std::optional<HeldFile> HeldFile::take(const std::filesystem::path& p) {
    // O_NONBLOCK keeps the open from waiting on a special file. Once the file is known to be
    // regular and is locked, the flag is taken off again.
    Fd fd(::open(p.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    auto found = fd.get() < 0 ? std::nullopt : identity_at(fd.get(), "", AT_EMPTY_PATH);
    if (!found || !found->regular) return std::nullopt;
    // Does not wait: a lock held elsewhere gives none at once.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    ::fcntl(fd.get(), F_SETFL, (::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) | O_APPEND);
    return HeldFile(p, std::move(fd), found->id);
}

Status HeldFile::append(std::string_view bytes, bool flush) {
    if (auto st = write_all(fd_.get(), bytes); !st) return st;
    // fdatasync writes the data and the file size needed to read it back, but may leave out the
    // timestamps, which makes it cheaper than fsync.
    if (flush && ::fdatasync(fd_.get()) != 0) return err(last_os_error());
    return {};
}

void HeldFile::clear() { (void)::ftruncate(fd_.get(), 0); }

std::string HeldFile::read(std::size_t max_bytes) {
    std::string data;
    char chunk[8192];
    for (off_t at = 0; data.size() < max_bytes;) {
        // pread uses its own offset and leaves the descriptor's position alone. With a maximum of
        // 10,000 bytes the first call asks for 8192 and the second for at most 1808. An error
        // other than an interruption ends the loop, and what was read so far is returned.
        ssize_t n = ::pread(fd_.get(), chunk, std::min(sizeof chunk, max_bytes - data.size()), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    return data;
}

void HeldFile::remove() {
    // If another file has taken over the name, it stays. The lock belongs to the open file and not
    // to the name, so it outlasts the removal.
    if (names_open_file(path_, fd_.get())) ::unlink(path_.c_str());
}

std::optional<unsigned> regular_file_mode(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The mask drops the set-user, set-group and sticky bits.
    return static_cast<unsigned>(st.st_mode & 0777);
}

void remove_old_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& name_test,
                      std::chrono::system_clock::time_point changed_before) {
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) return;
    // On success the stream owns dir_fd and closedir closes it; only on failure must it be closed
    // here. The descriptor stays usable for the calls in the loop, which tie each entry to this
    // folder even if its path is renamed meanwhile.
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    // Whole seconds, rounded down for times after the epoch: a limit of 100.9 s becomes 100, so a
    // file changed at 100.2 stays and one changed at 99.9 goes.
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
    // Links are followed, so a link whose target is missing is an error.
    if (::stat(p.c_str(), &st) != 0) return err(last_os_error());
    FileFacts f;
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.modified_sec = st.st_mtim.tv_sec;
    f.modified_nsec = st.st_mtim.tv_nsec;
    f.is_directory = S_ISDIR(st.st_mode);
    f.is_regular = S_ISREG(st.st_mode);
    f.device = static_cast<std::uint64_t>(st.st_dev);
    f.inode = static_cast<std::uint64_t>(st.st_ino);
    return f;
}

Result<NewFile> create_new_file(const std::filesystem::path& p, unsigned mode) {
    Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (fd.get() < 0) return err(last_os_error());
    auto id = id_of_open(fd.get());
    if (!id) return err(last_os_error());
    return NewFile{p, std::move(fd), *id};
}

Result<Fd> open_for_writing(const std::filesystem::path& p, unsigned mode) {
    // An existing file is emptied by the open itself, before the caller writes anything; `mode`
    // counts only for a new one.
    Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
    if (fd.get() < 0) return err(last_os_error());
    return fd;
}

Result<Fd> open_for_reading(const std::filesystem::path& p) {
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return err(last_os_error());
    return fd;
}

Status close_file(Fd& fd) {
    // release() takes the descriptor out of `fd`, so that it is not closed a second time. Some
    // file systems report a failed write only at close, which is why the result is passed on.
    if (::close(fd.release()) != 0) return err(last_os_error());
    return {};
}

bool names_file(const std::filesystem::path& p, const FileId& id) {
    auto named = identity_at(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW);
    return named && named->id == id;
}

Result<std::string> read_regular_file(const std::filesystem::path& p, std::uint64_t max_bytes) {
    // Opened without waiting (a FIFO would block the open until a writer came) and judged by what was
    // opened, not by an earlier look at the name: only a regular file is read, never a FIFO or a
    // device that may never end.
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return err(last_os_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return err(last_os_error());
    if (!S_ISREG(st.st_mode)) {
        // Opening a folder for reading succeeds, so the error a read would give is supplied here.
        if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
        return err("not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return err("file too large");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // Read straight into the buffer, sized by the file's length.
    std::string data;
    // The spare byte lets the final read find the end without growing the buffer: a 100-byte file
    // gets 101 bytes, the first read can fill 100 and the next one returns 0.
    reserve_large(data, static_cast<std::size_t>(st.st_size) + 1);
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        // A read into no space would return 0 and pass for the end of the file. Files that report
        // size 0 but have content, as many under /proc do, start with 1 byte and grow to 65,538.
        if (used == data.size()) data.resize(data.size() * 2 + 65536);
        ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(last_os_error());
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // Cuts off the unused rest, also when the file became shorter after its size was taken.
    data.resize(used);
    return data;
}

namespace {
Status write_file_with(const std::filesystem::path& p, int flags, std::string_view bytes) {
    Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644));
    if (fd.get() < 0) return err(last_os_error());
    if (auto st = write_all(fd.get(), bytes); !st) return st;
    // Closed explicitly, so that an error reported only at close reaches the caller.
    return close_file(fd);
}
}  // namespace

Status write_whole_file(const std::filesystem::path& p, std::string_view bytes) {
    // The old content is gone once the file is open; a write that fails later leaves only the part
    // written so far.
    return write_file_with(p, O_TRUNC, bytes);
}

Status append_to_file(const std::filesystem::path& p, std::string_view bytes) {
    return write_file_with(p, O_APPEND, bytes);
}

// Null times stand for the current time, and flags of 0 follow a link to its target.
bool touch_file(const std::filesystem::path& p) { return ::utimensat(AT_FDCWD, p.c_str(), nullptr, 0) == 0; }

Status remove_file(const std::filesystem::path& p, bool missing_ok) {
    // unlink refuses folders, so those end as an error even with `missing_ok`.
    if (::unlink(p.c_str()) == 0 || (missing_ok && errno == ENOENT)) return {};
    return err(last_os_error());
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Both names must be on the same file system; otherwise rename fails and nothing is copied
    // instead.
    if (::rename(from.c_str(), to.c_str()) != 0) return err(last_os_error());
    return {};
}

// access judges by the real user and group, not the effective ones. A folder that may be searched
// also answers true.
bool may_execute(const std::filesystem::path& p) { return ::access(p.c_str(), X_OK) == 0; }

}  // namespace vk::platform
