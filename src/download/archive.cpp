/*
 * Reads archives through libarchive, which is loaded at run time, and unpacks a chosen part of one
 * into a folder. The reader must be opened first, since that loads the function table the other
 * calls rely on; then each header is read in turn, and its content is available until the next
 * header is read. Unpacking reduces each stored name to a clean relative path, strips the archive
 * folder asked for, and writes folders and files at once. Links are collected on the way and
 * turned into file copies after the last entry.
 */
#include "download/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "lib/path_parts.h"
#include "lib/file_io.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/os_error.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;

// libarchive is opened when an archive is first read, not at every start of the program.
struct ArchiveApi {
    decltype(&::archive_entry_filetype) entry_filetype;
    decltype(&::archive_entry_hardlink) entry_hardlink;
    decltype(&::archive_entry_pathname) entry_pathname;
    decltype(&::archive_entry_perm) entry_perm;
    decltype(&::archive_entry_size_is_set) entry_size_is_set;
    decltype(&::archive_entry_size) entry_size;
    decltype(&::archive_entry_symlink) entry_symlink;
    decltype(&::archive_error_string) error_string;
    decltype(&::archive_read_data) read_data;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_next_header) read_next_header;
    decltype(&::archive_read_open_fd) read_open_fd;
    decltype(&::archive_read_support_filter_all) read_support_filter_all;
    decltype(&::archive_read_support_format_tar) read_support_format_tar;
    decltype(&::archive_read_support_format_zip) read_support_format_zip;
};

template <class F>
Status take(F& slot, const char* name) {
    return platform::take_library_function(slot, "libarchive.so.13", name);
}

// Every lookup runs while the list is being built, before the loop looks at any result, and the
// first failure in list order is the one reported. The table is static because callers keep a
// pointer to it.
Result<const ArchiveApi*> load_archive_api() {
    static ArchiveApi api;
    for (Status st : {take(api.entry_filetype, "archive_entry_filetype"),
                      take(api.entry_hardlink, "archive_entry_hardlink"),
                      take(api.entry_pathname, "archive_entry_pathname"),
                      take(api.entry_perm, "archive_entry_perm"),
                      take(api.entry_size_is_set, "archive_entry_size_is_set"),
                      take(api.entry_size, "archive_entry_size"),
                      take(api.entry_symlink, "archive_entry_symlink"),
                      take(api.error_string, "archive_error_string"),
                      take(api.read_data, "archive_read_data"),
                      take(api.read_free, "archive_read_free"),
                      take(api.read_new, "archive_read_new"),
                      take(api.read_next_header, "archive_read_next_header"),
                      take(api.read_open_fd, "archive_read_open_fd"),
                      take(api.read_support_filter_all, "archive_read_support_filter_all"),
                      take(api.read_support_format_tar, "archive_read_support_format_tar"),
                      take(api.read_support_format_zip, "archive_read_support_format_zip")}) {
        if (!st) return err(st.error());
    }
    return &api;
}

// The outcome is kept either way: after a failed load, later calls return the same error without
// another attempt.
Result<const ArchiveApi*> archive_api() {
    static const Result<const ArchiveApi*> loaded = load_archive_api();
    return loaded;
}

// The functions once an archive is open (its opening loaded them).
const ArchiveApi& lib() { return **archive_api(); }

std::string archive_text(struct archive* a) {
    const char* s = lib().error_string(a);
    return s ? std::string(s) : std::string("archive read error");
}

