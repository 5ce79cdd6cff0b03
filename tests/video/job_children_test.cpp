// No FFmpeg of a burn or a preview outlives the program, whether it ends normally or is killed, a
// later run's results stay as that run made them, and no part file outlives the program's next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/commands.h"
#include "lib/dispatcher.h"
#include "lib/jobs.h"
#include "lib/file_io.h"
#include "lib/temp_files.h"
#include "support/media_fixtures.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "video/cache_key.h"

namespace vk::test {
namespace {

const char* kChildVariable = "VK_JOB_CHILD";
// How long FFmpeg of the first program runs when nothing stops it: its input looped at its own pace.
constexpr int kFirstRunSeconds = 10;

Json burn_args(const fs::path& install, const std::string& job) {
    Json cues = Json::array({{{"id", 1}, {"start_ms", 0}, {"end_ms", 900}, {"text", "자막"}, {"translation", nullptr},
                              {"speaker", nullptr}}});
    return {{"jobId", job}, {"videoPath", (install / "v" / "film.mkv").string()}, {"cues", cues}, {"mode", "source"},
            {"output", (install / "out" / "Film.mp4").string()}};
}

Json preview_args(const fs::path& install, const std::string& job) {
    return {{"jobId", job}, {"videoPath", (install / "v" / "film.mkv").string()}};
}

// The child half of the test, run when this program is started with the variable set to
// "{installation}|{exit or kill}": it starts a burn and a preview, waits until both FFmpeg runs are
// under way, then ends as the program does when its window closes, or is killed.
[[noreturn]] void run_job_child(const std::string& arg) {
    auto bar = arg.find('|');
    fs::path install = arg.substr(0, bar);
    std::string mode = arg.substr(bar + 1);
    set_exe_dir_override(install);
    auto* d = new Dispatcher();
    register_all_commands(*d);
    std::thread([d, install] { d->call("burn_subtitles", burn_args(install, "burn-1")); }).detach();
    std::thread([d, install] { d->call("prepare_preview", preview_args(install, "preview-1")); }).detach();
    auto running = [&] {
        auto burn = d->state().jobs.get("burn-1"), preview = d->state().jobs.get("preview-1");
        std::string pids = read_file(install / "pids");
        return burn && *burn && preview && *preview && std::count(pids.begin(), pids.end(), '\n') == 2;
    };
    while (!running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (mode == "kill") ::kill(::getpid(), SIGKILL);
    end_program(d->state().jobs, 0);
}

class JobChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* arg = std::getenv(kChildVariable)) run_job_child(arg);
    }
};
[[maybe_unused]] ::testing::Environment* const kJobChild =
    ::testing::AddGlobalTestEnvironment(new JobChildEnvironment);

class JobChildrenTest : public InstallTest {};

TEST_F(JobChildrenTest, NoFfmpegOutlivesTheProgramAndALaterRunsOutputStaysWhole) {
    fs::path video = copy_fixture(two_audio_mkv(), root / "v", "film.mkv");
    const std::string loop = " -re -stream_loop " + std::to_string(kFirstRunSeconds - 1) + " \"$@\"";
    const std::string pids = sh_quote((root / "pids").string());
    struct Case {
        std::string mode;
        std::string ffmpeg;  // the script that stands for FFmpeg in the first program
        std::optional<int> code;
        int signal;
    };
    for (const Case& c : std::vector<Case>{
             // FFmpeg as a child of the child: only the kill of the job's process group reaches it.
             {"exit", "/usr/bin/ffmpeg" + loop + " &\necho $! >> " + pids + "\nwait $!\n", 0, 0},
             // FFmpeg itself the job's child: the system ends it with the program, even a killed one.
             {"kill", "echo $$ >> " + pids + "\nexec /usr/bin/ffmpeg" + loop + "\n", std::nullopt, SIGKILL},
         }) {
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        fs::remove(root / "pids");
        write_script(root / "looping-ffmpeg", "#!/bin/sh\n" + c.ffmpeg);
        save_tool_settings((root / "looping-ffmpeg").string(), std::nullopt);

        const auto first_started = std::chrono::steady_clock::now();
        platform::SpawnOptions o;
        o.argv = {"/proc/self/exe", "--gtest_filter=BurnPaths.SameTextIgnoresRepeatedSlashesAndDotsButNotCaseOrParents"};
        o.env = {{kChildVariable, root.string() + "|" + c.mode}};
        auto first = platform::run_capture(o);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(first->status.code, c.code) << c.mode << first->err;
        EXPECT_EQ(first->status.signal, c.signal) << c.mode;

        std::istringstream list(read_file(root / "pids"));
        int count = 0;
        for (long pid; list >> pid; ++count) {
            if (process_ends(pid)) continue;
            ADD_FAILURE() << "FFmpeg " << pid << " outlived a program that ended by " << c.mode;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        EXPECT_EQ(count, 2) << c.mode;

        // A second program makes the same output and the same preview.
        save_tool_settings(std::nullopt, std::nullopt);
        auto burn = call("burn_subtitles", burn_args(root, "burn-2"));
        ASSERT_TRUE(burn.ok()) << burn.error();
        auto preview = call("prepare_preview", preview_args(root, "preview-2"));
        ASSERT_TRUE(preview.ok()) << preview.error();
        fs::path proxy = Json::parse(*preview)["path"].get<std::string>();
        const std::string burnt = read_file(root / "out" / "Film.mp4"), proxied = read_file(proxy);

        // Once the first FFmpeg runs would have ended by themselves, both files are as they were made.
        std::this_thread::sleep_until(first_started + std::chrono::seconds(kFirstRunSeconds + 2));
        EXPECT_TRUE(read_file(root / "out" / "Film.mp4") == burnt) << c.mode;
        EXPECT_TRUE(read_file(proxy) == proxied) << c.mode;
        for (const fs::path& made : {root / "out" / "Film.mp4", proxy}) {
            Json probe = ffprobe_json(made);
            EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.0, 0.2) << c.mode << made;
        }
        // A normal end removed the part files of the first runs. A killed program could not: what its
        // runs wrote stays in their own part files, and ends where they were killed (an FFmpeg that
        // had run to its end would have left a whole video there), until the next start removes them.
        auto part_files = [&] {
            std::vector<fs::path> left;
            for (const fs::path& dir : {root / "out", data() / "tmp"})
                for (const auto& name : entries_of(dir))
                    if (name.find(".part.") != std::string::npos) left.push_back(dir / name);
            return left;
        };
        auto left = part_files();
        EXPECT_EQ(left.size(), c.mode == "kill" ? 2u : 0u) << c.mode;
        for (const auto& part : left)
            EXPECT_NE(shell("/usr/bin/ffprobe -v quiet -i " + sh_quote(part.string())), 0) << c.mode << " " << part;
        remove_temp_files_of_ended_runs();
        EXPECT_TRUE(part_files().empty()) << c.mode;
        EXPECT_TRUE(read_file(root / "out" / "Film.mp4") == burnt) << c.mode;
        EXPECT_TRUE(read_file(proxy) == proxied) << c.mode;
        fs::remove(proxy);
    }
}

}  // namespace
}  // namespace vk::test
