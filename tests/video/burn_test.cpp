// Burning subtitles into a video with the real FFmpeg and libass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <regex>
#include <thread>

#include "lib/file_io.h"
#include "lib/settings.h"
#include "support/media_fixtures.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "video/burn.h"

namespace vk::test {
namespace {

Json cue(unsigned id, int start, int end, const std::string& text, const Json& translation = nullptr) {
    return {{"id", id}, {"start_ms", start}, {"end_ms", end}, {"text", text}, {"translation", translation},
            {"speaker", nullptr}};
}

class BurnTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        // The real FFmpeg, made to log at the verbose level into a file of its own (libass reports
        // its font choices there) and to record its arguments and working folder.
        log = root / "ffmpeg.log";
        write_script(root / "verbose-ffmpeg",
                     "#!/bin/sh\npwd >> " + sh_quote((root / "cwd.txt").string()) + "\nfor a in \"$@\"; do echo \"$a\" >> " +
                         sh_quote((root / "args.txt").string()) + "; done\n[ \"$1 $2\" = \"-v error\" ] && shift 2\n"
                         "exec /usr/bin/ffmpeg -v verbose \"$@\" 2>>" + sh_quote(log.string()) + "\n");
        save_tool_settings((root / "verbose-ffmpeg").string(), std::nullopt);
        video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
        out = root / "out";
        fs::create_directories(out);
    }
    CommandResult burn(const std::string& job, const fs::path& from, const std::string& to,
                       const Json& cues, const std::string& mode = "source") {
        return call("burn_subtitles",
                    {{"jobId", job}, {"videoPath", from.string()}, {"cues", cues}, {"mode", mode}, {"output", to}});
    }
    std::vector<std::string> tmp_ass_files() const {
        std::vector<std::string> found;
        if (!fs::exists(data() / "tmp")) return found;
        for (const auto& e : fs::directory_iterator(data() / "tmp"))
            if (e.path().extension() == ".ass") found.push_back(e.path().filename().string());
        return found;
    }
    bool ffmpeg_ran() const { return fs::exists(root / "args.txt"); }

    fs::path log, video, out;
    Json korean = Json::array({cue(1, 0, 900, "안녕하세요, 자막입니다", "번역"), cue(2, 500, 1000, "두 번째 줄")});
};

TEST_F(BurnTest, KoreanTextIsDrawnWithoutMissingGlyphs) {
    fs::path target = out / "Film.mp4";
    write_file(target, "previous output");
    auto r = burn("b1", video, target.string(), korean, "bilingual");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");

    Json probe = ffprobe_json(target);
    ASSERT_EQ(probe["streams"].size(), 3u);  // the video and both audio streams, no subtitles
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][0]["pix_fmt"], "yuv420p");
    EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
    EXPECT_EQ(probe["streams"][2]["codec_name"], "aac");
    EXPECT_EQ(entries_of(out), std::vector<std::string>{"Film.mp4"});  // no part file left
    EXPECT_TRUE(tmp_ass_files().empty());
    EXPECT_FALSE(dispatcher.state().jobs.contains("b1"));

    // FFmpeg ran in tmp and found the subtitle file by its bare name, with a Korean font for the style.
    std::string text = read_file(log);
    EXPECT_NE(text.find("Added subtitle file: 'burn_sub."), std::string::npos) << text;
    EXPECT_NE(text.find("(2 styles, 2 events)"), std::string::npos) << text;
    EXPECT_NE(text.find("fontselect: (Malgun Gothic, 400, 0) -> "), std::string::npos) << text;
    EXPECT_EQ(text.find("Glyph 0x"), std::string::npos) << text;
    EXPECT_EQ(text.find("failed to find any fallback"), std::string::npos) << text;
    EXPECT_EQ(read_file(root / "cwd.txt"), fs::canonical(data() / "tmp").string() + "\n");
    std::string args = read_file(root / "args.txt");
    EXPECT_NE(args.find("\n-vf\nass=burn_sub."), std::string::npos) << args;
    // FFmpeg writes into the part file it was handed open.
    EXPECT_NE(args.find(".ass\n-c:v\nlibx264\n-preset\nmedium\n-crf\n20\n-pix_fmt\nyuv420p\n-c:a\naac\n-b:a\n192k\n-sn\n-dn\n"
                        "-f\nmp4\n/proc/self/fd/3\n"),
              std::string::npos)
        << args;

    auto progress = events->named("burn-progress");
    ASSERT_FALSE(progress.empty());
    Json last = Json::parse(progress.back().payload);
    EXPECT_EQ(last["job_id"], "b1");
    EXPECT_EQ(last["msg"], "자막 합성 중");
    EXPECT_EQ(last["pct"], 100.0);
}

