// Temporary files: what a run that was cut off was making goes at the next start, what a normal end
// leaves goes at once, a name that no longer names the file made is never published, and a name as
// long as the file system takes still gets its temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "lib/jobs.h"
#include "lib/file_io.h"
#include "lib/temp_files.h"
#include "lib/text.h"
#include "platform/process.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

const char* kChildVariable = "VK_TEMP_FILES_CHILD";

// The child half of the tests, run when this program is started with the variable set to
// "{installation}|{mode}": it makes temporary files in a user's folder and in tmp, publishes one,
// removes one, lists the others in made-{mode}.txt, and then is killed ("kill"), ends normally
// ("end") or goes on running ("hold").
[[noreturn]] void run_child(const std::string& arg) {
    auto bar = arg.find('|');
    const fs::path install = arg.substr(0, bar);
    const std::string mode = arg.substr(bar + 1);
    set_exe_dir_override(install);
    const fs::path user = install / ("user-" + mode);
    fs::create_directories(user);
    fs::create_directories(install / "data" / "tmp");
    std::vector<TempFile> files;
    std::string made;
    auto add = [&](Result<TempFile> f) {
        if (!f) std::_Exit(3);
        made += f->path().string() + "\n";
        files.push_back(std::move(*f));
    };
    add(TempFile::create(user, "song", ".tmp"));
    add(write_work_file(install / "data" / "tmp", "tr_job.json", "[]"));
    add(TempFile::create(user, "replaced", ".tmp"));  // the parent puts another file at these names
    add(TempFile::create(user, "linked", ".tmp"));
    {
        auto published = write_work_file(user, "published.txt", "published");
        if (!published || !published->publish(user / "published.txt")) std::_Exit(4);
        auto removed = TempFile::create(user, "removed", ".tmp");
        if (!removed) std::_Exit(5);
        removed->remove();
    }
    write_file(install / ("made-" + mode + ".txt"), made);
    if (mode == "kill") ::kill(::getpid(), SIGKILL);
    if (mode == "end") {
        Jobs jobs;
        end_program(jobs, 0);
    }
    for (;;) ::pause();
}

class TempFilesChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* arg = std::getenv(kChildVariable)) run_child(arg);
    }
};
[[maybe_unused]] ::testing::Environment* const kTempFilesChild =
    ::testing::AddGlobalTestEnvironment(new TempFilesChildEnvironment);

