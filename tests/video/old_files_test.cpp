// The clean-up at start of what killed runs left in data/tmp.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "video/cache_key.h"

namespace vk::test {
namespace {

class OldFilesTest : public InstallTest {
protected:
    // A file (or what `make` puts there) whose modification time lies that many hours back.
    void aged(const fs::path& p, int hours) {
        struct timeval t[2] = {{::time(nullptr) - hours * 3600L, 0}, {::time(nullptr) - hours * 3600L, 0}};
        ASSERT_EQ(::lutimes(p.c_str(), t), 0) << p;
    }
    fs::path tmp() const { return data() / "tmp"; }
};

TEST_F(OldFilesTest, OnlyOldLeftoversOfRunsAreRemoved) {
    fs::create_directories(tmp());
    struct Case {
        std::string name;
        int hours;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"burn_sub_4242_7.ass", 25, true},
        {"burn_sub_4242_8.ass", 23, false},  // may belong to a copy of the program that still runs
        {"audio_00112233aabbccdd.wav", 30, true},
        {"audio_00112233aabbccdd.0123456789abcdef.part.wav", 30, true},
        {"audio_00112233aabbccdd.part.wav", 48, true},
        {"audio_0000000000000001.wav", 1, false},
        {"preview_00112233aabbccdd.0123456789abcdef.part.mp4", 30, true},
        {"preview_00112233aabbccdd.part.mp4", 30, true},
        {"preview_00112233aabbccdd.mp4", 30, false},  // a finished proxy
        {"fonts.conf", 100, false},
        {"align_segments.json", 100, false},
        {"notes.wav", 100, false},
        {"burn_sub_1.srt", 100, false},
    };
    for (const auto& c : cases) {
        write_file(tmp() / c.name, "x");
        aged(tmp() / c.name, c.hours);
    }
    remove_old_media_files();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(tmp() / c.name), !c.removed) << c.name;
}

TEST_F(OldFilesTest, NothingOutsideTheFolderIsTouched) {
    fs::path outside = root / "outside";
    write_file(outside / "audio_1.wav", "the user's file");
    aged(outside / "audio_1.wav", 100);
    fs::create_directories(tmp());
    // A link to an old file outside, and a folder under a name of the kind removed.
    fs::create_symlink(outside / "audio_1.wav", tmp() / "audio_2.wav");
    aged(tmp() / "audio_2.wav", 100);
    fs::create_directories(tmp() / "audio_3.wav");
    write_file(tmp() / "audio_3.wav" / "burn_sub_9.ass", "x");
    aged(tmp() / "audio_3.wav" / "burn_sub_9.ass", 100);
    aged(tmp() / "audio_3.wav", 100);
    remove_old_media_files();
    EXPECT_EQ(read_file(outside / "audio_1.wav"), "the user's file");
    EXPECT_TRUE(fs::is_symlink(tmp() / "audio_2.wav"));
    EXPECT_TRUE(fs::exists(tmp() / "audio_3.wav" / "burn_sub_9.ass"));

    // tmp itself a link to another folder: nothing is followed into it.
    fs::remove_all(tmp());
    fs::create_directory_symlink(outside, tmp());
    remove_old_media_files();
    EXPECT_EQ(read_file(outside / "audio_1.wav"), "the user's file");

    // No tmp folder at all: nothing happens and nothing is made.
    fs::remove(tmp());
    remove_old_media_files();
    EXPECT_FALSE(fs::exists(tmp()));
}

}  // namespace
}  // namespace vk::test
