#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>

#include "lib/jobs.h"
#include "worker/runner.h"
#include "support/worker_fixture.h"

using namespace vk;
using namespace vk::test;

namespace {

// Running and not a zombie.
bool alive(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

TEST(Cancel, KeyPrefixRules) {
    struct Case {
        const char* key;
        const char* id;
        bool match;
    } cases[] = {
        {"bench-1", "bench-1", true},   {"bench-1#0", "bench-1", true}, {"bench-1#reading", "bench-1", true},
        {"bench-1#", "bench-1", true},  {"bench-10", "bench-1", false}, {"asr-5", "asr", false},
        {"Asr", "asr", false},          {"", "", true},                 {"#x", "", true},
        {"x", "", false},               {"bench-", "bench-1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(job_key_matches(c.key, c.id), c.match) << c.key << " / " << c.id;
}

TEST(Cancel, RemovesTheJobAndItsSubJobs) {
    Jobs jobs;
    for (auto* k : {"bench-1#0", "bench-1#1", "bench-10", "asr-5"}) jobs.insert(k, 0);
    EXPECT_TRUE(cancel_job(jobs, "bench-1"));
    EXPECT_FALSE(jobs.contains("bench-1#0"));
    EXPECT_FALSE(jobs.contains("bench-1#1"));
    EXPECT_TRUE(jobs.contains("bench-10"));
    EXPECT_FALSE(cancel_job(jobs, "bench-1"));  // twice: nothing left
    EXPECT_FALSE(cancel_job(jobs, "asr"));
    EXPECT_TRUE(jobs.contains("asr-5"));
    // Process id 1 is never signalled; the key is removed all the same.
    jobs.insert("odd", 1);
    EXPECT_TRUE(cancel_job(jobs, "odd"));
    jobs.insert("", 0);
    jobs.insert("#a", 0);
    EXPECT_TRUE(cancel_job(jobs, ""));
    EXPECT_TRUE(jobs.contains("bench-10"));
    EXPECT_FALSE(jobs.contains("#a"));
}

class CancelRunTest : public AsrTest {};

TEST_F(CancelRunTest, KillsTheWorkerAndItsGrandchild) {
    // The worker starts a grandchild that would outlive it, reports both ids and waits.
    fake_worker(R"PY(
import subprocess, time
g = subprocess.Popen(["/bin/sleep", "600"])
out({"type": "progress", "msg": "%d %d" % (os.getpid(), g.pid)})
out({"type": "result", "segments": []})
time.sleep(600)
)PY");
    std::promise<std::pair<long, long>> ids;
    bool sent = false;
    ProgressSink s = [&](std::string_view, std::string_view, std::string_view msg, std::optional<double>) {
        if (sent) return;
        long w = 0, g = 0;
        std::sscanf(std::string(msg).c_str(), "%ld %ld", &w, &g);
        sent = true;
        ids.set_value({w, g});
    };
    auto run = std::async(std::launch::async, [&] {
        return run_worker(s, jobs, "asr-9", *find_model("kana-whisper"), "asr-progress", {});
    });
    auto [worker, grandchild] = ids.get_future().get();
    ASSERT_TRUE(alive(grandchild));
    EXPECT_EQ(jobs.get("asr-9"), static_cast<std::uint32_t>(worker));

    auto answer = call("cancel_job", {{"jobId", "asr-9"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "true");
    auto r = run.get();
    ASSERT_FALSE(r.ok());  // even though a result had been sent
    EXPECT_EQ(r.error(), "취소되었습니다.");
    // The kill is sent before the answer; the grandchild needs a moment to die, longer on a busy
    // machine. A survivor holds the test here until the suite's own limit ends it.
    while (alive(grandchild)) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    auto lines = worker_log_lines();
    ASSERT_EQ(lines.size(), 2u);  // no stderr line for a cancelled run
    EXPECT_NE(lines[1].find(", 취소됨)"), std::string::npos) << lines[1];
    EXPECT_EQ(*call("cancel_job", {{"jobId", "asr-9"}}), "false");
}

TEST_F(CancelRunTest, ArgumentErrors) {
    auto r = call("cancel_job", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid args `jobId` for command `cancel_job`: command cancel_job missing required key jobId");
    r = call("cancel_job", {{"jobId", 5}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid args `jobId` for command `cancel_job`: invalid type: integer `5`, expected a string");
    EXPECT_TRUE(log_lines_from("cancel_job").empty());
}

// The runner removes its key before it reaps the worker: whenever the worker's process id is seen
// released, the key is already gone, so a cancellation can never find a released (reusable) id.
TEST_F(CancelRunTest, KeyRemovedBeforeReaping) {
    fake_worker(R"PY(
import time
out({"type": "progress", "msg": str(os.getpid())})
out({"type": "result", "segments": []})
os.close(1)
while not os.path.exists(os.path.join(HERE, "..", "go")):
    time.sleep(0.01)
)PY");
    std::promise<long> pid_promise;
    ProgressSink s = [&](std::string_view, std::string_view, std::string_view msg, std::optional<double>) {
        pid_promise.set_value(std::stol(std::string(msg)));
    };
    auto run = std::async(std::launch::async, [&] {
        return run_worker(s, jobs, "asr-r", *find_model("kana-whisper"), "asr-progress", {});
    });
    long pid = pid_promise.get_future().get();
    EXPECT_TRUE(jobs.contains("asr-r"));
    write_file(root / "go", "");
    bool seen_released = false, key_outlived_child = false;
    while (!seen_released || run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (!fs::exists("/proc/" + std::to_string(pid))) {
            seen_released = true;
            if (jobs.contains("asr-r")) key_outlived_child = true;
        }
        std::this_thread::yield();
    }
    EXPECT_FALSE(key_outlived_child);
    auto r = run.get();
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(jobs.contains("asr-r"));
}