std::string fs_text(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

// The part of a safe name below the folder `root`; none when it lies elsewhere.
std::optional<std::string> below_root(const std::string& name, std::string_view root) {
    if (root.empty()) return name;
    // The slash after the prefix keeps similar names apart: with root "pkg", "pkg/bin/a" gives
    // "bin/a" while "pkgs/a" gives none. The root itself gives an empty string, which callers
    // treat as nothing to write.
    if (name.size() > root.size() && name.compare(0, root.size(), root) == 0 && name[root.size()] == '/')
        return name.substr(root.size() + 1);
    if (name == root) return std::string();
    return std::nullopt;
}

std::string parent_of(const std::string& name) {
    auto slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace

// Works on the text alone and never consults the disk. "a\b/../c" becomes "a/c", while "a/../../b"
// is refused because the second ".." finds nothing left to remove. A name such as "a/.." yields an
// empty string rather than none, so callers must handle both.
std::optional<std::string> safe_entry_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string n(name);
    for (char& c : n)
        if (c == '\\') c = '/';
    if (!n.empty() && n[0] == '/') return std::nullopt;
    bool letter = !n.empty() && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'));
    if (letter && n.size() >= 2 && n[1] == ':') return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::string_view part : path_parts(n)) {
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

Result<ArchiveReader> ArchiveReader::open(const fs::path& file) {
    auto fd = platform::open_for_reading(file);
    if (!fd) return std::move(fd).take_error();
    // This check has to come before the first use of lib(), which dereferences the loaded table
    // without testing it.
    Result<const ArchiveApi*> api = archive_api();
    if (!api) return err(api.error());
    struct archive* a = lib().read_new();
    if (!a) return err(platform::os_error_text(ENOMEM));
    lib().read_support_filter_all(a);
    lib().read_support_format_zip(a);
    lib().read_support_format_tar(a);
    // libarchive is given only the descriptor's number, so the reader has to keep the descriptor
    // open for as long as it reads. On failure the error text is copied before the handle that
    // holds it is freed.
    if (lib().read_open_fd(a, fd->get(), 64 * 1024) != ARCHIVE_OK) {
        std::string e = archive_text(a);
        lib().read_free(a);
        return err(e);
    }
    return ArchiveReader(a, std::move(*fd));
}

// The moved-from reader is left with a null handle, so its destructor frees nothing and the handle
// is released once.
ArchiveReader::ArchiveReader(ArchiveReader&& o) noexcept : a_(std::exchange(o.a_, nullptr)), fd_(std::move(o.fd_)) {}

ArchiveReader::~ArchiveReader() {
    // The reader lets go of the descriptor before it is closed.
    if (a_) lib().read_free(a_);
}

// The end of the archive is a success holding an empty optional, distinct from an error. A warning
// still delivers a usable entry and is accepted. Names are copied out because libarchive reuses
// its entry object for the next header. Content the caller did not read is skipped by the next
// call.
Result<std::optional<ArchiveEntry>> ArchiveReader::next() {
    struct archive_entry* e = nullptr;
    int r = lib().read_next_header(a_, &e);
    if (r == ARCHIVE_EOF) return std::optional<ArchiveEntry>();
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return err(archive_text(a_));
    ArchiveEntry out;
    const char* name = lib().entry_pathname(e);
    out.name = name ? name : "";
    out.perm = static_cast<unsigned>(lib().entry_perm(e));
    const char* hardlink = lib().entry_hardlink(e);
    auto type = lib().entry_filetype(e);
    // Some archives store content along with a hard link. Such an entry, with a size set and above
    // zero, falls through to the next branch and is extracted as a file, even when its type is 0;
    // only a link without content depends on its target.
    if (hardlink && !(lib().entry_size_is_set(e) && lib().entry_size(e) > 0)) {
        out.kind = EntryKind::Hardlink;
        out.link = hardlink;
    } else if (type == AE_IFREG || (hardlink && type == 0)) {
        out.kind = EntryKind::File;
    } else if (type == AE_IFDIR) {
        out.kind = EntryKind::Directory;
    } else if (type == AE_IFLNK) {
        out.kind = EntryKind::Symlink;
        const char* target = lib().entry_symlink(e);
        out.link = target ? target : "";
    }
    return std::optional<ArchiveEntry>(std::move(out));
}

// The file is created with mode 0600 and gets its final mode once the content is complete. Closing
// is checked too, because the system may report a write error only then. After a failure the
// partial file stays in place.
Status ArchiveReader::extract_to(const fs::path& target, unsigned mode) {
    auto fd = platform::open_for_writing(target, 0600);
    if (!fd) return err(file_write_error(target, fd.error()));
    if (Status st = extract_into(fd->get(), target, mode); !st) return st;
    if (Status st = platform::close_file(*fd); !st) return err(file_write_error(target, st.error()));
    return {};
}

// Consumes the current entry's content, so it works once per entry, after next() and before the
// following call to it. Zero bytes read marks the end of the content; an empty entry just gets its
// mode set.
Status ArchiveReader::extract_into(int fd, const fs::path& named, unsigned mode) {
    std::vector<char> buf(kCopyBuffer);
    while (true) {
        la_ssize_t n = lib().read_data(a_, buf.data(), buf.size());
        if (n < 0) return err(archive_text(a_));
        if (n == 0) break;
        if (Status st = platform::write_all(fd, std::string_view(buf.data(), static_cast<std::size_t>(n))); !st)
            return err(file_write_error(named, st.error()));
    }
    if (Status st = platform::set_file_mode(fd, mode); !st) return err(file_write_error(named, st.error()));
    return {};
}

// Works in two passes: entries in archive order, then the links. Stopping or failing leaves what
// was already written in `dest`, so cleaning up is up to the caller. `proceed` is not asked during
// the copying of links.
Status unpack_archive(const fs::path& archive, const fs::path& dest, std::string_view root,
                      const std::function<bool()>& proceed, std::string_view stop_text) {
    auto reader = ArchiveReader::open(archive);
    if (!reader) return std::move(reader).take_error();
    if (auto st = make_folders(dest); !st) return st;

    struct Link {
        std::string at;      // where the copy goes, below dest
        std::string source;  // the file it copies, below dest
    };
    // Links wait until the end because a link may come before the file it names in the archive.
    std::vector<Link> links;

    while (true) {
        if (!proceed()) return err(std::string(stop_text));
        auto entry = reader->next();
        if (!entry) return std::move(entry).take_error();
        if (!*entry) break;
        const ArchiveEntry& e = **entry;
        auto safe = safe_entry_name(e.name);
        if (!safe) continue;
        auto rel = below_root(*safe, root);
        // An empty remainder is the root folder itself, which `dest` already stands for.
        if (!rel || rel->empty()) continue;
        fs::path target = dest / *rel;
        switch (e.kind) {
        case EntryKind::Directory:
            if (auto st = make_folders(target); !st) return st;
            break;
        case EntryKind::File: {
            // An archive need not list a folder before the files in it, or at all.
            if (auto st = make_folders(target.parent_path()); !st) return st;
            // Any execute bit makes the file executable for everyone, and the other stored bits
            // are dropped: 0750 becomes 0755 and 0600 becomes 0644.
            auto st = reader->extract_to(target, (e.perm & 0111) ? 0755 : 0644);
            if (!st) return st;
            break;
        }
        case EntryKind::Symlink: {
            if (e.link.empty() || e.link[0] == '/' || e.link[0] == '\\') break;
            // A symlink's target is relative to the folder holding the link, so "lib/a" pointing
            // to "../x/b" resolves to "x/b". The full archive name is used, before the root is
            // stripped, so that a target which climbs above the root and comes back into it still
            // resolves.
            std::string parent = parent_of(*safe);
            auto source = safe_entry_name(parent.empty() ? e.link : parent + "/" + e.link);
            if (!source) break;
            auto source_rel = below_root(*source, root);
            if (source_rel && !source_rel->empty()) links.push_back({*rel, *source_rel});
            break;
        }
        case EntryKind::Hardlink: {
            // A hard link names its target from the top of the archive, so the link's own folder
            // is not put in front.
            auto source = safe_entry_name(e.link);
            if (!source) break;
            auto source_rel = below_root(*source, root);
            if (source_rel && !source_rel->empty()) links.push_back({*rel, *source_rel});
            break;
        }
        case EntryKind::Other:
            break;
        }
    }

    // Links become copies of the regular files they name (a link to a link once that one is
    // written); links to anything else are left out.
    bool progress = true;
    // Rounds repeat as long as one of them copied something. With a naming b, b naming c, and c a
    // file, the first round passes over a and copies b, and the second copies a. Links that name
    // each other in a circle never become files, so a round without progress ends the loop.
    while (progress && !links.empty()) {
        progress = false;
        for (auto it = links.begin(); it != links.end();) {
            fs::path source = dest / it->source;
            if (!platform::regular_file_mode(source)) {
                ++it;
                continue;
            }
            fs::path target = dest / it->at;
            if (auto made = make_folders(target.parent_path()); !made) return made;
            std::error_code ec;
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            if (ec) return err(file_write_error(target, fs_text(ec)));
            // Erasing returns the following element, so the iterator is not advanced here.
            it = links.erase(it);
            progress = true;
        }
    }
    return {};
}

}  // namespace vk
