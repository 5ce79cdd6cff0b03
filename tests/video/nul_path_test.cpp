// Path arguments that hold a NUL character: the system would cut them there and name another file,
// so every command refuses them with its own path error and touches nothing.
#include <gtest/gtest.h>

#include "ffmpeg/tools.h"
#include "lib/file_io.h"
#include "support/media_fixtures.h"
#include "platform/process.h"
#include "project/project.h"
#include "project/project_support.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// Hands commands paths whose text runs on past a NUL and checks both the error they answer with
// and the files on disk. cut() joins a path, a NUL and a tail; in the command cases the tail is a
// fitting extension, so the whole string looks right by its ending while a C call would see only
// the real file before the NUL. The second test goes below the commands and puts the NUL into the
// arguments, program name and environment of a child process, with a marker file to show whether
// anything ran.
class NulPathTest : public InstallTest {
protected:
    // The text of `p` followed by a NUL and `tail`.
    static std::string cut(const fs::path& p, std::string_view tail) {
        // The count-and-character constructor is needed here: a string made from the literal "\0"
        // would end at its first NUL and add nothing.
        return p.string() + std::string(1, '\0') + std::string(tail);
    }
};

TEST_F(NulPathTest, EveryCommandRefusesAPathWithANul) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    fs::path notes = root / "notes.txt";
    write_file(notes, "keep me");
    Json cues = Json::parse(R"([{"id":1,"start_ms":0,"end_ms":500,"text":"a","translation":null,"speaker":null}])");
    Json project = Json::parse(project_to_json(sample_project("p")));

    const std::string export_refused = "내보내기 경로/형식이 올바르지 않습니다 (srt, ass, vtt).";
    const std::string project_refused = "프로젝트 경로는 절대 경로의 .json 파일이어야 합니다.";
    const std::string burn_refused = "출력 경로는 원본과 다른 절대 경로의 .mp4 / .mkv 여야 합니다.";
    const std::string input_refused = "절대 경로가 필요합니다.";
    struct Case {
        const char* command;
        Json args;
        std::string error;
    } cases[] = {
        {"export_subtitle", {{"path", cut(notes, ".srt")}, {"cues", cues}, {"mode", "source"}}, export_refused},
        {"save_project", {{"path", cut(notes, ".json")}, {"project", project}}, project_refused},
        {"load_project", {{"path", cut(notes, ".json")}}, project_refused},
        {"dump_subtitle", {{"videoPath", video.string()}, {"streamIndex", 3}, {"outPath", cut(notes, ".srt")}},
         export_refused},
        {"dump_subtitle", {{"videoPath", cut(video, ".mkv")}, {"streamIndex", 3}, {"outPath", (root / "o.srt").string()}},
         input_refused},
        {"burn_subtitles",
         {{"jobId", "b"}, {"videoPath", video.string()}, {"cues", cues}, {"mode", "source"}, {"output", cut(notes, ".mp4")}},
         burn_refused},
        {"probe_video", {{"path", cut(video, ".mkv")}}, input_refused},
        {"extract_subtitle", {{"path", cut(video, ".mkv")}, {"streamIndex", 3}}, input_refused},
        {"import_subtitle", {{"path", cut(notes, ".srt")}}, input_refused},
        {"prepare_preview", {{"jobId", "p"}, {"videoPath", cut(video, ".mkv")}}, input_refused},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, c.args);
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.error(), c.error) << c.command;
        // Cut at the NUL, notes.txt plus .srt, .json or .mp4 is notes.txt again, so a command that
        // wrote there would have replaced this text.
        EXPECT_EQ(read_file(notes), "keep me") << c.command;
    }
    // o.srt is the one output path without a NUL; its case fails on videoPath, so its absence
    // shows that the dump stopped before making output.
    EXPECT_FALSE(fs::exists(root / "o.srt"));
    EXPECT_TRUE(fs::exists(video));
}

TEST_F(NulPathTest, ChildArgumentsWithANulAreRefusedBeforeAnythingRuns) {
    // Both command lines, cut at their NUL, would still be a working touch of this path.
    fs::path marker = root / "ran";
    std::vector<std::vector<std::string>> argvs = {
        {"/bin/sh", "-c", std::string("touch ") + marker.string() + std::string(1, '\0') + "x"},
        {std::string("/bin/sh") + std::string(1, '\0') + "x", "-c", "touch " + marker.string()},
    };
    for (const auto& argv : argvs) {
        platform::SpawnOptions o;
        o.argv = argv;
        auto r = platform::run_capture(o);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Invalid argument (os error 22)");
    }
    platform::SpawnOptions env_case;
    // These arguments hold no NUL and would run as they stand, which leaves the environment value
    // as the only reason for a refusal.
    env_case.argv = {"/bin/sh", "-c", "touch " + marker.string()};
    env_case.env = {{"A", std::string("b") + std::string(1, '\0') + "c"}};
    EXPECT_FALSE(platform::run_capture(env_case).ok());
    EXPECT_FALSE(fs::exists(marker));
    // FFmpeg's runner passes the refusal on as its start failure.
    auto ff = run_hidden("ffmpeg", {"-i", cut(root / "a.mkv", "b")});
    ASSERT_FALSE(ff.ok());
    EXPECT_EQ(ff.error(), "ffmpeg 실행 실패: Invalid argument (os error 22)");
}

}  // namespace
}  // namespace vk::test
