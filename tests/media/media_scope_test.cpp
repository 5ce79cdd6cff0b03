// The files the local video server may serve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "lib/media_scope.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

TEST(MediaScope, OnlyAddedFilesAreAllowedAfterResolvingLinks) {
    fs::path dir = make_temp_dir("vk-scope");
    write_file(dir / "a.mp4", "a");
    write_file(dir / "b.mp4", "b");
    fs::create_directories(dir / "sub");
    ASSERT_EQ(::symlink((dir / "a.mp4").c_str(), (dir / "link.mp4").c_str()), 0);

    EXPECT_FALSE(media_file_allowed(dir / "a.mp4"));
    allow_media_file(dir / "a.mp4");
    EXPECT_TRUE(media_file_allowed(dir / "a.mp4"));
    EXPECT_TRUE(media_file_allowed(dir / "sub" / ".." / "a.mp4"));
    EXPECT_TRUE(media_file_allowed(dir / "." / "a.mp4"));
    EXPECT_TRUE(media_file_allowed(dir / "link.mp4"));  // the link leads to the allowed file
    EXPECT_FALSE(media_file_allowed(dir / "b.mp4"));
    EXPECT_FALSE(media_file_allowed(dir));  // the folder is not opened, only the file
    EXPECT_FALSE(media_file_allowed(dir / "sub"));
    EXPECT_FALSE(media_file_allowed("a.mp4"));  // relative paths never match
    EXPECT_FALSE(media_file_allowed(""));

    // A link added to the scope allows its target, and stops matching when it is pointed elsewhere.
    ASSERT_EQ(::symlink((dir / "b.mp4").c_str(), (dir / "link-b.mp4").c_str()), 0);
    allow_media_file(dir / "link-b.mp4");
    EXPECT_TRUE(media_file_allowed(dir / "b.mp4"));
    fs::remove(dir / "link.mp4");
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link.mp4").c_str()), 0);
    EXPECT_FALSE(media_file_allowed(dir / "link.mp4"));
    fs::remove_all(dir);
}

TEST(MediaScope, ConcurrentAddsAndLookups) {
    fs::path dir = make_temp_dir("vk-scope");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                fs::path p = dir / ("f" + std::to_string(t) + "-" + std::to_string(i) + ".mp4");
                allow_media_file(p);
                EXPECT_TRUE(media_file_allowed(p));
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(media_file_allowed(dir / "f7-49.mp4"));
    EXPECT_FALSE(media_file_allowed(dir / "f8-0.mp4"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vk::test
