// Audio extraction for recognition: 16 kHz mono PCM WAV, cached in data/tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <thread>

#include "ffmpeg/tools.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "video/audio.h"
#include "video/cache_key.h"

namespace vk::test {
namespace {

// Reads from the highest byte down, so 80 3E 00 00 gives 0x3E80, which is 16000. The cast stops
// bytes from 0x80 up being sign-extended into the higher bits. The caller makes sure that four
// bytes exist at the offset.
std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Each test gets its own installation, run log and report list. Comparing runs() before and after
// a call tells a cache hit from a new extraction.
class AudioTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        // The real FFmpeg behind a wrapper that counts its runs.
        calls = root / "calls.txt";
        write_script(root / "counting-ffmpeg",
                     "#!/bin/sh\necho \"$@\" >> " + sh_quote(calls.string()) + "\nexec /usr/bin/ffmpeg \"$@\"\n");
        settings.ffmpeg_path = (root / "counting-ffmpeg").string();
        sink = [this](std::string_view event, std::string_view job, std::string_view msg, std::optional<double> pct) {
            // ConcurrentRequestsShareOneRun hands this sink to four threads, so the list needs the
            // lock.
            std::lock_guard lk(m);
            reports.push_back(std::string(event) + "|" + std::string(job) + "|" + std::string(msg) + "|" +
                              (pct ? std::to_string(*pct) : "none"));
        };
    }
    // The wrapper appends one line per start, so newlines equal runs as long as no argument
    // contains one. Failed runs count too, because the line is written before FFmpeg starts.
    int runs() const {
        std::string s = read_file(calls);
        return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    }
    // Rebuilds the cache name from the path text, the file's current stamp and the audio ordinal.
    // Call it after the last change to the video, since a new stamp gives another name.
    fs::path expected_cache(const fs::path& video, std::uint32_t ordinal) {
        auto stamp = read_media_stamp(video);
        EXPECT_TRUE(stamp.ok());
        return data() / "tmp" / ("audio_" + hex16(audio_cache_key(video.string(), *stamp, ordinal)) + ".wav");
    }
    std::vector<fs::path> tmp_files() const {
        std::vector<fs::path> out;
        if (!fs::exists(data() / "tmp")) return out;
        for (const auto& e : fs::directory_iterator(data() / "tmp")) out.push_back(e.path().filename());
        // Directory order is unspecified; sorting lets a test pick an entry by index.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path calls;
    Settings settings;
    std::mutex m;
    std::vector<std::string> reports;
    ProgressSink sink;
};

TEST_F(AudioTest, ExtractsMono16kPcmAndReusesTheFile) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    auto r = extract_audio(sink, "asr-1", video, 1, settings);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, expected_cache(video, 1));
    EXPECT_EQ(runs(), 1);
    // FFmpeg reads the video as a local file with the probe's demuxers only, and writes into the part
    // file it was handed open.
    std::string input;
    // The wrapper's echo joins arguments with single spaces, so the trailing space kept here lets
    // this text be spliced into the expected log line.
    for (const auto& a : local_input_args(settings, video)) input += a + " ";
    EXPECT_EQ(input.substr(0, 43), "-protocol_whitelist file -format_whitelist ");
    EXPECT_NE(input.find(",matroska,"), std::string::npos) << input;
    EXPECT_EQ(read_file(calls), "-v error -nostdin -y " + input +
                                    "-map 0:a:1 -vn -ac 1 -ar 16000 -c:a pcm_s16le -f wav /proc/self/fd/3\n");
    EXPECT_EQ(reports, (std::vector<std::string>{"asr-progress|asr-1|오디오 추출 중|none"}));

    std::string wav = read_file(*r);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    // The chunks start after the 12 bytes of "RIFF", the size and "WAVE". Walking them, instead of
    // assuming fixed offsets, allows for extra chunks before the samples.
    std::size_t at = 12;
    bool fmt_seen = false;
    std::uint32_t data_bytes = 0;
    while (at + 8 <= wav.size()) {
        std::string id = wav.substr(at, 4);
        std::uint32_t len = le32(wav, at + 4);
        if (id == "fmt ") {
            fmt_seen = true;
            EXPECT_EQ(le16(wav, at + 8), 1);        // PCM
            EXPECT_EQ(le16(wav, at + 10), 1);       // mono
            EXPECT_EQ(le32(wav, at + 12), 16000u);  // samples per second
            EXPECT_EQ(le16(wav, at + 22), 16);      // bits per sample
        }
        // This is the length the header claims, so the check below also fails if FFmpeg left a
        // placeholder there.
        if (id == "data") data_bytes = len;
        // RIFF pads chunks to an even length without counting the pad byte: a length of 16
        // advances 24 bytes, a length of 25 advances 34.
        at += 8 + len + (len & 1);
    }
    EXPECT_TRUE(fmt_seen);
    // One second of the 880 Hz track, whole: 16,000 two-byte samples (give or take the codec's padding).
    EXPECT_NEAR(static_cast<double>(data_bytes), 32000.0, 3200.0);

    // The same unchanged video and ordinal: the same file at once, no FFmpeg, no report.
    reports.clear();
    auto again = extract_audio(sink, "asr-2", video, 1, settings);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *r);
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(reports.empty());

    // Another ordinal, another path text for the same file: new names.
    ASSERT_TRUE(extract_audio(sink, "j", video, 0, settings).ok());
    // The doubled slash names the same file, but the key is made from the text as given, so this
    // is a cache miss.
    fs::path other_text = fs::path(root.string() + "/v//film.mkv");
    auto doubled = extract_audio(sink, "j", other_text, 1, settings);
    ASSERT_TRUE(doubled.ok());
    EXPECT_NE(*doubled, *r);
    EXPECT_EQ(runs(), 3);

    // A changed modification time: a new extraction under a new name; the old file stays.
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(video.c_str(), times), 0);
    auto changed = extract_audio(sink, "j", video, 1, settings);
    ASSERT_TRUE(changed.ok());
    EXPECT_NE(*changed, *r);
    EXPECT_TRUE(fs::exists(*r));
    EXPECT_EQ(runs(), 4);
    // One file for each run: ordinals 1 and 0, the doubled slash and the new time. A leftover part
    // file would make it five.
    EXPECT_EQ(tmp_files().size(), 4u);
}

