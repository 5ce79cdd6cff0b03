/*
 * Checks which command lines make startup_project_path answer with a project file: a single
 * argument that is the full path of an existing file, here with its ending in capitals.
 */
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "platform/system.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

class StartupTest : public InstallTest {
protected:
    // The program name goes in first because inserting may move the strings that argv points into.
    // Those pointers last only until this function returns.
    void with_args(std::vector<std::string> args) {
        args.insert(args.begin(), "/opt/velkora/velkora");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        platform::set_process_arguments(static_cast<int>(argv.size()), argv.data());
    }
    // Clears the arguments, which belong to the whole process, before the next test.
    void TearDown() override {
        with_args({});
        InstallTest::TearDown();
    }
};

TEST_F(StartupTest, ProjectPathCases) {
    write_file(root / "My.VELKORA.JSON", "{}");
    fs::create_directories(root / "folder.json");
    std::string good = (root / "My.VELKORA.JSON").string();
    struct Case {
        std::vector<std::string> args;
        const char* answer;  // nullptr: null
    } cases[] = {
        {{}, nullptr},
        {{good}, nullptr},  // replaced below
        {{"My.VELKORA.JSON"}, nullptr},
        {{(root / "folder.json").string()}, nullptr},
        {{(root / "missing.json").string()}, nullptr},
        {{"--flag", good}, nullptr},
        {{std::string("/tmp/\xFF.json")}, nullptr},
    };
    for (auto& c : cases) {
        with_args(c.args);
        auto r = call("startup_project_path");
        ASSERT_TRUE(r.ok());
        // The expected path is known only at run time, so the good case is recognised here; the
        // same path after --flag must give null.
        if (c.args.size() == 1 && c.args[0] == good) EXPECT_EQ(*r, "\"" + good + "\"");
        else EXPECT_EQ(*r, "null");
    }
}
