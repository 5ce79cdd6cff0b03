#include <filesystem>

#include "lib/media_scope.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// What the local video server relies on: links inside the scope that lead outside it admit nothing.
TEST(MediaScope, AdmitsOnlyTheExactFileAfterResolvingLinks) {
    fs::path dir = make_temp_dir("vk-scope");
    write_file(dir / "inside" / "clip.mp4", "video");
    write_file(dir / "inside" / "other.mp4", "video");
    write_file(dir / "outside.mp4", "secret");
    fs::create_symlink(dir / "outside.mp4", dir / "inside" / "link.mp4");
    fs::create_symlink(dir / "inside" / "clip.mp4", dir / "alias.mp4");

    allow_media_file(dir / "inside" / "clip.mp4");

    struct Case {
        fs::path path;
        bool allowed;
    } cases[] = {
        {dir / "inside" / "clip.mp4", true},
        {dir / "inside" / ".." / "inside" / "clip.mp4", true},  // the same file, spelled otherwise
        {dir / "alias.mp4", true},                             // a link to the admitted file
        {dir / "inside" / "other.mp4", false},                 // beside it, never admitted
        {dir / "outside.mp4", false},
        {dir / "inside" / ".." / "outside.mp4", false},
        {dir / "inside" / "link.mp4", false},                  // a link inside, pointing outside
        {dir / "inside", false},
        {dir / "inside" / "missing.mp4", false},
        {fs::path(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(media_file_allowed(c.path), c.allowed) << c.path;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vk::test