TEST_F(AudioTest, MissingOrdinalFailsAndLeavesNoFile) {
    fs::path video = copy_fixture(playable_mp4(), root / "v", "one.mp4");
    // Ordinals count from 0 among the audio streams, so 1 asks this file for a second track and
    // FFmpeg itself reports the failure.
    auto r = extract_audio(sink, "j", video, 1, settings);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("오디오 추출 실패: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find("matches no streams"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().back() != '\n', true);
    EXPECT_TRUE(tmp_files().empty());
}

TEST_F(AudioTest, AHeaderOnlyFileIsMadeAgain) {
    fs::path video = copy_fixture(playable_mp4(), root / "v", "one.mp4");
    fs::path cache = expected_cache(video, 0);
    // 44 bytes is the size of a plain PCM WAV header without samples, so a file this small must
    // not pass for a finished extraction.
    write_file(cache, std::string(44, 'x'));
    auto r = extract_audio(sink, "j", video, 0, settings);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(read_file(cache).substr(0, 4), "RIFF");

    // 45 bytes count as a finished file.
    fs::path video2 = copy_fixture(playable_mp4(), root / "v", "two.mp4");
    write_file(expected_cache(video2, 0), std::string(45, 'x'));
    ASSERT_TRUE(extract_audio(sink, "j", video2, 0, settings).ok());
    // Still the one run made for the first video: the size alone decides, as 45 bytes of 'x' are
    // accepted without a look at their content.
    EXPECT_EQ(runs(), 1);
}

TEST_F(AudioTest, ConcurrentRequestsShareOneRun) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    // Each thread writes only its own slot, so the vector needs no lock; join() makes the results
    // visible here.
    std::vector<Result<fs::path>> results(4, err(""));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = extract_audio(sink, "j", video, 0, settings); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, *results[0]);
    }
    EXPECT_EQ(runs(), 1);
    // Only the request that runs FFmpeg reports progress; the other three get the path without a
    // report.
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AudioTest, AFolderUnderTheCacheNameFailsTheRename) {
    fs::path video = copy_fixture(playable_mp4(), root / "v", "one.mp4");
    fs::path cache = expected_cache(video, 0);
    // A folder does not count as a cached file, so FFmpeg runs to its end and the failure comes
    // only when the part file is renamed over it.
    fs::create_directories(cache / "inside");
    EXPECT_EQ(extract_audio(sink, "j", video, 0, settings).error(), "Is a directory (os error 21)");
    EXPECT_EQ(runs(), 1);
    auto files = tmp_files();
    ASSERT_EQ(files.size(), 2u);  // the folder in the way and the part file kept
    std::string stem = cache.stem().string();
    // The part file sorts first: after the shared stem and dot, a hex digit comes before the "w"
    // of "wav".
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(stem + R"(\.[0-9a-f]{16}\.part\.wav)")))
        << files[0];
    EXPECT_GT(fs::file_size(data() / "tmp" / files[0]), 44u);
}

TEST_F(AudioTest, AFileUsedAgainCountsAsNewForTheCleanUpAtStart) {
    fs::path video = copy_fixture(playable_mp4(), root / "v", "one.mp4");
    auto r = extract_audio(sink, "j", video, 0, settings);
    ASSERT_TRUE(r.ok()) << r.error();
    // Sets the file back 172,800 seconds. The cache hit below must renew its time, or the clean-up
    // would see a file two days old.
    struct timeval two_days_ago[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimes(r->c_str(), two_days_ago), 0);
    ASSERT_TRUE(extract_audio(sink, "j", video, 0, settings).ok());
    EXPECT_EQ(runs(), 1);
    remove_old_media_files();
    EXPECT_TRUE(fs::exists(*r));
}

TEST_F(AudioTest, FilesystemFailuresAreTheSystemText) {
    EXPECT_EQ(extract_audio(sink, "j", root / "missing.mkv", 0, settings).error(),
              "No such file or directory (os error 2)");
    fs::path video = copy_fixture(playable_mp4(), root / "v", "one.mp4");
    // A plain file named tmp makes creating the folder fail with EEXIST, error 17, before FFmpeg
    // is started.
    write_file(data() / "tmp", "a file where the folder belongs");
    EXPECT_EQ(extract_audio(sink, "j", video, 0, settings).error(), "File exists (os error 17)");
    EXPECT_EQ(runs(), 0);
}

}  // namespace
}  // namespace vk::test
