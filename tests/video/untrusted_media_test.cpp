// Media files made by a stranger: files that FFmpeg would read as lists of the user's other files,
// and frames far larger than any video the studio meets. Every command refuses them before anything
// is written.
#include <gtest/gtest.h>

#include "lib/media_scope.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "video/audio.h"
#include "video/cache_key.h"
#include "video/probe.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;

class UntrustedMediaTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        // The real FFmpeg behind a wrapper that records its runs; the real ffprobe.
        write_script(root / "counting-ffmpeg",
                     "#!/bin/sh\necho \"$@\" >> " + sh_quote((root / "ffmpeg-runs.txt").string()) +
                         "\nexec /usr/bin/ffmpeg \"$@\"\n");
        save_tool_settings((root / "counting-ffmpeg").string(), std::nullopt);
        // The user's own videos: one elsewhere on the disk, two in the downloads folder and below.
        secret = copy_fixture(playable_mp4(), root / "private", "secret.mp4");
        downloads = root / "downloads";
        copy_fixture(two_audio_mkv(), downloads, "a.mkv");
        copy_fixture(playable_mp4(), downloads / "sub", "b.mp4");
        out = root / "out";
        fs::create_directories(out);
    }
    bool ffmpeg_ran() const { return fs::exists(root / "ffmpeg-runs.txt"); }
    std::string burn(const fs::path& video, const std::string& output) {
        Json cues = Json::array({{{"id", 1}, {"start_ms", 0}, {"end_ms", 500}, {"text", "자막"},
                                  {"translation", nullptr}, {"speaker", nullptr}}});
        auto r = call("burn_subtitles", {{"jobId", "burn-1"}, {"videoPath", video.string()}, {"cues", cues},
                                         {"mode", "source"}, {"output", output}});
        return r ? "ok" : r.error();
    }
    std::string preview(const fs::path& video) {
        auto r = call("prepare_preview", {{"jobId", "preview-1"}, {"videoPath", video.string()}});
        return r ? *r : r.error();
    }

    fs::path secret, downloads, out;
};

TEST_F(UntrustedMediaTest, EveryCommandRefusesAFileThatListsOtherFiles) {
    // A DASH manifest and its segments, as FFmpeg's own muxer writes them, of the private video.
    fs::path dash = downloads / "dash";
    fs::create_directories(dash);
    ASSERT_EQ(shell("/usr/bin/ffmpeg -v error -nostdin -i " + sh_quote(secret.string()) + " -c copy -f dash " +
                    sh_quote((dash / "m.mpd").string())),
              0);
    fs::copy_file(dash / "m.mpd", dash / "manifest.mkv");

    write_hls_playlist(downloads / "playlist.mkv", secret.string());
    write_hls_playlist(downloads / "relative.mp4", "../private/secret.mp4");
    write_hls_playlist(downloads / "live.ts", "../private/secret.mp4", true);
    write_concat_script(downloads / "list.m4v", {"a.mkv", "sub/b.mp4"});
    const std::vector<fs::path> hostile = {downloads / "playlist.mkv", downloads / "relative.mp4",
                                           downloads / "live.ts", downloads / "list.m4v", dash / "manifest.mkv"};
    const std::string refused = "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다.";
    Settings settings = load_settings();
    for (const auto& file : hostile) {
        SCOPED_TRACE(file.string());
        std::string name = file.stem().string();
        ends_within(120s, "the commands on " + file.string(), [&] {
            auto probed = call("probe_video", {{"path", file.string()}});
            EXPECT_EQ(probed ? *probed : probed.error(), refused);
            EXPECT_EQ(preview(file), refused);
            EXPECT_EQ(burn(file, (out / (name + ".mp4")).string()), refused);
            EXPECT_EQ(burn(file, (out / (name + ".mkv")).string()), refused);
            auto cues = call("extract_subtitle", {{"path", file.string()}, {"streamIndex", 0}});
            EXPECT_EQ(cues ? *cues : cues.error(), refused);
            auto dumped = call("dump_subtitle", {{"videoPath", file.string()},
                                                 {"streamIndex", 0},
                                                 {"outPath", (out / (name + ".srt")).string()}});
            EXPECT_EQ(dumped ? *dumped : dumped.error(), refused);
            auto wav = extract_audio(nullptr, "asr-1", file, 0, settings);
            EXPECT_EQ(wav ? wav->string() : wav.error(), refused);
        });
    }
    // Nothing was made of the other videos: no output, part file, proxy, extracted audio or subtitle
    // file, and FFmpeg never ran.
    EXPECT_EQ(entries_of(out), std::vector<std::string>{});
    EXPECT_EQ(entries_of(data() / "tmp"), std::vector<std::string>{});
    EXPECT_FALSE(ffmpeg_ran()) << read_file(root / "ffmpeg-runs.txt");
}

