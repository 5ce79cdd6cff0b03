#pragma once
// Names of the cached audio and preview files in tmp: a 64-bit SipHash-1-3 (zero key) over the video's
// path, size, last-write time and what was made from it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vk {

// SipHash with c compression and d finalisation rounds over a byte string.
std::uint64_t siphash(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view data);
inline std::uint64_t siphash13_zero_key(std::string_view data) { return siphash(1, 3, 0, 0, data); }

// What the cache key reads of a video file (links followed).
struct MediaStamp {
    std::uint64_t size = 0;
    std::int64_t filetime = 0;  // last-write time in 100 ns since 1601-01-01 UTC
};

// Seconds and nanoseconds since 1970 as a Windows FILETIME.
std::int64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds);

// The error is the system's text.
Result<MediaStamp> read_media_stamp(const std::filesystem::path& video);

// path text, 0xFF, size, 1, last-write time, then the audio ordinal.
std::uint64_t audio_cache_key(std::string_view path_text, const MediaStamp& stamp, std::uint32_t audio_ordinal);
// path text, 0xFF, size, 1, last-write time, then "preview-v1" and 0xFF.
std::uint64_t preview_cache_key(std::string_view path_text, const MediaStamp& stamp);

// data/tmp, made with its parents; the error is the system's text (a file in the way: "File exists").
Result<std::filesystem::path> media_tmp_dir();

// Removes from data/tmp what runs leave behind when they are killed and nothing uses again: part
// files of preview proxies, burn-in subtitle files and extracted audio, once they are more than a
// day old (newer ones may belong to a copy of the program that is still running). Links are not
// followed and nothing outside data/tmp is touched.
void remove_old_media_files();

// 16 lower-case hexadecimal digits.
std::string hex16(std::uint64_t key);

}  // namespace vk
