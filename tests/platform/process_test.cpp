// Child processes: how they start, what they are given, and that none outlives the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

const char* kChildVariable = "VK_PROCESS_TEST_CHILD";

// The child half of the test below, run when this program is started with the variable set to
// "{folder}|{exit or kill}": it starts a long child from a thread that ends at once, notes whether
// that child still runs once the thread is gone, then ends the way it was told.
[[noreturn]] void run_child_mode(const std::string& arg) {
    auto bar = arg.find('|');
    fs::path dir = arg.substr(0, bar);
    std::string mode = arg.substr(bar + 1);
    pid_t pid = 0;
    std::thread([&] {
        platform::SpawnOptions o;
        o.argv = {"sleep", "100000"};
        auto child = platform::Child::spawn(o);
        if (!child) std::_Exit(3);
        pid = child->pid();
        new platform::Child(std::move(*child));  // never waited for
    }).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool alive = ::kill(pid, 0) == 0 && !read_file("/proc/" + std::to_string(pid) + "/stat").empty() &&
                 read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
    write_file(dir / "state", std::to_string(pid) + (alive ? " alive" : " dead"));
    if (mode == "kill") ::kill(::getpid(), SIGKILL);
    std::_Exit(0);
}

class ChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* arg = std::getenv(kChildVariable)) run_child_mode(arg);
    }
};
[[maybe_unused]] ::testing::Environment* const kChild = ::testing::AddGlobalTestEnvironment(new ChildEnvironment);

class ProcessTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir = make_temp_dir();
};

TEST_F(ProcessTest, NoChildOutlivesTheProgram) {
    struct Case {
        std::string mode;
        std::optional<int> code;
        int signal;
    };
    for (const Case& c : std::vector<Case>{{"exit", 0, 0}, {"kill", std::nullopt, SIGKILL}}) {
        platform::SpawnOptions o;
        o.argv = {"/proc/self/exe", "--gtest_filter=ProcessTest.StartFailuresAreTheSystemText"};
        o.env = {{kChildVariable, dir.string() + "|" + c.mode}};
        auto out = platform::run_capture(o);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out->status.code, c.code) << c.mode << out->err;
        EXPECT_EQ(out->status.signal, c.signal) << c.mode;

        std::istringstream state(read_file(dir / "state"));
        long pid = 0;
        std::string alive;
        state >> pid >> alive;
        ASSERT_GT(pid, 1) << c.mode;
        // Started from a thread that ended before the program did, it ran on until the program ended.
        EXPECT_EQ(alive, "alive") << c.mode;
        if (!process_ends(pid)) {
            ADD_FAILURE() << "the child of a program that ended by " << c.mode << " still runs";
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
}

TEST_F(ProcessTest, StartFailuresAreTheSystemText) {
    write_file(dir / "not-a-program", "#!/bin/sh\n");
    fs::create_directories(dir / "folder");
    struct Case {
        std::vector<std::string> argv;
        std::optional<fs::path> cwd;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"velkora-no-such-program"}, std::nullopt, "No such file or directory (os error 2)"},
             {{(dir / "missing").string()}, std::nullopt, "No such file or directory (os error 2)"},
             {{(dir / "not-a-program").string()}, std::nullopt, "Permission denied (os error 13)"},
             {{(dir / "folder").string()}, std::nullopt, "Permission denied (os error 13)"},
             {{""}, std::nullopt, "No such file or directory (os error 2)"},
             {{"true"}, dir / "missing", "No such file or directory (os error 2)"},
         }) {
        platform::SpawnOptions o;
        o.argv = c.argv;
        o.cwd = c.cwd;
        auto child = platform::Child::spawn(o);
        ASSERT_FALSE(child.ok()) << c.argv[0];
        EXPECT_EQ(child.error(), c.error) << c.argv[0];
    }
}