TEST_F(UntrustedMediaTest, ALivePlaylistIsRefusedAtOnceAndHoldsUpNoOtherExtraction) {
    fs::path live = downloads / "live.mkv";
    write_hls_playlist(live, secret.string(), true);
    Settings settings = load_settings();
    std::vector<std::string> reports;
    ProgressSink sink = [&](std::string_view, std::string_view, std::string_view msg, std::optional<double>) {
        reports.emplace_back(msg);
    };
    // FFmpeg reads a live playlist for as long as new segments may come, and the extraction lock is
    // held all that time: the refusal has to come before any reading.
    ends_within(120s, "the audio extraction of a live playlist", [&] {
        auto r = extract_audio(sink, "asr-1", live, 0, settings);
        EXPECT_EQ(r ? r->string() : r.error(), "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다.");
    });
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(ffmpeg_ran());

    fs::path ordinary = copy_fixture(playable_mp4(), downloads, "ordinary.mp4");
    ends_within(120s, "the audio extraction of an ordinary video after a live playlist", [&] {
        auto r = extract_audio(sink, "asr-2", ordinary, 0, settings);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_GT(fs::file_size(*r), 44u);
    });
    EXPECT_EQ(reports, std::vector<std::string>{"오디오 추출 중"});
}

TEST_F(UntrustedMediaTest, AFrameFarBeyond8KIsRefusedBeforePreviewOrBurnIn) {
    fs::path video = copy_fixture(huge_frame_mkv(), downloads, "still.mkv");
    // The probe still describes it, so that the import page can say what it is.
    auto probed = call("probe_video", {{"path", video.string()}});
    ASSERT_TRUE(probed.ok()) << probed.error();
    Json info = Json::parse(*probed);
    EXPECT_EQ(info["streams"][0]["width"], 8200);
    EXPECT_EQ(info["streams"][0]["height"], 8200);

    const std::string refused = "영상 해상도(8200×8200)가 너무 큽니다. 한 프레임이 8192×8192 화소 이하인 영상만 지원합니다.";
    EXPECT_EQ(preview(video), refused);
    EXPECT_EQ(burn(video, (out / "still.mp4").string()), refused);
    EXPECT_EQ(burn(video, (out / "still.mkv").string()), refused);
    EXPECT_EQ(entries_of(out), std::vector<std::string>{});
    EXPECT_EQ(entries_of(data() / "tmp"), std::vector<std::string>{});
    EXPECT_FALSE(ffmpeg_ran()) << read_file(root / "ffmpeg-runs.txt");
    EXPECT_FALSE(dispatcher.state().jobs.contains("preview-1"));
    EXPECT_FALSE(dispatcher.state().jobs.contains("burn-1"));
}

// A proxy that an earlier run made under a refused file's name is not answered for it, nor is the
// file itself answered as playable.
TEST_F(UntrustedMediaTest, ARefusedMp4IsAnsweredNeitherAsItIsNorWithAnEarlierProxy) {
    fs::path playlist = downloads / "film.mp4";
    write_hls_playlist(playlist, secret.string());
    auto stamp = read_media_stamp(playlist);
    ASSERT_TRUE(stamp.ok()) << stamp.error();
    fs::path proxy = data() / "tmp" / ("preview_" + hex16(preview_cache_key(playlist.string(), *stamp)) + ".mp4");
    copy_fixture(secret, proxy.parent_path(), proxy.filename().string());
    EXPECT_EQ(preview(playlist), "다른 파일을 불러오는 재생 목록이나 스크립트는 열 수 없습니다.");
    EXPECT_FALSE(media_file_allowed(proxy));
    EXPECT_FALSE(media_file_allowed(playlist));
    EXPECT_FALSE(ffmpeg_ran());
}

// A video the web view could play as it is, were its frame not so large: what the probe reports
// decides (an ffprobe that tells of an H.264 frame of 16000x16000 and lists no demuxers).
TEST_F(UntrustedMediaTest, AHugeFrameIsNotAnsweredAsPlayable) {
    fs::path video = copy_fixture(playable_mp4(), downloads, "huge.mp4");
    write_script(root / "fake-ffprobe",
                 "#!/bin/sh\n[ \"$2\" = -demuxers ] && exit 0\n"
                 "echo '{\"format\":{\"format_name\":\"mov,mp4,m4a,3gp,3g2,mj2\"},\"streams\":["
                 "{\"index\":0,\"codec_type\":\"video\",\"codec_name\":\"h264\",\"width\":16000,\"height\":16000},"
                 "{\"index\":1,\"codec_type\":\"audio\",\"codec_name\":\"aac\"}]}'\n");
    save_tool_settings((root / "counting-ffmpeg").string(), (root / "fake-ffprobe").string());
    EXPECT_EQ(preview(video), "영상 해상도(16000×16000)가 너무 큽니다. 한 프레임이 8192×8192 화소 이하인 영상만 지원합니다.");
    EXPECT_FALSE(media_file_allowed(video));
    EXPECT_FALSE(ffmpeg_ran());
}

}  // namespace
}  // namespace vk::test
