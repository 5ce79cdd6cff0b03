// Preview proxies: the video itself when the web view can play it, else an H.264/AAC MP4 of at most
// 540 lines made once in data/tmp.
#include <gtest/gtest.h>

#include <thread>

#include "lib/media_scope.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "support/media_fixtures.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "video/cache_key.h"
#include "video/preview.h"

namespace vk::test {
namespace {

// Asks prepare_preview for previews of real videos and checks the answer, the files in data/tmp,
// the events and the job table. SetUp puts logging scripts in front of ffmpeg and ffprobe, and
// runs() counts their log lines, so a test can tell a fresh encode from an answer given without
// any work. proxy_path() rebuilds the expected file name from the video's path and stamp through
// the cache key. After success, failure and cancel alike, the job entry must be gone.
class PreviewTest : public InstallTest {
protected:
    // Each script appends one line to its log and then execs the real tool with the same
    // arguments, so output and exit status are the tool's own. A test that saves other tool paths
    // later replaces these.
    void SetUp() override {
        InstallTest::SetUp();
        for (const char* tool : {"ffmpeg", "ffprobe"})
            write_script(root / ("counting-" + std::string(tool)),
                         "#!/bin/sh\necho run >> " + sh_quote((root / (std::string(tool) + "-calls.txt")).string()) +
                             "\nexec /usr/bin/" + tool + " \"$@\"\n");
        save_tool_settings((root / "counting-ffmpeg").string(), (root / "counting-ffprobe").string());
    }
    // A tool that never ran has no log, so the zero expected for playable videos relies on
    // read_file giving text without newlines for a missing file.
    int runs(const char* tool) const {
        std::string s = read_file(root / (std::string(tool) + "-calls.txt"));
        return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    }
    CommandResult prepare(const std::string& job, const fs::path& video) {
        return call("prepare_preview", {{"jobId", job}, {"videoPath", video.string()}});
    }
    // The stamp is read from the file on disk, so the video must exist and stay unchanged between
    // the command and this call, else the name differs. The suffix gives the neighbouring part
    // name for the same key.
    fs::path proxy_path(const fs::path& video, const char* suffix = ".mp4") {
        auto stamp = read_media_stamp(video);
        EXPECT_TRUE(stamp.ok());
        return data() / "tmp" / ("preview_" + hex16(preview_cache_key(video.string(), *stamp)) + suffix);
    }
    // The check comes first because directory_iterator throws on a missing folder. Entries come in
    // no set order, so only a list of one entry is compared as a whole.
    std::vector<std::string> tmp_files() const {
        std::vector<std::string> out;
        if (!fs::exists(data() / "tmp")) return out;
        for (const auto& e : fs::directory_iterator(data() / "tmp")) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(PreviewTest, PlayableVideosAreAnsweredAsTheyAre) {
    fs::path mp4 = copy_fixture(playable_mp4(), root / "v", "clip.mp4");
    fs::path upper = copy_fixture(playable_mp4(), root / "v", "CLIP.MP4");
    fs::path with_subs = copy_fixture(mov_text_mp4(), root / "v", "subs.m4v");
    for (const fs::path& video : {mp4, upper, with_subs}) {
        auto r = prepare("p1", video);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, R"({"path":")" + video.string() + R"(","proxy":false})");
        EXPECT_TRUE(media_file_allowed(video));
    }
    EXPECT_EQ(runs("ffmpeg"), 0);
    EXPECT_TRUE(events->named("preview-progress").empty());
    EXPECT_FALSE(dispatcher.state().jobs.contains("p1"));
    EXPECT_TRUE(tmp_files().empty());
}

TEST_F(PreviewTest, ProxyIsMadeOnceAndAtMost540LinesHigh) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    auto r = prepare("p2", video);
    ASSERT_TRUE(r.ok()) << r.error();
    fs::path proxy = proxy_path(video);
    EXPECT_EQ(*r, R"({"path":")" + proxy.string() + R"(","proxy":true})");
    EXPECT_TRUE(media_file_allowed(proxy));
    EXPECT_FALSE(media_file_allowed(proxy.parent_path()));
    EXPECT_EQ(tmp_files(), std::vector<std::string>{proxy.filename().string()});
    EXPECT_FALSE(dispatcher.state().jobs.contains("p2"));

    Json probe = ffprobe_json(proxy);
    ASSERT_EQ(probe["streams"].size(), 2u);  // first video and first audio only, no subtitles
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][0]["height"], 540);
    // The source is 96×600, so 540 lines give 96 × 540 / 600 = 86.4, and yuv420p needs an even
    // width: 86.
    EXPECT_EQ(probe["streams"][0]["width"], 86);
    EXPECT_EQ(probe["streams"][0]["pix_fmt"], "yuv420p");
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
    EXPECT_EQ(probe["streams"][1]["sample_rate"], "44100");  // audio 0 of the fixture, not the 48 kHz one

