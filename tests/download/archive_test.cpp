// Archive reading and safe unpacking of real ZIP and tar archives built by the tests.
#include <sys/stat.h>

#include "download/archive.h"
#include "lib/file_io.h"
#include "support/runtime_fixtures.h"

namespace vk::test {
namespace {

// Checks how entry names are reduced to relative paths, then unpacks archives built by each test
// and compares the resulting tree, file modes and error texts. The unpack tests work in a
// temporary folder that the fixture makes before each test and deletes after it. One mixed list of
// good and escaping entries feeds both the ZIP and the tar.gz run, so the two formats are held to
// the same result. Every unpack call also passes a callback that says whether to go on, and only
// the last test lets it say no.
TEST(SafeEntryName, KeepsInsideNamesAndRefusesEscapes) {
    struct Case {
        std::string name;
        std::optional<std::string> safe;
    };
    // What counts is the depth reached, not the presence of "..": "a/b/../../c" comes back to the
    // top and gives "c", while "a/../../evil" climbs one level above it and is refused.
    // Backslashes separate folders just as slashes do. The explicit length 3 keeps the NUL inside
    // the last name; from the bare literal the string would be just "a".
    for (const Case& c : std::vector<Case>{
             {"python/bin/python3", "python/bin/python3"},
             {"python\\lib\\x.py", "python/lib/x.py"},
             {"./a//b/", "a/b"},
             {"a/../b", "b"},
             {"a/b/../../c", "c"},
             {"python/", "python"},
             {"../evil", std::nullopt},
             {"a/../../evil", std::nullopt},
             {"a\\..\\..\\evil", std::nullopt},
             {"..", std::nullopt},
             {"/etc/passwd", std::nullopt},
             {"\\evil", std::nullopt},
             {"C:/evil", std::nullopt},
             {"c:evil", std::nullopt},
             {std::string("a\0b", 3), std::nullopt},
         }) {
        EXPECT_EQ(safe_entry_name(c.name), c.safe) << c.name;
    }
}

class UnpackTest : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir("vk-unpack"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Names are relative to the archive's top, but a symlink's target is relative to the link's own
// folder, so "tool" in tool-link means python/bin/tool. "python/a/../ok.txt" stays below the root
// despite its "..".
std::vector<Entry> hostile_entries(bool tar) {
    std::vector<Entry> e = {
        dir_entry("python/"),
        file_entry("python/bin/tool", "#!/bin/sh\necho tool\n", 0755),
        file_entry("python/lib/data.txt", "data"),
        dir_entry("python/empty/"),
        file_entry("python/a/../ok.txt", "ok"),
        symlink_entry("python/bin/tool-link", "tool"),
        symlink_entry("python/link-out", "../../outside.txt"),
        symlink_entry("python/abs-link", "/etc/hostname"),
        file_entry("../evil1", "evil"),
        file_entry("/tmp/vk-evil2", "evil"),
        file_entry("python/../../evil3", "evil"),
        file_entry("python\\..\\..\\evil4", "evil"),
        file_entry("C:/evil5", "evil"),
        file_entry("other/not-below-root.txt", "x"),
    };
    // A hard link names its target from the archive's top. Only the tar list has one, which is why
    // the expected trees differ by "lib/hard".
    if (tar) e.push_back(hardlink_entry("python/lib/hard", "python/lib/data.txt"));
    return e;
}

TEST_F(UnpackTest, SkipsHostileEntriesAndNeverCreatesLinks) {
    for (std::string format : {"zip", "tar.gz"}) {
        fs::path work = dir / format;
        fs::path archive = work / "in" / ("a." + format);
        make_archive(archive, format, hostile_entries(format != "zip"));
        // The destination sits one level down inside "x", so an entry that climbs out by one level
        // lands in work/x, where the second tree comparison sees it.
        fs::path dest = work / "x" / "dest";
        ASSERT_TRUE(unpack_archive(archive, dest, "python", [] { return true; }, "stop").ok()) << format;

        // The root's own name is dropped: "python/bin/tool" becomes "bin/tool". The two links
        // leading outside and everything not below "python" must be absent, and "a/../ok.txt" must
        // not leave a folder "a" behind. The comparison depends on order, so a new name has to go
        // in at its sorted place.
        std::vector<std::string> want = {"bin/", "bin/tool", "bin/tool-link", "empty/", "lib/", "lib/data.txt", "ok.txt"};
        if (format != "zip") want = {"bin/", "bin/tool", "bin/tool-link", "empty/", "lib/", "lib/data.txt", "lib/hard", "ok.txt"};
        EXPECT_EQ(tree(dest), want) << format;
        EXPECT_EQ(tree(work / "x"), [&] {
            std::vector<std::string> w = {"dest/"};
            for (auto& s : want) w.push_back("dest/" + s);
            return w;
        }()) << format;
        // is_symlink looks at the path itself without following it. The content check on tool-link
        // would pass for a real link too, so only this line proves that a copy was written.
        for (const auto& rel : want) EXPECT_FALSE(fs::is_symlink(dest / rel)) << rel;
        EXPECT_TRUE(is_executable(dest / "bin" / "tool"));
        EXPECT_TRUE(is_executable(dest / "bin" / "tool-link"));
        EXPECT_EQ(read_file(dest / "bin" / "tool-link"), "#!/bin/sh\necho tool\n");
        EXPECT_FALSE(is_executable(dest / "lib" / "data.txt"));
        if (format != "zip") {
            EXPECT_EQ(read_file(dest / "lib" / "hard"), "data");
        }
        EXPECT_EQ(read_file(dest / "ok.txt"), "ok");
        // An absolute name would land outside both compared trees, so it needs its own check.
        EXPECT_FALSE(fs::exists("/tmp/vk-evil2"));
    }
}

TEST_F(UnpackTest, WholeArchiveWhenNoRootIsNamed) {
    fs::path archive = dir / "a.tar.xz";
    make_archive(archive, "tar.xz", {file_entry("top/bin/x", "x", 0700), file_entry("y", "y")});
    ASSERT_TRUE(unpack_archive(archive, dir / "d", "", [] { return true; }, "stop").ok());
    EXPECT_EQ(tree(dir / "d"), (std::vector<std::string>{"top/", "top/bin/", "top/bin/x", "y"}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "d" / "top" / "bin" / "x").c_str(), &st), 0);
    // The entry was stored as 0700 but comes out as 0755, so the stored mode is not copied as it
    // stands.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(UnpackTest, FailuresCarryTheReadersOwnText) {
    auto st = unpack_archive(dir / "missing.zip", dir / "d", "", [] { return true; }, "stop");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "No such file or directory (os error 2)");