TEST_F(BurnTest, MkvKeepsTheAudioAsItIs) {
    fs::path no_audio = root / "v" / "silent.mp4";
    ASSERT_EQ(shell("/usr/bin/ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v libx264 "
                    "-preset ultrafast " + sh_quote(no_audio.string())),
              0);
    struct Case {
        fs::path from;
        std::string to;
        std::vector<std::string> codecs;
    };
    for (const Case& c : std::vector<Case>{
             {video, (out / "Film.MKV").string(), {"h264", "flac", "pcm_s16le"}},
             {no_audio, (out / "silent.mp4").string(), {"h264"}},
         }) {
        auto r = burn("b2", c.from, c.to, korean);
        ASSERT_TRUE(r.ok()) << r.error();
        Json probe = ffprobe_json(c.to);
        std::vector<std::string> codecs;
        for (const auto& s : probe["streams"]) codecs.push_back(s["codec_name"]);
        EXPECT_EQ(codecs, c.codecs) << c.to;
    }
    EXPECT_NE(read_file(root / "args.txt").find("-c:a\ncopy\n-sn\n-dn\n-f\nmatroska\n/proc/self/fd/3\n"),
              std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

// A long title (Hangul or kana episode titles reach the limit) is burnt as long as the file system
// takes the name itself.
TEST_F(BurnTest, ANameAsLongAsTheFileSystemTakesIsWritten) {
    for (std::size_t bytes : {235u, 255u}) {
        const std::string name = long_file_name(".mp4", bytes);
        auto r = burn("bn", video, (out / name).string(), korean);
        ASSERT_TRUE(r.ok()) << bytes << ": " << r.error();
        EXPECT_EQ(ffprobe_json(out / name)["streams"][0]["codec_name"], "h264");
        EXPECT_EQ(entries_of(out), std::vector<std::string>{name});
        fs::remove(out / name);
    }
}

TEST_F(BurnTest, OutputsThatAreRefusedBeforeAnythingRuns) {
    const std::string refused = "출력 경로는 원본과 다른 절대 경로의 .mp4 / .mkv 여야 합니다.";
    ASSERT_EQ(::link(video.c_str(), (out / "hard.mkv").c_str()), 0);
    ASSERT_EQ(::symlink(video.c_str(), (out / "soft.mp4").c_str()), 0);
    struct Case {
        fs::path from;
        std::string to;
    };
    for (const Case& c : std::vector<Case>{
             {video, "out.mp4"},
             {video, (out / "a.mov").string()},
             {video, (out / "a").string()},
             {video, (out / ".mp4").string()},
             {video, (root / "v" / "." / "film.mkv").string()},
             {video, root.string() + "/v//film.mkv"},
             {video, root.string() + "\\v\\film.mkv"},
             {video, (out / "hard.mkv").string()},
             {video, (out / "soft.mp4").string()},
         }) {
        EXPECT_EQ(burn("b3", c.from, c.to, korean).error(), refused) << c.to;
    }
    EXPECT_FALSE(ffmpeg_ran());
    EXPECT_FALSE(fs::exists(data() / "tmp"));

    EXPECT_EQ(burn("b3", root / "v" / "missing.mkv", "out.mp4", korean).error(),
              "파일을 찾을 수 없습니다: " + (root / "v" / "missing.mkv").string());
    EXPECT_EQ(burn("b3", video, (out / "a.mp4").string(), korean, "both").error(), "지원하지 않는 내보내기 내용: both");
    EXPECT_EQ(call("burn_subtitles", {{"jobId", "b"}, {"videoPath", video.string()},
                                      {"cues", Json::array({{{"id", 1u}, {"start_ms", 1500.0}, {"end_ms", 2}, {"text", ""}}})},
                                      {"mode", "source"}, {"output", "x"}})
                  .error(),
              "invalid args `cues` for command `burn_subtitles`: invalid type: floating point `1500.0`, expected i64");
    EXPECT_FALSE(ffmpeg_ran());
}

TEST_F(BurnTest, FailuresLeaveNothingBehind) {
    write_script(root / "failing-ffmpeg", "#!/bin/sh\necho 'broken encoder' >&2\nexit 1\n");
    struct Case {
        std::optional<std::string> ffmpeg;  // the verbose one when none
        fs::path to;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             // FFmpeg is given a part file that the program made, so a missing folder stops it first.
             {std::nullopt, out / "missing-folder" / "a.mp4",
              "출력 파일 저장 실패: No such file or directory (os error 2)"},
             {(root / "failing-ffmpeg").string(), out / "a.mp4", "ffmpeg 실패: broken encoder"},
             {(root / "no-ffmpeg").string(), out / "a.mp4", "ffmpeg 실행 실패: No such file or directory (os error 2)"},
         }) {
        save_tool_settings(c.ffmpeg.value_or((root / "verbose-ffmpeg").string()), std::nullopt);
        EXPECT_EQ(burn("b4", video, c.to.string(), korean).error(), c.error) << c.to;
        EXPECT_TRUE(tmp_ass_files().empty());
        EXPECT_TRUE(entries_of(out).empty()) << c.error;  // no part file either
        EXPECT_FALSE(dispatcher.state().jobs.contains("b4"));
    }
}

TEST_F(BurnTest, AFailedRenameKeepsThePartFile) {
    fs::create_directories(out / "Taken.mp4" / "inside");
    auto r = burn("b7", video, (out / "Taken.mp4").string(), korean);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "출력 파일 저장 실패: Is a directory (os error 21)");
    auto names = entries_of(out);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(Taken\.[0-9a-f]{16}\.part\.mp4)"))) << names[0];
    EXPECT_GT(fs::file_size(out / names[0]), 0u);
    EXPECT_TRUE(tmp_ass_files().empty());
}

