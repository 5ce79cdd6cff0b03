/*
 * Names cached media files by hash and looks after the folder that holds them. A caller stamps the
 * video with its size and write time; a key function then lays out path text, stamp and its own
 * ending as bytes and hashes them to 64 bits. An edited video therefore gets another name, and its
 * old file is no longer looked up. Changing the byte layout or the hash orphans the files cached
 * so far.
 */
#include "video/cache_key.h"


#include <cerrno>
#include <chrono>
#include <cstdio>

#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace vk {

namespace {

// b must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

// Reads from the highest byte down, so the value is the same on every host and p needs no
// alignment.
std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The byte 0xFF cannot occur in UTF-8, so it marks where a UTF-8 path ends; the numbers after it
// have fixed widths.
std::string stamp_prefix(std::string_view path_text, const MediaStamp& stamp) {
    std::string m(path_text);
    m.push_back(static_cast<char>(0xFF));
    put_le(m, stamp.size, 8);
    put_le(m, 1, 8);
    put_le(m, static_cast<std::uint64_t>(stamp.filetime), 8);
    return m;
}

}  // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    auto p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    std::size_t whole = n - n % 8;
    auto compress = [&](std::uint64_t m) {
        s.v3 ^= m;
        for (int r = 0; r < c_rounds; ++r) s.round();
        s.v0 ^= m;
    };
    for (std::size_t i = 0; i < whole; i += 8) compress(load_le64(p + i));
    // The last block holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below. With 11 bytes, one whole block goes first, then bytes 8 to 10 with 11 on top. It is
    // compressed even when nothing is left over.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
    for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
    compress(last);
    s.v2 ^= 0xFF;
    for (int r = 0; r < d_rounds; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::int64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
    // 11644473600 is the number of seconds from 1601 to 1970. For example, 1 s and 250 ns give
    // 116444736010000002; what is below 100 ns is dropped.
    return (seconds + 11644473600LL) * 10'000'000LL + nanoseconds / 100;
}

Result<MediaStamp> read_media_stamp(const std::filesystem::path& video) {
    auto facts = platform::file_facts(video);
    if (!facts) return std::move(facts).take_error();
    MediaStamp m;
    m.size = facts->size;
    m.filetime = filetime_from_unix(facts->modified_sec, facts->modified_nsec);
    return m;
}

std::uint64_t audio_cache_key(std::string_view path_text, const MediaStamp& stamp, std::uint32_t audio_ordinal) {
    std::string m = stamp_prefix(path_text, stamp);
    put_le(m, audio_ordinal, 4);
    return siphash13_zero_key(m);
}

std::uint64_t preview_cache_key(std::string_view path_text, const MediaStamp& stamp) {
    std::string m = stamp_prefix(path_text, stamp);
    m += "preview-v1";
    m.push_back(static_cast<char>(0xFF));
    return siphash13_zero_key(m);
}

Result<std::filesystem::path> media_tmp_dir() {
    auto data = make_data_dir();
    if (!data) return std::move(data).take_error();
    std::filesystem::path tmp = *data / "tmp";
    std::error_code ec;
    std::filesystem::create_directories(tmp, ec);
    if (!ec) return tmp;
    // The library's code for a file in the way can vary, so that case is looked up and given one
    // fixed text.
    if (auto facts = platform::file_facts(tmp); facts && !facts->is_directory)
        return err(platform::os_error_text(EEXIST));
    return err(platform::os_error_text(ec.value()));
}

void remove_old_media_files() {
    auto made_by_runs = [](std::string_view name) {
        // A finished preview lacks ".part." and is kept, while finished audio does match and goes
        // by its age.
        return ((starts_with(name, "burn_sub_") || starts_with(name, "burn_sub.")) && ends_with(name, ".ass")) ||
               (starts_with(name, "audio_") && ends_with(name, ".wav")) ||
               (starts_with(name, "preview_") && ends_with(name, ".mp4") && name.find(".part.") != std::string_view::npos);
    };
    platform::remove_old_files(exe_dir() / "data" / "tmp", made_by_runs,
                               std::chrono::system_clock::now() - std::chrono::hours(24));
}

std::string hex16(std::uint64_t key) {
    // 16 digits and the terminating zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(key));
    return buf;
}

}  // namespace vk