class TempFilesTest : public InstallTest {
protected:
    platform::SpawnOptions child(const std::string& mode) const {
        platform::SpawnOptions o;
        o.argv = {"/proc/self/exe", "--gtest_filter=TempFilesTest.None"};
        o.env = {{kChildVariable, root.string() + "|" + mode}};
        return o;
    }
    // The files a child listed, once it has listed them.
    std::vector<fs::path> made_by(const std::string& mode) const {
        const fs::path list = root / ("made-" + mode + ".txt");
        // A generous bound only so that a broken build cannot hang the suite.
        for (int i = 0; i < 12000 && !fs::exists(list); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<fs::path> out;
        std::istringstream lines(read_file(list));
        for (std::string line; std::getline(lines, line);) out.emplace_back(line);
        EXPECT_EQ(out.size(), 4u) << "the " << mode << " child listed no files";
        return out;
    }
    std::vector<std::string> journals() const { return entries_of(data() / "journal"); }
};

// Kills a child at the end of a scope, so that a failed assertion never leaves the test waiting for it.
struct KilledAtEnd {
    platform::Child& child;
    ~KilledAtEnd() { platform::kill_process_tree(child.pid()); }
};

TEST_F(TempFilesTest, None) {}

TEST_F(TempFilesTest, TheNextStartRemovesWhatAKilledRunWasMakingAndNothingElse) {
    // A copy of the program that still runs, and one killed while both were making files.
    auto holder = platform::Child::spawn(child("hold"));
    ASSERT_TRUE(holder.ok()) << holder.error();
    KilledAtEnd holder_ends{*holder};
    const auto held = made_by("hold");
    auto killed = platform::run_capture(child("kill"));
    ASSERT_TRUE(killed.ok()) << killed.error();
    ASSERT_EQ(killed->status.signal, SIGKILL) << killed->err;
    const auto dead = made_by("kill");
    ASSERT_EQ(held.size(), 4u);
    ASSERT_EQ(dead.size(), 4u);
    for (const auto& f : dead) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_EQ(journals().size(), 2u);

    // Meanwhile other files took two of the names: someone else's file and a link to the user's own.
    const fs::path victim = root / "home" / ".bashrc";
    write_file(victim, "the user's own file");
    fs::remove(dead[2]);
    write_file(dead[2], "someone else's file");
    fs::remove(dead[3]);
    fs::create_symlink(victim, dead[3]);

    remove_temp_files_of_ended_runs();
    EXPECT_FALSE(fs::exists(dead[0]));
    EXPECT_FALSE(fs::exists(dead[1]));
    EXPECT_EQ(read_file(dead[2]), "someone else's file");
    EXPECT_TRUE(fs::is_symlink(dead[3]));
    EXPECT_EQ(read_file(victim), "the user's own file");
    EXPECT_EQ(read_file(root / "user-kill" / "published.txt"), "published");
    EXPECT_EQ(entries_of(root / "user-kill"), (std::vector<std::string>{dead[3].filename().string(),
                                                                        "published.txt", dead[2].filename().string()}));
    for (const auto& f : held) EXPECT_TRUE(fs::exists(f)) << "a running copy's file was removed: " << f;
    EXPECT_EQ(journals().size(), 1u);

    // Once that copy has ended too, its files go at the next start.
    platform::kill_process_tree(holder->pid());
    ASSERT_TRUE(holder->wait().ok());
    remove_temp_files_of_ended_runs();
    for (const auto& f : held) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_EQ(read_file(root / "user-hold" / "published.txt"), "published");
    EXPECT_TRUE(journals().empty());
}

// A journal that a crash cut in the middle of a line: the cut line names nothing.
TEST_F(TempFilesTest, ALineCutShortByACrashIsNotRead) {
    const fs::path bystander = root / "user" / "kept.txt";
    write_file(bystander, "kept");
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, bystander.c_str(), 0, STATX_INO | STATX_BTIME, &sx), 0);
    const std::int64_t born =
        (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec * std::int64_t{1'000'000'000} + sx.stx_btime.tv_nsec : 0;
    const std::string identity = std::to_string(makedev(sx.stx_dev_major, sx.stx_dev_minor)) + " " +
                                 std::to_string(sx.stx_ino) + " " + std::to_string(born);
    std::string hex;
    for (unsigned char c : bystander.string()) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    const std::string line = "+ " + identity + " " + hex;
    fs::create_directories(data() / "journal");
    for (const std::string& cut : {line.substr(0, line.size() - 2), line}) {
        write_file(data() / "journal" / "temp-files.0123456789abcdef.journal", cut);
        remove_temp_files_of_ended_runs();
        EXPECT_EQ(read_file(bystander), "kept");
        EXPECT_TRUE(journals().empty());
    }
    // The same line whole is a record of that file (the test's own check of its line).
    write_file(data() / "journal" / "temp-files.0123456789abcdef.journal", line + "\n");
    remove_temp_files_of_ended_runs();
    EXPECT_FALSE(fs::exists(bystander));
}

TEST_F(TempFilesTest, ANormalEndRemovesWhatWasInTheMaking) {
    auto ended = platform::run_capture(child("end"));
    ASSERT_TRUE(ended.ok()) << ended.error();
    ASSERT_EQ(ended->status.code, 0) << ended->err;
    for (const auto& f : made_by("end")) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_EQ(entries_of(root / "user-end"), std::vector<std::string>{"published.txt"});
    EXPECT_TRUE(entries_of(data() / "tmp").empty());
    EXPECT_TRUE(journals().empty());
}

// Another account that may write into the folder swaps the temporary file for something else before
// it is published: nothing is moved onto the target, and what was put there stays.
TEST_F(TempFilesTest, ANameThatNoLongerNamesTheFileMadeIsNeverPublished) {
    const fs::path folder = root / "shared", target = folder / "doc.srt", victim = root / "home" / ".bashrc";
    write_file(victim, "the user's own file");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> swap;
        bool left;  // something stays at the temporary name
    };
    for (const Case& c : std::vector<Case>{
             {"a link", [&](const fs::path& p) { fs::remove(p); fs::create_symlink(victim, p); }, true},
             {"another file", [&](const fs::path& p) { fs::remove(p); write_file(p, "planted"); }, true},
             {"a hard link", [&](const fs::path& p) { fs::remove(p); fs::create_hard_link(victim, p); }, true},
             {"nothing", [&](const fs::path& p) { fs::remove(p); }, false},
         }) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_file(target, "previous");
        auto tmp = write_work_file(folder, "doc.srt.tmp", "new");
        ASSERT_TRUE(tmp.ok()) << tmp.error();
        const fs::path name = tmp->path();
        c.swap(name);
        auto st = tmp->publish(target);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), "임시 파일이 다른 파일로 바뀌었습니다.");
        tmp->remove();
        EXPECT_EQ(read_file(target), "previous");
        EXPECT_EQ(fs::exists(fs::symlink_status(name)), c.left);
        EXPECT_EQ(read_file(victim), "the user's own file");
    }
    // Untouched, it is published.
    auto tmp = write_work_file(folder, "doc.srt.tmp", "new");
    ASSERT_TRUE(tmp.ok());
    ASSERT_TRUE(tmp->publish(target).ok());
    EXPECT_EQ(read_file(target), "new");
}

// Names up to the longest the file system takes (long Hangul or kana titles reach it) keep working:
// the temporary name shortens its copy of the target's name and keeps its random part.
TEST_F(TempFilesTest, ATargetAsLongAsTheFileSystemTakesGetsATemporaryFileAndIsSaved) {
    const fs::path folder = root / "user";
    fs::create_directories(folder);
    for (const std::string ending : {".srt", ".velkora.json", ".a"}) {
        const std::string name = long_file_name(ending);
        SCOPED_TRACE(name);
        ASSERT_EQ(name.size(), 255u);
        std::string made;
        {
            auto tmp = TempFile::create(folder, name, ".tmp");
            ASSERT_TRUE(tmp.ok()) << tmp.error();
            made = tmp->path().filename().string();
        }
        EXPECT_LE(made.size(), 255u);
        EXPECT_TRUE(is_valid_utf8(made)) << made;
        EXPECT_TRUE(std::regex_search(made, std::regex(R"(^(가)+\.[0-9a-f]{16}\.tmp$)"))) << made;

        ASSERT_TRUE(write_atomic(folder / name, "saved").ok());
        EXPECT_EQ(read_file(folder / name), "saved");
    }
    EXPECT_EQ(entries_of(folder).size(), 3u);  // the saved files alone
}

}  // namespace
}  // namespace vk::test
