#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "app/commands.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/temp_files.h"
#include "platform/process.h"
#include "project/project_file.h"
#include "project/recovery.h"
#include "project_support.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

Json sent(const Project& p) { return Json::parse(project_to_json(p)); }

const char* kCrashChildVariable = "VK_RECOVERY_CRASH_CHILD";

// The autosave's temporary files beside the recovery file (each save makes one of its own).
std::vector<std::string> temporary_files() { return temporaries_of(recovery_path()); }

// The child half of the crash test: it runs when this test program is started with the variable set.
// It autosaves one project, then keeps autosaving large ones and kills itself in the middle of one.
[[noreturn]] void run_crash_child(const char* install_dir) {
    set_exe_dir_override(install_dir);
    Dispatcher d;
    register_all_commands(d);
    auto first = d.call("autosave_project", {{"project", sent(sample_project("before the crash", 50))}});
    if (!first || !first->ok()) std::_Exit(3);
    std::atomic<int> started{0};
    std::thread writer([&] {
        for (int i = 0;; ++i) {
            Json args = {{"project", sent(sample_project("after " + std::to_string(i), 20000))}};
            ++started;
            d.call("autosave_project", args);
        }
    });
    // Crash while an autosave is writing its temporary file, after at least one large copy landed.
    while (started < 2 || temporary_files().empty()) std::this_thread::yield();
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

class CrashChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* dir = std::getenv(kCrashChildVariable)) run_crash_child(dir);
    }
};
[[maybe_unused]] ::testing::Environment* const kCrashChild = ::testing::AddGlobalTestEnvironment(new CrashChildEnvironment);

class RecoveryTest : public InstallTest {
protected:
    fs::path file() const { return data() / "recovery" / "autosave.velkora.json"; }
};

}  // namespace

TEST_F(RecoveryTest, FreshInstallationAnswersNullAndCreatesTheFolders) {
    ASSERT_FALSE(fs::exists(data()));
    EXPECT_EQ(*call("load_recovery"), "null");
    EXPECT_TRUE(fs::is_directory(data() / "recovery"));
    EXPECT_EQ(*call("clear_recovery"), "null");
    EXPECT_TRUE(log_lines_from("load_recovery").empty());
}

TEST_F(RecoveryTest, AutosaveThenLoadAnswersTheRecordAsSentQuietly) {
    Project p = golden_project_read_back();
    p.created_at_ms = 42;
    p.updated_at_ms = 7;
    EXPECT_EQ(*call("autosave_project", {{"project", sent(p)}}), "null");
    EXPECT_EQ(read_file(file()), project_to_pretty_json(p));
    auto first = call("load_recovery");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, project_to_json(p));
    EXPECT_EQ(*call("load_recovery"), *first);  // loading never touches the file

    // A new autosave replaces the whole copy.
    Project q = sample_project("두 번째");
    EXPECT_EQ(*call("autosave_project", {{"project", sent(q)}}), "null");
    EXPECT_EQ(*call("load_recovery"), project_to_json(q));
    EXPECT_TRUE(log_lines_from("autosave_project").empty());
    EXPECT_TRUE(log_lines_from("load_recovery").empty());

    // Saving a project file leaves the recovery copy alone.
    ASSERT_TRUE(call("save_project", {{"path", (root / "p.json").string()}, {"project", sent(p)}}).ok());
    EXPECT_EQ(*call("load_recovery"), project_to_json(q));

    EXPECT_EQ(*call("clear_recovery"), "null");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(*call("clear_recovery"), "null");
    EXPECT_EQ(*call("load_recovery"), "null");
    auto lines = log_lines_from("clear_recovery");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "시작");
    EXPECT_EQ(lines[1].rfind("완료 (", 0), 0u);
}

