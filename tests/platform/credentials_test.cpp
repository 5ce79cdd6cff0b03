// The desktop keyring without a session bus. (With one, tests/keyring runs the real keyring.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/credentials.h"
#include "support/runtime_fixtures.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

std::size_t lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Without a bus address and a bus in the runtime folder, GLib starts `dbus-launch` from the program
// to find the bus (a fork of the whole program); it does so once, not at every lookup, and the
// keyring then answers each lookup, store and removal with a failure.
TEST(Keyring, WithoutASessionBusTheBusIsSearchedForOnce) {
    fs::path dir = make_temp_dir("vk-no-bus");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "run");
    fs::path launcher = dir / "bin" / "dbus-launch";
    write_file(launcher, "#!/bin/sh\necho started >> \"" + (dir / "launches").string() + "\"\nexit 1\n");
    ::chmod(launcher.c_str(), 0755);
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "");
    env.set("XDG_RUNTIME_DIR", (dir / "run").string());
    env.set("DISPLAY", ":97");
    const char* path = std::getenv("PATH");
    env.set("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));

    auto store = platform::credential_store();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(store->read("Velkora", "api-key:deepl").ok());
        EXPECT_FALSE(store->write("Velkora", "api-key:deepl", "key").ok());
        EXPECT_FALSE(store->remove("Velkora", "api-key:deepl").ok());
    }
    // GLib asks dbus-launch only on a machine with a machine id.
    bool machine_id = fs::exists("/etc/machine-id") || fs::exists("/var/lib/dbus/machine-id");
    EXPECT_EQ(lines_of(dir / "launches"), machine_id ? 1u : 0u);
    fs::remove_all(dir);
}

// Without dbus-launch the search could only fail: the keyring fails at once, with the cause.
TEST(Keyring, WithoutASessionBusOrDbusLaunchTheKeyringFailsAtOnce) {
    fs::path dir = make_temp_dir("vk-no-bus");
    fs::create_directories(dir / "run");
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "");
    env.set("XDG_RUNTIME_DIR", (dir / "run").string());
    env.set("DISPLAY", ":97");
    env.set("PATH", (dir / "bin").string());
    auto read = platform::credential_store()->read("Velkora", "api-key:deepl");
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("dbus-launch"), std::string::npos) << read.error();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vk::test