    write_file(dir / "junk.zip", std::string(4096, 'j'));
    st = unpack_archive(dir / "junk.zip", dir / "d", "", [] { return true; }, "stop");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Unrecognized archive format");

    // A tar.gz cut in half fails part-way with the reader's text.
    fs::path whole = dir / "whole.tar.gz";
    make_archive(whole, "tar.gz", {random_entry("a", 200000), random_entry("b", 200000)});
    std::string bytes = read_file(whole);
    write_file(dir / "cut.tar.gz", bytes.substr(0, bytes.size() / 2));
    st = unpack_archive(dir / "cut.tar.gz", dir / "d2", "", [] { return true; }, "stop");
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(st.error().empty());
    // The reader's wording for a cut stream is not pinned down; the text only has to differ from a
    // failed system call, which would carry "os error".
    EXPECT_EQ(st.error().find("os error"), std::string::npos) << st.error();

}

TEST_F(UnpackTest, WhatCannotBeWrittenIsNamed) {
    // A file where a folder must go, below the destination and at its place.
    fs::path archive = dir / "b.zip";
    make_archive(archive, "zip", {file_entry("x/y", "y")});
    // Entry "x/y" needs a folder "x" where a file already stands.
    write_file(dir / "d3" / "x", "a file");
    auto st = unpack_archive(archive, dir / "d3", "", [] { return true; }, "stop");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "폴더를 만들 수 없습니다 (" + path_text(dir / "d3" / "x") + "): Not a directory (os error 20)");
    write_file(dir / "d4", "a file");
    // The message must name d4, the path that blocks, and not the requested "inner" below it.
    st = unpack_archive(archive, dir / "d4" / "inner", "", [] { return true; }, "stop");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "폴더를 만들 수 없습니다 (" + path_text(dir / "d4") + "): Not a directory (os error 20)");
}

TEST_F(UnpackTest, AFullDiskNamesTheFileBeingWritten) {
    SmallFileSystem small(dir / "small");
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    fs::path archive = dir / "big.tar.gz";
    // The small entry comes first, so the error has to name the later file that ran out of room.
    make_archive(archive, "tar.gz", {file_entry("a", "a"), random_entry("big", 200000)});
    auto st = unpack_archive(archive, dir / "small" / "d", "", [] { return true; }, "stop");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "파일 저장 실패 (" + path_text(dir / "small" / "d" / "big") +
                              "): No space left on device (os error 28)");
}

TEST_F(UnpackTest, StopsBetweenEntriesWhenAsked) {
    fs::path archive = dir / "a.zip";
    make_archive(archive, "zip", {file_entry("1", "1"), file_entry("2", "2"), file_entry("3", "3")});
    int asked = 0;
    // The callback answers yes on calls 1 and 2 and no on call 3, so entries "1" and "2" are
    // written and stay on disk, while "3" is never started.
    auto st = unpack_archive(archive, dir / "d", "", [&] { return ++asked <= 2; }, "취소되었습니다.");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_EQ(tree(dir / "d"), (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace vk::test