    auto progress = events->named("preview-progress");
    ASSERT_FALSE(progress.empty());
    Json last = Json::parse(progress.back().payload);
    EXPECT_EQ(last["job_id"], "p2");
    EXPECT_EQ(last["msg"], "미리보기 영상 생성 중");
    EXPECT_EQ(last["pct"], 100.0);

    // The counts are taken after the first answer; the second request must add to neither, so a
    // finished proxy is found before ffprobe is asked.
    int ffprobe_runs = runs("ffprobe"), ffmpeg_runs = runs("ffmpeg");
    EXPECT_EQ(ffmpeg_runs, 1);
    auto again = prepare("p3", video);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *r);
    EXPECT_EQ(runs("ffprobe"), ffprobe_runs);
    EXPECT_EQ(runs("ffmpeg"), ffmpeg_runs);
}

TEST_F(PreviewTest, SmallVideosKeepTheirHeight) {
    // MP4 whose first audio stream is AC-3: not playable as it is.
    fs::path ac3_first = root / "v" / "ac3.mp4";
    fs::create_directories(ac3_first.parent_path());
    ASSERT_EQ(shell("/usr/bin/ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48:rate=5:duration=1 "
                    "-f lavfi -i sine=duration=1 -f lavfi -i sine=duration=1 -map 0:v -map 1:a -map 2:a "
                    "-c:v libx264 -preset ultrafast -c:a:0 ac3 -c:a:1 aac " + sh_quote(ac3_first.string())),
              0);
    auto r = prepare("p4", ac3_first);
    ASSERT_TRUE(r.ok()) << r.error();
    Json probe = ffprobe_json(proxy_path(ac3_first));
    // 540 is an upper bound, not a target: 48 lines stay 48.
    EXPECT_EQ(probe["streams"][0]["height"], 48);
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
}

TEST_F(PreviewTest, FailuresOfTheRun) {
    // No video stream: FFmpeg refuses "0:v:0" and its error is the answer; no part file stays.
    fs::path audio_only = root / "v" / "audio.mp4";
    fs::create_directories(audio_only.parent_path());
    ASSERT_EQ(shell("/usr/bin/ffmpeg -v error -nostdin -f lavfi -i sine=duration=1 -c:a aac " +
                    sh_quote(audio_only.string())),
              0);
    auto r = prepare("p5", audio_only);
    ASSERT_FALSE(r.ok());
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(r.error().rfind("ffmpeg 실패: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find("0:v:0"), std::string::npos) << r.error();
    EXPECT_TRUE(tmp_files().empty());
    EXPECT_FALSE(dispatcher.state().jobs.contains("p5"));

    // FFmpeg missing.
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    save_tool_settings((root / "no-ffmpeg").string(), std::nullopt);
    r = prepare("p6", video);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "ffmpeg 실행 실패: No such file or directory (os error 2)");
    EXPECT_FALSE(dispatcher.state().jobs.contains("p6"));

    // ffmpeg is still set to a missing path here, so this error also shows that the video is
    // checked before any start is tried.
    EXPECT_EQ(prepare("p7", root / "v" / "missing.mkv").error(),
              "파일을 찾을 수 없습니다: " + (root / "v" / "missing.mkv").string());
}

TEST_F(PreviewTest, ACancelledOrKilledRunLeavesNoPartFile) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    save_tool_settings(holding_ffmpeg(root).string(), std::nullopt);
    struct Case {
        std::string job;
        bool cancel;  // the key taken first, as cancel_job does; else a kill alone
        std::string error_start;
    };
    // Both runs end by a kill, but the answer differs: with the job key already taken it counts as
    // a cancel, otherwise as a failure of ffmpeg.
    for (const Case& c : std::vector<Case>{{"p8", true, "취소되었습니다."}, {"p9", false, "ffmpeg 실패: "}}) {
        auto result = stop_held_run(dispatcher.state().jobs, root, c.job, c.cancel, [&] { return prepare(c.job, video); });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().rfind(c.error_start, 0), 0u) << result.error();
        EXPECT_TRUE(tmp_files().empty());
        EXPECT_FALSE(dispatcher.state().jobs.contains(c.job));
        EXPECT_EQ(log_lines_from("prepare_preview").back(), "실패: " + result.error());
    }
}

// A link planted in tmp at the part name that previews once used is never written through.
TEST_F(PreviewTest, APlantedLinkIsNeverWrittenThrough) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    fs::path victim = root / "elsewhere" / "file";
    write_file(victim, "the user's own file");
    fs::create_directories(data() / "tmp");
    fs::path planted = proxy_path(video, ".part.mp4");
    // A run that opened this name for writing would follow the link and overwrite the victim.
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    auto r = prepare("pl", video);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(victim), "the user's own file");
    EXPECT_EQ(ffprobe_json(proxy_path(video))["streams"][0]["codec_name"], "h264");
    // The link must survive as a link: the run neither replaced nor removed what it found at this
    // name.
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(tmp_files().size(), 2u);  // the proxy and the planted link
}

}  // namespace
}  // namespace vk::test
