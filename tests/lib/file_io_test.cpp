/*
 * Exercises saving to disk, checking input paths and cutting text. The tests build real files,
 * folders and links below `root`, make one call, then compare its status, its message and what is
 * left in the folder. The saving tests hold write_atomic to one rule: the target is either
 * replaced as a whole or left as it was, with nothing extra beside it. The last test follows one
 * cause, a data folder that cannot be made, through the different writers that report it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <thread>

#include "lib/file_io.h"
#include "lib/settings.h"
#include "project/recovery.h"
#include "video/cache_key.h"
#include "lib/text.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

class FileIoTest : public InstallTest {};

TEST_F(FileIoTest, DataFolderIsCreatedBesideTheExecutable) {
    EXPECT_EQ(data_dir(), root / "data");
    EXPECT_TRUE(fs::is_directory(root / "data"));
}

TEST_F(FileIoTest, WriteAtomicIntoAMissingFolderFailsAndLeavesNothing) {
    fs::path target = root / "missing" / "f.json";
    auto st = write_atomic(target, "x");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "파일 저장 실패 (" + target.string() + "): No such file or directory (os error 2)");
    // A save does not create the parent folder, not even as a side effect of failing.
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(FileIoTest, WriteAtomicFailingAtTheRenameKeepsTheTargetAndNoTemporary) {
    fs::path target = root / "user" / "target";
    fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
    auto st = write_atomic(target, "new");
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // The whole folder is listed rather than one expected name, so a leftover temporary file shows
    // up whatever it is called.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root / "user")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"target"});  // no temporary file of any name
}

// Another account that may write into the folder plants links (and a hard link) where a save might
// put its temporary file: at the name saves once used and at other plausible ones. None of them is
// written through, whichever way the file is saved.
TEST_F(FileIoTest, WriteAtomicNeverWritesThroughAPlantedLink) {
    fs::path shared = root / "shared";
    fs::path victim = root / "home" / ".bashrc";
    write_file(victim, "the user's own file");
    fs::create_directories(shared);
    // Both kinds of access are tried against a freshly planted folder, since the two could create
    // their temporary file differently.
    for (FileAccess access : {FileAccess::Normal, FileAccess::OwnerOnly}) {
        fs::path target = shared / "project.velkora.json";
        std::vector<std::string> planted = {"project.velkora.json.tmp", "project.velkora.json.part",
                                            ".project.velkora.json.tmp", "project.velkora.json~",
                                            "project.velkora.json.tmp.1", "project.velkora.tmp"};
        for (const auto& name : planted) fs::create_symlink(victim, shared / name);
        // A hard link is the victim's own inode under a second name. Refusing to follow symbolic
        // links would not protect it; only creating a new file does.
        fs::create_hard_link(victim, shared / "project.velkora.json.new");
        planted.push_back("project.velkora.json.new");
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(write_atomic(target, "saved " + std::to_string(i), access).ok());
        EXPECT_EQ(read_file(target), "saved 2");
        EXPECT_EQ(read_file(victim), "the user's own file");
        // The target joins the planted names, so the sorted comparison proves two things at once:
        // the links are all still there, and the saves added nothing but the target.
        planted.push_back("project.velkora.json");
        std::sort(planted.begin(), planted.end());
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(shared)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, planted);
        // create_symlink throws when the name is already taken, so the folder must be emptied
        // before the second round plants the same links.
        fs::remove_all(shared);
        fs::create_directories(shared);
    }
}

TEST_F(FileIoTest, WriteAtomicKeepsWhoMayReadTheFileItReplaces) {
    // The umask belongs to the whole process and decides the mode of a new file: 0666 without the
    // bits of 022 gives the 0644 expected below. The 0664 case needs the old mode to be set
    // explicitly, because creation under this umask would cut it to 0644.
    const mode_t umask_now = ::umask(022);
    struct Case {
        std::optional<unsigned> before;  // none: no file yet
        FileAccess access;
        unsigned after;
    };
    for (const Case& c : std::vector<Case>{
             {0600, FileAccess::Normal, 0600},
             {0640, FileAccess::Normal, 0640},
             {0755, FileAccess::Normal, 0755},
             {0664, FileAccess::Normal, 0664},
             {std::nullopt, FileAccess::Normal, 0644},
             {0644, FileAccess::OwnerOnly, 0600},  // a file of secrets is private whatever it was
             {std::nullopt, FileAccess::OwnerOnly, 0600},
         }) {
        fs::path target = root / "f.json";
        // Clears the file of the previous case, so that a case without `before` really starts with
        // no file; removing a missing file is no error.
        fs::remove(target);
        if (c.before) {
            write_file(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *c.before), 0);
        }
        ASSERT_TRUE(write_atomic(target, "new", c.access).ok());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.after) << std::oct << c.before.value_or(0);
    }
    ::umask(umask_now);
}

TEST_F(FileIoTest, WriteAtomicReplacesAndConcurrentWritersStayWhole) {
    fs::path target = root / "f.txt";
    write_file(target, "old");
    ASSERT_TRUE(write_atomic(target, "new").ok());
    EXPECT_EQ(read_file(target), "new");
    std::vector<std::thread> threads;
    // Each thread saves a body made of its own single letter, 20 times over the same target. Which
    // thread is last is open, but a mix of two saves would show as a second letter or a wrong
    // length.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string body(100000, static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(write_atomic(target, body).ok());
        });
    for (auto& th : threads) th.join();
    auto text = read_file(target);
    ASSERT_EQ(text.size(), 100000u);
    // The first letter tells which writer won; all 100000 bytes must be that letter.
    EXPECT_EQ(std::count(text.begin(), text.end(), text[0]), 100000);
}

TEST_F(FileIoTest, CheckInputFile) {
    write_file(root / "Film.MP4", "x");
    write_file(root / "a.mp4.part", "x");
    write_file(root / ".mp4", "x");
    fs::create_directories(root / "folder.mp4");
    fs::create_symlink(root / "Film.MP4", root / "link.mkv");
    fs::create_symlink(root / "nowhere", root / "dangling.mkv");
    const std::string list = "지원하지 않는 파일 형식입니다 (허용: mkv, mp4, m4v, mov, avi, webm, ts, m2ts, wmv, flv).";
    // A path must be absolute, end in a listed extension and lead to a regular file. Case does not
    // matter (Film.MP4 passes), only the last extension counts (a.mp4.part fails) and a bare .mp4
    // has none. Links are followed, so the dangling one is reported as not found.
    struct Case {
        std::string path;
        std::string error;  // empty: passes
    } cases[] = {
        {"Film.MP4", "절대 경로가 필요합니다."},
        {(root / "Film.MP4").string(), ""},
        {(root / "link.mkv").string(), ""},
        {(root / "dangling.mkv").string(), "파일을 찾을 수 없습니다: " + (root / "dangling.mkv").string()},
        {(root / "folder.mp4").string(), "파일을 찾을 수 없습니다: " + (root / "folder.mp4").string()},
        {(root / "none.mp4").string(), "파일을 찾을 수 없습니다: " + (root / "none.mp4").string()},
        {(root / "a.mp4.part").string(), list},
        {(root / ".mp4").string(), list},
    };
    for (const auto& c : cases) {
        auto r = check_input_file(c.path, VIDEO_EXTENSIONS);
        if (c.error.empty()) EXPECT_TRUE(r.ok()) << c.path << ": " << r.error();
        else {
            ASSERT_FALSE(r.ok()) << c.path;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(Text, TailCutAndTrim) {
    // Lengths count characters, not bytes: each of these syllables takes three bytes in UTF-8, and
    // a cut by bytes would split one.
    EXPECT_EQ(tail_chars("가나다라", 2), "다라");
    EXPECT_EQ(tail_chars("ab", 5), "ab");
    EXPECT_EQ(cut_chars("가나다", 2), "가나");
    EXPECT_EQ(trim("\t\u3000 x y \n"), "x y");
    EXPECT_EQ(to_lower("FILE.JSON Ä"), "file.json ä");
    // The truncated three-byte sequence E2 82 becomes one replacement character, not two. The
    // literals are split before `b` because it is a hex digit and would otherwise be read as part
    // of the escape.
    EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(first_line("one\r\ntwo"), "one");
    EXPECT_EQ(first_line(""), "");
}

// An installation where the data folder cannot be made (here a file stands at its place): writers
// name that folder and why, not only the missing path below it.
TEST_F(FileIoTest, WritersNameTheDataFolderThatCannotBeCreated) {
    fs::remove_all(data());
    write_file(data(), "not a folder");
    // Error 20 arises because a plain file stands where a folder is needed. The writers below put
    // their own target path first and append this cause unchanged, while media_tmp_dir answers
    // with the cause alone.
    const std::string cause = "데이터 폴더를 만들 수 없습니다 (" + data().string() + "): Not a directory (os error 20)";
    EXPECT_EQ(make_data_dir().error(), cause);

    auto settings = save_settings(Settings{});
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error(), "파일 저장 실패 (" + (data() / "settings.json").string() + "): " + cause);
    auto autosave = autosave_recovery(Project{});
    ASSERT_FALSE(autosave.ok());
    EXPECT_EQ(autosave.error(), "파일 저장 실패 (" + (data() / "recovery" / "autosave.velkora.json").string() + "): " + cause);
    EXPECT_EQ(media_tmp_dir().error(), cause);
    fs::remove(data());
}
