// The window thread's request for prompt wakeups: the thread that asks gets its slice, and threads it
// starts afterwards keep the default (or every library thread would ask for the same and none would
// come first).
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// The calling thread's slice in nanoseconds, as the kernel shows it (kernels built with scheduler
// statistics); none where it is not shown.
std::optional<long long> own_slice_ns() {
    std::ifstream in("/proc/thread-self/sched");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("se.slice", 0) != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) return std::nullopt;
        return std::stoll(line.substr(colon + 1));
    }
    return std::nullopt;
}

TEST(PromptWakeups, TheThreadGetsItsSliceAndThreadsItStartsKeepTheDefault) {
    // A thread of its own, so that the test program's main thread keeps its slice.
    std::optional<long long> before, after, started;
    bool asked = false;
    std::thread([&] {
        before = own_slice_ns();
        asked = platform::prefer_prompt_wakeups(std::chrono::microseconds(250));
        after = own_slice_ns();
        std::thread([&] { started = own_slice_ns(); }).join();
    }).join();
    EXPECT_TRUE(asked);
    if (!before) GTEST_SKIP() << "this kernel does not show a thread's slice";
    if (*after == *before) GTEST_SKIP() << "this kernel takes no slice of a thread's own";
    EXPECT_EQ(*after, 250'000);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(*started, *before);
}

TEST(GraphicsDevice, ARenderNodeOrAnNvidiaControlDeviceCounts) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool expected;
    } cases[] = {
        {"no devices", {}, false},
        {"a display controller only", {"dri/card0"}, false},
        {"a render node", {"dri/card0", "dri/renderD128"}, true},
        {"an NVIDIA control device", {"nvidiactl", "nvidia0"}, true},
        {"dri is a file", {"dri"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dev = make_temp_dir();
        for (const auto& f : c.files) {
            fs::create_directories((dev / f).parent_path());
            std::ofstream(dev / f) << "";
        }
        EXPECT_EQ(platform::has_graphics_device(dev), c.expected);
    }
    EXPECT_FALSE(platform::has_graphics_device(make_temp_dir() / "missing"));
}

}  // namespace
}  // namespace vk::test
