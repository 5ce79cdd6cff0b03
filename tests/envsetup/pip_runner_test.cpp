// The pip runner with small shell scripts standing in for pip.
#include <signal.h>

#include <future>
#include <thread>

#include "download/download.h"
#include "envsetup/pip_runner.h"
#include "lib/file_io.h"
#include "support/runtime_fixtures.h"

namespace vk::test {
namespace {

class PipRunnerTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        token = *jobs.begin_run(key);
    }

    platform::Child start(const std::string& script_body) {
        fs::path script = root / ("pip-" + std::to_string(scripts++) + ".sh");
        write_script(script, "#!/bin/sh\n" + script_body);
        platform::SpawnOptions o;
        o.argv = {script.string()};
        auto child = platform::Child::spawn(o);
        EXPECT_TRUE(child.ok());
        return std::move(*child);
    }

    Status run(const std::string& script_body, std::string_view prefix = "pip: ") {
        JobRun r{jobs, key, token};
        return run_pip(events, r, start(script_body), prefix);
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : events->named("env-progress")) {
            auto j = Json::parse(e.payload);
            EXPECT_EQ(j["job_id"], key);
            EXPECT_TRUE(j["pct"].is_null());
            out.push_back(j["msg"]);
        }
        return out;
    }

    // Waits until the runner has registered the child, and answers true then (no time limit: the
    // suite's own limit ends a child that never registers).
    bool wait_registered() {
        for (;;) {
            auto pid = jobs.get(key);
            if (pid && *pid != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    Jobs jobs;
    std::string key = "env-main";
    std::uint64_t token = 0;
    int scripts = 0;
};

TEST_F(PipRunnerTest, ForwardsEachNonBlankLineTrimmedAndCut) {
    std::string long_line(200, 'a');
    std::string korean;
    for (int i = 0; i < 170; ++i) korean += "가";
    std::string script = "printf '  hello  \\n\\n   \\nSuccessfully installed wheel\\r\\n'\n"
                         "echo " + long_line + "\necho " + korean + "\nprintf 'last without line end'\n";
    ASSERT_TRUE(run(script).ok());
    std::string korean160;
    for (int i = 0; i < 160; ++i) korean160 += "가";
    EXPECT_EQ(messages(), (std::vector<std::string>{"pip: hello", "pip: Successfully installed wheel",
                                                    "pip: " + long_line.substr(0, 160), "pip: " + korean160,
                                                    "pip: last without line end"}));
    // After a run the key holds 0 and still belongs to the run.
    EXPECT_EQ(jobs.get(key), 0u);
    EXPECT_TRUE(jobs.run_current(key, token));

    events->clear();
    ASSERT_TRUE(run("echo Successfully installed wheel\n", "").ok());
    EXPECT_EQ(messages(), (std::vector<std::string>{"Successfully installed wheel"}));
}

TEST_F(PipRunnerTest, FailureTextHoldsTheExitCodeAndTheLastSixStderrLines) {
    struct Case {
        std::string script;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"for i in 1 2 3 4 5 6 7 8; do echo $i >&2; done\nexit 1\n", "실패 (코드 1): 3 | 4 | 5 | 6 | 7 | 8"},
             {"exit 2\n", "실패 (코드 2): "},
             {"printf 'a\\r\\n\\r\\nb\\r\\n' >&2\nexit 3\n", "실패 (코드 3): a |  | b"},
             {"printf 'x\\ny' >&2\nexit 255\n", "실패 (코드 255): x | y"},
             // An end by a signal is a failure too.
             {"echo killed >&2\nkill -9 $$\n", "실패 (코드 -9): killed"},
         }) {
        auto st = run(c.script);
        ASSERT_FALSE(st.ok()) << c.script;
        EXPECT_EQ(st.error(), c.error);
        EXPECT_EQ(jobs.get(key), 0u);
    }
}

TEST_F(PipRunnerTest, RemovedKeyMeansCancelledWhateverTheExitCode) {
    fs::path flag = root / "go";
    auto result = std::async(std::launch::async, [&] {
        return run("echo started\nwhile [ ! -f '" + flag.string() + "' ]; do sleep 0.02; done\nexit 0\n");
    });
    ASSERT_TRUE(wait_registered());
    jobs.remove(key);
    write_file(flag, "");
    auto st = result.get();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_FALSE(jobs.contains(key));
}

// A cancellation takes the key and only then kills. If pip ends in between, its process id must stay
// taken (pip unreaped) until that kill is done, or the kill could reach another process that got
// the id meanwhile.
TEST_F(PipRunnerTest, PipStaysUnreapedUntilACancellationsKillsAreDone) {
    fs::path flag = root / "go";
    auto result = std::async(std::launch::async, [&] {
        return run("while [ ! -f '" + flag.string() + "' ]; do sleep 0.02; done\nexit 0\n");
    });
    ASSERT_TRUE(wait_registered());
    auto pid = static_cast<pid_t>(*jobs.get(key));
    {
        CancelKills killing;  // a cancellation between taking the key and killing
        ASSERT_TRUE(jobs.take(key).has_value());
        write_file(flag, "");  // pip ends on its own
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
        EXPECT_EQ(::kill(pid, 0), 0) << "pip was reaped while a kill aimed at it was still on its way";
    }
    auto st = result.get();
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(PipRunnerTest, CancelKillsTheWholeTree) {
    fs::path pidfile = root / "grandchild.pid";
    auto result = std::async(std::launch::async, [&] {
        return run("sleep 600 &\necho $! > '" + pidfile.string() + "'\nwait\n");
    });
    ASSERT_TRUE(wait_registered());
    while (read_file(pidfile).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t grandchild = std::stoi(read_file(pidfile));
    EXPECT_TRUE(cancel(jobs, key));
    auto st = result.get();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_FALSE(jobs.contains(key));
    // The grandchild was killed with the tree (it may linger as a zombie of init for a moment); a
    // survivor holds the test here until the suite's own limit ends it.
    for (bool gone = false; !gone;) {
        std::string stat = read_file("/proc/" + std::to_string(grandchild) + "/stat");
        gone = stat.empty() || stat.find(") Z ") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(PipRunnerTest, RunCancelledBeforeRegistrationEndsPipAndStaysAbsent) {
    jobs.remove(key);
    auto st = run("sleep 600\n");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_FALSE(jobs.contains(key));

    // A newer run of the key is not touched by the old one.
    auto newer = jobs.begin_run(key);
    st = run("exit 0\n");
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_EQ(jobs.get(key), 0u);
    EXPECT_TRUE(jobs.run_current(key, *newer));
}

TEST_F(PipRunnerTest, ReadyMarkerHoldsTheVersionOnly) {
    fs::path marker = root / "envs" / "main" / ".velkora-ready";
    write_file(marker, "something longer than the version\n");
    ASSERT_TRUE(write_ready_marker(marker).ok());
    EXPECT_EQ(read_file(marker), "0.13.2");
    auto st = write_ready_marker(root / "missing" / ".velkora-ready");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "파일 저장 실패 (" + path_text(root / "missing" / ".velkora-ready") +
                              "): No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vk::test
