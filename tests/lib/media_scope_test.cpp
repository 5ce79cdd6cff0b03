// The files the local video server may serve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "lib/media_scope.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// What the local video server relies on: only the added file itself, however spelled or linked to;
// links inside the scope that lead outside it admit nothing.
TEST(MediaScope, AdmitsOnlyAddedFilesAfterResolvingLinks) {
    fs::path dir = make_temp_dir("vk-scope");
    write_file(dir / "inside" / "clip.mp4", "video");
    write_file(dir / "inside" / "other.mp4", "video");
    write_file(dir / "outside.mp4", "secret");
    fs::create_directories(dir / "sub");
    fs::create_symlink(dir / "outside.mp4", dir / "inside" / "link.mp4");
    fs::create_symlink(dir / "inside" / "clip.mp4", dir / "alias.mp4");

    EXPECT_FALSE(media_file_allowed(dir / "inside" / "clip.mp4"));
    allow_media_file(dir / "inside" / "clip.mp4");

    struct Case {
        fs::path path;
        bool allowed;
    } cases[] = {
        {dir / "inside" / "clip.mp4", true},
        {dir / "inside" / ".." / "inside" / "clip.mp4", true},  // the same file, spelled otherwise
        {dir / "sub" / ".." / "inside" / "clip.mp4", true},
        {dir / "." / "inside" / "clip.mp4", true},
        {dir / "alias.mp4", true},                             // a link to the admitted file
        {dir / "inside" / "other.mp4", false},                 // beside it, never admitted
        {dir / "outside.mp4", false},
        {dir / "inside" / ".." / "outside.mp4", false},
        {dir / "inside" / "link.mp4", false},                  // a link inside, pointing outside
        {dir / "inside", false},                               // the folder is not opened, only the file
        {dir / "sub", false},
        {dir / "inside" / "missing.mp4", false},
        {"inside/clip.mp4", false},                            // relative paths never match
        {fs::path(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(media_file_allowed(c.path), c.allowed) << c.path;
    fs::remove_all(dir);
}

// A link added to the scope allows its target, and stops matching when it is pointed elsewhere.
TEST(MediaScope, AnAddedLinkAdmitsItsTargetUntilPointedElsewhere) {
    fs::path dir = make_temp_dir("vk-scope");
    write_file(dir / "b.mp4", "b");
    fs::create_directories(dir / "sub");
    ASSERT_EQ(::symlink((dir / "b.mp4").c_str(), (dir / "link-b.mp4").c_str()), 0);
    allow_media_file(dir / "link-b.mp4");
    EXPECT_TRUE(media_file_allowed(dir / "b.mp4"));
    EXPECT_TRUE(media_file_allowed(dir / "link-b.mp4"));
    fs::remove(dir / "link-b.mp4");
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link-b.mp4").c_str()), 0);
    EXPECT_FALSE(media_file_allowed(dir / "link-b.mp4"));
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