TEST_F(RecoveryTest, UnreadableCopiesAnswerNullAndStayUnchanged) {
    Project v2 = sample_project("v2");
    v2.schema_version = 2;
    ASSERT_EQ(*call("autosave_project", {{"project", sent(v2)}}), "null");
    EXPECT_NE(read_file(file()).find("\"schema_version\": 2,"), std::string::npos);
    const std::string contents[] = {read_file(file()), std::string("\xB0\xA1"), "{", R"({"schema_version":1})", ""};
    for (const auto& c : contents) {
        write_file(file(), c);
        reset_log_buffer_for_tests();
        EXPECT_EQ(*call("load_recovery"), "null");
        EXPECT_TRUE(log_snapshot().empty());
        EXPECT_EQ(read_file(file()), c);
    }
}

TEST_F(RecoveryTest, AClearVoidsEveryAutosaveSentBeforeIt) {
    // The page sends a large autosave and at once a clear; the autosave reads its argument first, so
    // it used to reach the file after the clear and bring the copy back.
    Json big = {{"project", sent(sample_project("big", 2000))}};
    for (int round = 0; round < 5; ++round) {
        std::promise<CommandResult> saved, cleared;
        ASSERT_TRUE(dispatcher.dispatch_command("autosave_project", big,
                                                [&](const CommandResult& r) { saved.set_value(r); }));
        ASSERT_TRUE(dispatcher.dispatch_command("clear_recovery", Json::object(),
                                                [&](const CommandResult& r) { cleared.set_value(r); }));
        EXPECT_EQ(*saved.get_future().get(), "null");
        EXPECT_EQ(*cleared.get_future().get(), "null");
        EXPECT_FALSE(fs::exists(file())) << round;
        EXPECT_EQ(*call("load_recovery"), "null") << round;
    }
    // An autosave sent after the clear writes again.
    EXPECT_EQ(*call("autosave_project", {{"project", sent(sample_project("after"))}}), "null");
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(RecoveryTest, AutosavesAndClearsTakeEffectInTheOrderSent) {
    Project older = sample_project("older"), newer = sample_project("newer");
    std::uint64_t sent_at[5];
    for (auto& a : sent_at) a = take_arrival();
    ASSERT_TRUE(autosave_recovery(newer, sent_at[1]).ok());
    ASSERT_TRUE(autosave_recovery(older, sent_at[0]).ok());  // overtaken: changes nothing
    EXPECT_EQ(read_file(file()), project_to_pretty_json(newer));
    ASSERT_TRUE(clear_recovery_file(sent_at[3]).ok());
    ASSERT_TRUE(autosave_recovery(newer, sent_at[2]).ok());  // sent before the clear
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_TRUE(autosave_recovery(older, sent_at[4]).ok());
    EXPECT_EQ(read_file(file()), project_to_pretty_json(older));
}

TEST_F(RecoveryTest, FolderInTheWay) {
    fs::create_directories(file());
    EXPECT_EQ(*call("load_recovery"), "null");
    EXPECT_EQ(*call("clear_recovery"), "null");
    EXPECT_TRUE(fs::is_directory(file()));
    auto r = call("autosave_project", {{"project", sent(sample_project("x"))}});
    EXPECT_EQ(r.error(), "파일 저장 실패 (" + file().string() + "): Is a directory (os error 21)");
    EXPECT_EQ(log_lines_from("autosave_project"), std::vector<std::string>{"실패: " + r.error()});
    EXPECT_TRUE(temporary_files().empty());

    fs::remove_all(data() / "recovery");
    write_file(data() / "recovery", "a file where the folder belongs");
    EXPECT_EQ(*call("load_recovery"), "null");
    EXPECT_EQ(*call("clear_recovery"), "null");
    r = call("autosave_project", {{"project", sent(sample_project("x"))}});
    EXPECT_EQ(r.error(), "파일 저장 실패 (" + file().string() + "): Not a directory (os error 20)");
}

TEST_F(RecoveryTest, CopySurvivesACrashInTheMiddleOfAnAutosave) {
    platform::SpawnOptions opts;
    // Environments are only set up when some test is selected.
    opts.argv = {"/proc/self/exe", "--gtest_filter=RecoveryTest.FreshInstallationAnswersNullAndCreatesTheFolders"};
    opts.env = {{kCrashChildVariable, root.string()}};
    auto out = platform::run_capture(opts);
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_EQ(out->status.signal, SIGKILL) << out->out << out->err;

    // A new process: only the disk is left.
    auto r = call("load_recovery");
    ASSERT_TRUE(r.ok());
    ASSERT_NE(*r, "null");
    auto name = Json::parse(*r).at("name").get<std::string>();
    if (name == "before the crash") EXPECT_EQ(*r, project_to_json(sample_project(name, 50)));
    else EXPECT_EQ(*r, project_to_json(sample_project(name, 20000))) << name;

    // The temporary file left by the crash stays beside the recovery file under its own name and is
    // never taken for it; the next autosave goes through its own.
    auto left = temporary_files();
    EXPECT_EQ(left.size(), 1u);
    Project next = sample_project("next");
    ASSERT_EQ(*call("autosave_project", {{"project", sent(next)}}), "null");
    EXPECT_EQ(*call("load_recovery"), project_to_json(next));
    EXPECT_EQ(temporary_files(), left);
    // The next start of the program removes it; the recovery file stays.
    remove_temp_files_of_ended_runs();
    EXPECT_TRUE(temporary_files().empty());
    EXPECT_EQ(*call("load_recovery"), project_to_json(next));
}

TEST_F(RecoveryTest, ConcurrentAutosavesAndLoadsAlwaysSeeAWholeCopy) {
    std::vector<Json> args;
    std::set<std::string> answers;
    for (int t = 0; t < 8; ++t) {
        Project p = sample_project("writer " + std::to_string(t), 300 + 100 * t);
        answers.insert(project_to_json(p));
        args.push_back({{"project", sent(p)}});
    }
    ASSERT_EQ(*call("autosave_project", args[0]), "null");
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int k = 0; k < 2; ++k)
        readers.emplace_back([&] {
            while (!done) {
                auto viaCommand = dispatcher.call("load_recovery");
                ASSERT_TRUE(viaCommand->ok());
                ASSERT_TRUE(answers.count(**viaCommand)) << viaCommand->value().substr(0, 200);
                auto direct = read_project(file());
                ASSERT_TRUE(direct.ok()) << direct.error();
            }
        });
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) EXPECT_EQ(**dispatcher.call("autosave_project", args[t]), "null");
        });
    for (auto& w : writers) w.join();
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_TRUE(answers.count(*call("load_recovery")));
    EXPECT_TRUE(temporary_files().empty());
}

TEST_F(RecoveryTest, AutosaveAndClearWaitForWhoeverHoldsTheRecoveryFile) {
    Project old_copy = sample_project("old");
    ASSERT_EQ(*call("autosave_project", {{"project", sent(old_copy)}}), "null");
    const std::string old_text = read_file(file());
    struct Case {
        const char* command;
        Json args;
    } cases[] = {
        {"autosave_project", {{"project", sent(sample_project("new"))}}},
        {"clear_recovery", Json::object()},
    };
    for (const auto& c : cases) {
        std::future<CommandResult> answer;
        {
            std::unique_lock held(recovery_mutex());
            answer = std::async(std::launch::async, [&] { return *dispatcher.call(c.command, c.args); });
            // While the file is held, the command must not touch it.
            EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << c.command;
            EXPECT_EQ(read_file(file()), old_text) << c.command;
        }
        EXPECT_EQ(*answer.get(), "null");
        if (std::string(c.command) == "clear_recovery") EXPECT_FALSE(fs::exists(file()));
        else EXPECT_NE(read_file(file()), old_text);
        ASSERT_EQ(*call("autosave_project", {{"project", sent(old_copy)}}), "null");
    }
}
