/*
 * Checks what app_info reports about FFmpeg and ffprobe, with small shell scripts standing in for
 * both programs. Since the fixture empties the search path, each test decides what can be found by
 * writing files to root/ffmpeg/bin, to the folder on PATH or to the paths named in settings.json.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/version.h"
#include "lib/json.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

// Runs with a PATH that holds only an empty folder, so no system FFmpeg is found.
class AppInfoTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        // The value is copied because setenv may invalidate the pointer that getenv gives. A PATH
        // that was unset comes back as an empty one.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        empty_ = make_temp_dir();
        setenv("PATH", empty_.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(empty_);
        InstallTest::TearDown();
    }
    Json info() {
        auto r = call("app_info");
        EXPECT_TRUE(r.ok());
        return Json::parse(r.ok() ? *r : "{}");
    }
    std::string saved_path_;
    fs::path empty_;
};

TEST_F(AppInfoTest, NoFfmpegAnywhere) {
    auto r = call("app_info");
    ASSERT_TRUE(r.ok());
    // Comparing the raw text also fixes the order of the members.
    EXPECT_EQ(*r, "{\"version\":\"0.13.2\",\"data_dir\":" + json_quote(data().string()) +
                      ",\"ffmpeg\":null,\"ffprobe\":null,\"ffmpeg_local\":false,\"ffmpeg_override\":false}");
}

TEST_F(AppInfoTest, LocalCopiesAndOverrides) {
    write_script(root / "ffmpeg" / "bin" / "ffmpeg", "#!/bin/sh\nprintf 'ffmpeg version 7.1\\r\\nsecond\\n'\n");
    auto j = info();
    // Just the first line counts, without its carriage return. ffprobe is still absent, so
    // ffmpeg_local stays false: it needs both programs.
    EXPECT_EQ(j["ffmpeg"], "ffmpeg version 7.1");
    EXPECT_TRUE(j["ffprobe"].is_null());
    EXPECT_EQ(j["ffmpeg_local"], false);

    // The script fails unless its first argument is -version, so the empty text below also shows
    // that this argument was passed.
    write_script(root / "ffmpeg" / "bin" / "ffprobe", "#!/bin/sh\n[ \"$1\" = -version ] || exit 3\n");
    j = info();
    EXPECT_EQ(j["ffprobe"], "");  // exit 0 with no output is an empty text
    EXPECT_EQ(j["ffmpeg_local"], true);
    EXPECT_EQ(j["ffmpeg_override"], false);

    write_script(root / "failing", "#!/bin/sh\necho broken; exit 1\n");
    write_file(data() / "settings.json",
               R"({"ffmpeg_path":")" + (root / "gone").string() + R"(","ffprobe_path":")" + (root / "failing").string() + R"("})");
    j = info();
    // Working copies still lie in root/ffmpeg/bin, yet both values are null: a configured path
    // that fails is not replaced by the local copy.
    EXPECT_TRUE(j["ffmpeg"].is_null());
    EXPECT_TRUE(j["ffprobe"].is_null());
    EXPECT_EQ(j["ffmpeg_override"], true);

    write_file(data() / "settings.json", R"({"ffprobe_path":"/x"})");
    // ffmpeg_override follows ffmpeg_path; an ffprobe path alone leaves it false.
    EXPECT_EQ(info()["ffmpeg_override"], false);
}

TEST_F(AppInfoTest, SystemFfmpegOnTheSearchPathCountsAsInstalled) {
    write_script(empty_ / "ffmpeg", "#!/bin/sh\necho sys ffmpeg\n");
    EXPECT_EQ(info()["ffmpeg_local"], false);
    write_script(empty_ / "ffprobe", "#!/bin/sh\necho sys ffprobe\n");
    auto j = info();
    EXPECT_EQ(j["ffmpeg_local"], true);
    EXPECT_EQ(j["ffmpeg"], "sys ffmpeg");
}

TEST_F(AppInfoTest, FilesOnTheSearchPathThatCannotRunDoNotCount) {
    // Both programs present as files but not executable: nothing would run, so nothing is installed.
    write_file(empty_ / "ffmpeg", "#!/bin/sh\necho sys ffmpeg\n");
    write_file(empty_ / "ffprobe", "#!/bin/sh\necho sys ffprobe\n");
    fs::permissions(empty_ / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(empty_ / "ffprobe", fs::perms::owner_read | fs::perms::owner_write);
    auto j = info();
    EXPECT_TRUE(j["ffmpeg"].is_null());
    EXPECT_TRUE(j["ffprobe"].is_null());
    EXPECT_EQ(j["ffmpeg_local"], false);
}