TEST_F(BurnTest, ACancelledOrKilledRunNeverReplacesTheOutput) {
    save_tool_settings(holding_ffmpeg(root).string(), std::nullopt);
    struct Case {
        std::string job, name;
        bool cancel;  // the key taken first, as cancel_job does; else a kill alone
        std::string error_start;
    };
    for (const Case& c : std::vector<Case>{{"b5", "Film.mp4", true, "취소되었습니다."},
                                          {"b6", "Film.mkv", false, "ffmpeg 실패: "}}) {
        fs::path target = out / c.name;
        write_file(target, "previous output");
        auto result = stop_held_run(
            dispatcher.state().jobs, root, c.job, c.cancel, [&] { return burn(c.job, video, target.string(), korean); },
            [&] { EXPECT_EQ(tmp_ass_files().size(), 1u); });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().rfind(c.error_start, 0), 0u) << result.error();
        EXPECT_EQ(read_file(target), "previous output");
        EXPECT_EQ(entries_of(out), std::vector<std::string>{c.name});  // the part file is gone
        EXPECT_TRUE(tmp_ass_files().empty());
        EXPECT_FALSE(dispatcher.state().jobs.contains(c.job));
        fs::remove(target);
    }
}

TEST_F(BurnTest, ParallelBurnsUseTheirOwnSubtitleFiles) {
    // Burn A runs on while burn B runs from start to end.
    save_tool_settings(holding_ffmpeg(root).string(), std::nullopt);
    hold_next_ffmpeg_run(root);
    std::optional<CommandResult> a;
    std::thread worker([&] { a = burn("A", video, (out / "A.mp4").string(), korean); });
    std::uint32_t pid = wait_for_job(dispatcher.state().jobs, "A");
    wait_for_held_run(root);
    auto a_files = tmp_ass_files();
    ASSERT_EQ(a_files.size(), 1u);

    auto b = burn("B", video, (out / "B.mp4").string(), korean);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(tmp_ass_files(), a_files);  // B removed its own file only
    for (char c : a_files[0])
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-') << a_files[0];

    dispatcher.state().jobs.take("A");
    platform::kill_process_tree(pid);
    worker.join();
    EXPECT_EQ(a->error(), "취소되었습니다.");
    EXPECT_TRUE(tmp_ass_files().empty());
    EXPECT_EQ(entries_of(out), std::vector<std::string>{"B.mp4"});
}

