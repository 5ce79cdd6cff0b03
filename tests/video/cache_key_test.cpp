// The cache key of extracted audio and preview proxies.
#include <gtest/gtest.h>

#include <string>

#include "video/cache_key.h"

namespace vk::test {
namespace {

std::string bytes_upto(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
    return s;
}

// The reference vectors published with SipHash (SipHash-2-4, key 00 01 .. 0f, message 00 01 .. n-1):
// the same code with other round counts.
TEST(SipHash, MatchesThePublishedVectors) {
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    struct Case {
        int len;
        std::uint64_t hash;
    };
    for (const Case& c : {Case{0, 0x726fdb47dd0e0e31ULL}, Case{1, 0x74f839c593dc67fdULL},
                          Case{2, 0x0d6c8009d9a94f5aULL}, Case{3, 0x85676696d7fb7e2dULL},
                          Case{15, 0xa129ca6149be45e5ULL}, Case{63, 0x958a324ceb064572ULL}})
        EXPECT_EQ(siphash(2, 4, k0, k1, bytes_upto(c.len)), c.hash) << c.len;
}

// SipHash-1-3 with the zero key, checked against an independent implementation (Python's own string
// hash, which is SipHash-1-3 keyed with zeros when PYTHONHASHSEED=0: hash(bytes(range(n)))).
TEST(SipHash, OneThreeWithTheZeroKey) {
    struct Case {
        int len;
        std::uint64_t hash;
    };
    for (const Case& c : {Case{1, 0x68a914128e01e473ULL}, Case{7, 0x2f098ab0c751325aULL},
                          Case{8, 0xead411e67ebe2eeaULL}, Case{9, 0x75927f9d95124362ULL},
                          Case{15, 0xf30eb725bb91c9eaULL}, Case{16, 0x8972188433a5c5b7ULL},
                          Case{63, 0x385d3e39e5f37359ULL}})
        EXPECT_EQ(siphash13_zero_key(bytes_upto(c.len)), c.hash) << c.len;
}

TEST(CacheKey, FiletimeCountsHundredsOfNanosecondsSince1601) {
    EXPECT_EQ(filetime_from_unix(0, 0), 116444736000000000LL);
    EXPECT_EQ(filetime_from_unix(1704164645, 678901234), 133486382456789012LL);
    EXPECT_EQ(filetime_from_unix(-11644473600LL, 99), 0);
}

// Keys worked out by hand for /videos/영화.mp4, 123,456,789 bytes, written 2024-01-02 03:04:05.678901234
// UTC: the byte string laid out field by field and hashed independently (see OneThreeWithTheZeroKey).
TEST(CacheKey, FixedKeysComputedByHand) {
    MediaStamp stamp{123456789, filetime_from_unix(1704164645, 678901234)};
    EXPECT_EQ(audio_cache_key("/videos/영화.mp4", stamp, 2), 0x2eea23cf45441104ULL);
    EXPECT_EQ(preview_cache_key("/videos/영화.mp4", stamp), 0x299e959c6b35b95eULL);
    EXPECT_EQ(hex16(0x2eea23cf45441104ULL), "2eea23cf45441104");
    EXPECT_EQ(hex16(0xabcULL), "0000000000000abc");
}

TEST(CacheKey, EveryInputChangesTheKey) {
    MediaStamp stamp{1000, 133486382456789012LL};
    auto base = audio_cache_key("/v/a.mp4", stamp, 0);
    EXPECT_NE(base, audio_cache_key("/v//a.mp4", stamp, 0));
    EXPECT_NE(base, audio_cache_key("/v/A.mp4", stamp, 0));
    EXPECT_NE(base, audio_cache_key("/v/a.mp4", MediaStamp{1001, stamp.filetime}, 0));
    EXPECT_NE(base, audio_cache_key("/v/a.mp4", MediaStamp{1000, stamp.filetime + 1}, 0));
    EXPECT_NE(base, audio_cache_key("/v/a.mp4", stamp, 1));
    EXPECT_NE(base, preview_cache_key("/v/a.mp4", stamp));
}

}  // namespace
}  // namespace vk::test