TEST_F(ProcessTest, TheProgramSearchPassesOverFilesItMayNotRun) {
    write_file(dir / "a" / "tool", "#!/bin/sh\necho from a\n");  // not executable
    write_script(dir / "b" / "tool", "#!/bin/sh\necho from b \"$1\"\n");
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir / "a").string() + ":" + (dir / "b").string() + ":" + saved).c_str(), 1);
    platform::SpawnOptions o;
    o.argv = {"tool", "x y"};
    auto out = platform::run_capture(o);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->out, "from b x y\n");
    EXPECT_TRUE(out->status.success());
}

TEST_F(ProcessTest, APassedFileIsWrittenThroughItsOpenDescriptor) {
    fs::path file = dir / "made-by-us";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The name now leads elsewhere; the child still writes into the file it was handed.
    fs::rename(file, dir / "moved");
    write_file(file, "someone else's file");
    platform::SpawnOptions o;
    o.argv = {"sh", "-c", "printf 'written' > \"$1\"", "sh", platform::passed_fd_path(0)};
    o.pass_fds = {fd};
    auto out = platform::run_capture(o);
    ::close(fd);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out->status.success()) << out->err;
    EXPECT_EQ(read_file(dir / "moved"), "written");
    EXPECT_EQ(read_file(file), "someone else's file");
}

TEST_F(ProcessTest, TheTimeLimitBoundsTheWholeRun) {
    // The child closes its outputs at once and then goes on with a process of its own.
    fs::path pid_file = dir / "pid";
    platform::SpawnOptions o;
    o.argv = {"sh", "-c", "exec >&- 2>&-; sleep 60 & echo $! > \"$1\"; wait", "sh", pid_file.string()};
    auto out = platform::run_capture(o, std::chrono::seconds(1));
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out->timed_out);
    EXPECT_EQ(out->status.signal, SIGKILL);
    // What the child started is killed with it (unless the child was stopped before it got that far).
    long pid = std::atol(read_file(pid_file).c_str());
    if (pid > 1) {
        EXPECT_TRUE(process_ends(pid));
    }
}

// A child that floods its outputs is stopped, with what it started, once the two together pass the
// bound; output up to the bound is taken whole.
TEST_F(ProcessTest, TheSizeBoundStopsAChildThatFloodsItsOutput) {
    constexpr std::size_t kBound = 1 << 20;
    struct Case {
        const char* what;
        std::string script;
        bool too_large;
        std::size_t out, err;  // the bytes taken when not too large
    };
    const std::string pid_file = (dir / "pid").string();
    for (const Case& c : std::vector<Case>{
             {"standard output", "sleep 60 >/dev/null 2>&1 &\necho $! > \"$1\"\nhead -c 16777216 /dev/zero", true, 0, 0},
             {"both outputs together", "head -c 600000 /dev/zero >&2\nhead -c 600000 /dev/zero", true, 0, 0},
             {"exactly the bound", "head -c 1000000 /dev/zero\nhead -c 48576 /dev/zero >&2", false, 1000000, 48576},
         }) {
        SCOPED_TRACE(c.what);
        fs::remove(pid_file);
        platform::SpawnOptions o;
        o.argv = {"sh", "-c", c.script, "sh", pid_file};
        auto out = platform::run_capture(o, std::nullopt, kBound);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out->too_large, c.too_large);
        EXPECT_FALSE(out->timed_out);
        if (c.too_large) {
            EXPECT_EQ(out->status.signal, SIGKILL);
            EXPECT_LE(out->out.size() + out->err.size(), kBound + 1);
        } else {
            EXPECT_TRUE(out->status.success());
            EXPECT_EQ(out->out.size(), c.out);
            EXPECT_EQ(out->err.size(), c.err);
        }
        long pid = std::atol(read_file(pid_file).c_str());
        if (pid > 1) {
            EXPECT_TRUE(process_ends(pid));
        }
    }
}

}  // namespace
}  // namespace vk::test