TEST_F(BurnTest, ASecondBurnToTheSameOutputIsRefusedWhileTheFirstRuns) {
    save_tool_settings(holding_ffmpeg(root).string(), std::nullopt);
    write_file(out / "Same.mkv", "previous output");
    fs::create_directory_symlink(out, root / "out-link");
    hold_next_ffmpeg_run(root);
    std::optional<CommandResult> first;
    std::thread worker([&] { first = burn("S1", video, (out / "Same.mkv").string(), korean); });
    std::uint32_t pid = wait_for_job(dispatcher.state().jobs, "S1");
    wait_for_held_run(root);
    ASSERT_NE(pid, 0u);

    // The same output under another spelling and through a link to its folder.
    for (const std::string& to : {(out / "Same.mkv").string(), out.string() + "//./Same.mkv",
                                  (root / "out-link" / "Same.mkv").string()}) {
        auto second = std::async(std::launch::async, [&] { return burn("S2", video, to, korean); });
        // Refused, or started: a started one is ended so that the test can finish.
        while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (auto pid = dispatcher.state().jobs.get("S2")) {
                ADD_FAILURE() << "a second burn to " << to << " was started";
                platform::kill_process_tree(*pid);
                break;
            }
        }
        auto r = second.get();
        ASSERT_FALSE(r.ok()) << to;
        EXPECT_EQ(r.error(), "같은 출력 파일로 자막 합성이 이미 진행 중입니다.") << to;
    }
    EXPECT_FALSE(dispatcher.state().jobs.contains("S2"));
    EXPECT_TRUE(dispatcher.state().jobs.contains("S1"));

    dispatcher.state().jobs.take("S1");
    platform::kill_process_tree(pid);
    worker.join();
    EXPECT_EQ(first->error(), "취소되었습니다.");
    EXPECT_EQ(read_file(out / "Same.mkv"), "previous output");

    // Once the first run is over the output is free again, by either way to it.
    auto again = burn("S3", video, (root / "out-link" / "Same.mkv").string(), korean);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(entries_of(out), std::vector<std::string>{"Same.mkv"});
}

// Names that differ only in letter case are two files here: a burn to one does not hold up a burn to
// the other.
TEST_F(BurnTest, NamesThatDifferInLetterCaseAreTwoOutputs) {
    save_tool_settings(holding_ffmpeg(root).string(), std::nullopt);
    hold_next_ffmpeg_run(root);
    std::optional<CommandResult> first;
    std::thread worker([&] { first = burn("C1", video, (out / "o.mp4").string(), korean); });
    std::uint32_t pid = wait_for_job(dispatcher.state().jobs, "C1");
    wait_for_held_run(root);

    auto second = burn("C2", video, (out / "o.MP4").string(), korean);
    EXPECT_TRUE(second.ok()) << second.error();

    dispatcher.state().jobs.take("C1");
    platform::kill_process_tree(pid);
    worker.join();
    EXPECT_EQ(first->error(), "취소되었습니다.");
    EXPECT_EQ(entries_of(out), std::vector<std::string>{"o.MP4"});
    EXPECT_EQ(ffprobe_json(out / "o.MP4")["streams"][0]["codec_name"], "h264");
}

// Another account that may write into the output's folder plants links where a burn might put its
// part file: at the fixed name that burns once used and at names a burn could plausibly choose. None
// of them is written through, nor is a second name of the video itself.
TEST_F(BurnTest, APlantedLinkIsNeverWrittenThrough) {
    fs::path victim = root / "elsewhere" / "bashrc";
    write_file(victim, "the user's own file");
    std::vector<std::string> planted = {"Film.part.mp4", "Film.mp4.tmp", "Film.mp4.part",
                                        "Film." + std::to_string(::getpid()) + "-1.part.mp4"};
    for (const auto& name : planted) ASSERT_EQ(::symlink(victim.c_str(), (out / name).c_str()), 0);
    ASSERT_EQ(::link(video.c_str(), (out / "Other.part.mkv").c_str()), 0);
    std::string video_bytes = read_file(video);

    for (const char* name : {"Film.mp4", "Other.mkv"}) {
        auto r = burn("bl", video, (out / name).string(), korean);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(ffprobe_json(out / name)["streams"][0]["codec_name"], "h264") << name;
    }
    EXPECT_EQ(read_file(victim), "the user's own file");
    EXPECT_EQ(read_file(video), video_bytes);
    for (const auto& name : planted) EXPECT_TRUE(fs::is_symlink(out / name)) << name;
    planted.insert(planted.end(), {"Film.mp4", "Other.mkv", "Other.part.mkv"});
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(entries_of(out), planted);
}

// Another account that may write into the output's folder swaps the part file for a link while
// FFmpeg writes: the burn fails, the output stays as it was, and the link is left where it was put.
TEST_F(BurnTest, APartFileSwappedForALinkIsNeverPublished) {
    fs::path victim = root / "elsewhere" / "bashrc";
    write_file(victim, "the user's own file");
    write_file(out / "Film.mp4", "previous output");
    use_part_swapping_ffmpeg(root, out / "Film.mp4", victim);
    EXPECT_EQ(burn("bs", video, (out / "Film.mp4").string(), korean).error(),
              "출력 파일 저장 실패: 임시 파일이 다른 파일로 바뀌었습니다.");
    EXPECT_EQ(read_file(out / "Film.mp4"), "previous output");
    EXPECT_EQ(read_file(victim), "the user's own file");
    expect_part_swapped_for_a_link(out / "Film.mp4");
    EXPECT_TRUE(tmp_ass_files().empty());
}

// Another account that may write into the program's temporary folder plants links at the names its
// work files of a burn once had (the subtitle file and the font configuration's replacement): none of
// them is written through.
TEST_F(BurnTest, WorkFilesAreNeverWrittenThroughAPlantedLink) {
    fs::path victim = root / "elsewhere" / "bashrc";
    write_file(victim, "the user's own file");
    fs::create_directories(data() / "tmp");
    std::vector<std::string> planted = {"fonts.conf.tmp", "burn_sub.ass"};
    for (int n = 1; n <= 3; ++n) planted.push_back("burn_sub_" + std::to_string(::getpid()) + "_" + std::to_string(n) + ".ass");
    for (const auto& name : planted) fs::create_symlink(victim, data() / "tmp" / name);
    for (const char* name : {"a.mp4", "b.mkv"}) {
        auto r = burn("bw", video, (out / name).string(), korean);
        ASSERT_TRUE(r.ok()) << r.error();
    }
    EXPECT_EQ(read_file(victim), "the user's own file");
    for (const auto& name : planted) EXPECT_TRUE(fs::is_symlink(data() / "tmp" / name)) << name;
    // The burns found their subtitles and fonts all the same.
    std::string text = read_file(log);
    EXPECT_NE(text.find("(2 styles, 2 events)"), std::string::npos) << text;
    EXPECT_NE(text.find("fontselect: (Malgun Gothic, 400, 0) -> "), std::string::npos) << text;
}

// The registry must never name a process id that is already free for reuse: FFmpeg stays unreaped
// until its key is gone. Here a helper of FFmpeg's keeps standard error open for a second after
// FFmpeg (here the script that runs it) has ended, which holds the run between FFmpeg's end and the removal of the key.
TEST_F(BurnTest, TheKeyNeverNamesAReapedProcess) {
    write_script(root / "lingering-ffmpeg",
                 "#!/bin/sh\n[ \"$1 $2\" = \"-v error\" ] && shift 2\n/usr/bin/ffmpeg -v error \"$@\"\nrc=$?\n"
                 "sleep 1 >/dev/null &\nexit $rc\n");
    save_tool_settings((root / "lingering-ffmpeg").string(), std::nullopt);
    Jobs& jobs = dispatcher.state().jobs;
    std::atomic<bool> done{false}, reaped_while_registered{false};
    std::thread watcher([&] {
        while (!done) {
            if (auto pid = jobs.get("bz"); pid && *pid != 0 && ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH)
                reaped_while_registered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto r = burn("bz", video, (out / "linger.mp4").string(), korean);
    done = true;
    watcher.join();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(reaped_while_registered);
    EXPECT_FALSE(jobs.contains("bz"));
}

TEST(BurnPaths, SameTextIgnoresRepeatedSlashesAndDotsButNotCaseOrParents) {
    EXPECT_TRUE(same_path_text("/v//a.mp4", "/v/a.mp4"));
    EXPECT_TRUE(same_path_text("/v/./a.mp4", "\\v\\a.mp4"));
    EXPECT_FALSE(same_path_text("/v/../v/a.mp4", "/v/a.mp4"));
    EXPECT_FALSE(same_path_text("/v/A.mp4", "/v/a.mp4"));
}

}  // namespace
}  // namespace vk::test
