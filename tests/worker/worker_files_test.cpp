#include <gtest/gtest.h>

#include "worker/worker_files.h"
#include "lib/file_io.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

class WorkerFilesTest : public InstallTest {
protected:
    fs::path deployed() const { return data() / "worker"; }
    std::string expected_stamp() const { return worker_stamp(worker_files()); }
};

}  // namespace

TEST(WorkerFileSelection, TakesOnlyTheWorkerScriptsAndRequirementLists) {
    struct Case {
        const char* name;
        bool taken;
    } cases[] = {
        {"asr_worker.py", true},
        {"engines_extra.py", true},
        {"requirements-main.txt", true},
        {"requirements-qwen.txt", true},
        {"requirements-nemo.txt", true},
        {"align_test.py", false},
        {"evaluate.py", false},
        {"CMakeLists.txt", false},
        {"__pycache__/asr_worker.cpython-312.pyc", false},
        {"__pycache__\\engines_extra.cpython-313.pyc", false},
        {"asr_worker.pyc", false},
        {"requirements-x.txt.pyc", false},
        {"sub/asr_worker.py", false},
        {"sub/requirements-main.txt", false},
        {"requirements.txt", false},
        {"__pycache__/requirements-main.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_deployed_worker_file(c.name), c.taken) << c.name;
}

TEST(WorkerFileSelection, TheEmbeddedFilesAreTheSourceTreesWorker) {
    auto files = worker_files();
    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.name);
        EXPECT_EQ(f.bytes, read_file(fs::path(VELKORA_SOURCE_DIR) / "worker" / f.name)) << f.name;
    }
    std::vector<std::string> want = {"asr_worker.py", "engines_extra.py", "requirements-main.txt",
                                     "requirements-nemo.txt", "requirements-qwen.txt"};
    EXPECT_EQ(names, want);
    std::uint64_t total = 0;
    for (const auto& f : files) total += f.bytes.size();
    EXPECT_EQ(worker_stamp(files), "0.13.2:" + std::to_string(total));
}

TEST_F(WorkerFilesTest, DeploysOnceAndRewritesWhenTheStampDiffers) {
    EXPECT_EQ(prepare_worker_dir(), deployed());
    for (const auto& f : worker_files()) EXPECT_EQ(read_file(deployed() / f.name), f.bytes) << f.name;
    EXPECT_EQ(read_file(deployed() / ".stamp"), expected_stamp());
    EXPECT_EQ(read_file(deployed() / "requirements-qwen.txt"),
              read_file(requirements_path(deployed(), "qwen")));

    // An edit that keeps the size survives; nothing is written while the stamp matches.
    std::string script = read_file(deployed() / "asr_worker.py");
    std::string same_size = script;
    same_size[0] = same_size[0] == '#' ? '"' : '#';
    write_file(deployed() / "asr_worker.py", same_size);
    write_file(deployed() / "extra.txt", "mine");
    prepare_worker_dir();
    EXPECT_EQ(read_file(deployed() / "asr_worker.py"), same_size);

    // A size change by itself is not noticed until the stamp differs (here: a line end after it).
    write_file(deployed() / "asr_worker.py", script + "# more\n");
    write_file(deployed() / ".stamp", expected_stamp() + "\n");
    prepare_worker_dir();
    EXPECT_EQ(read_file(deployed() / "asr_worker.py"), script);
    EXPECT_EQ(read_file(deployed() / ".stamp"), expected_stamp());
    EXPECT_EQ(read_file(deployed() / "extra.txt"), "mine");  // files outside the selection stay
}

TEST_F(WorkerFilesTest, AFailedWriteLeavesTheStampForTheNextCall) {
    // A folder where a script should be: that file cannot be written, the others are, and the stamp
    // is not written, so the next call tries again.
    fs::create_directories(deployed() / "engines_extra.py");
    EXPECT_EQ(prepare_worker_dir(), deployed());
    EXPECT_TRUE(fs::is_directory(deployed() / "engines_extra.py"));
    EXPECT_TRUE(exists_as_file(deployed() / "asr_worker.py"));
    EXPECT_FALSE(fs::exists(deployed() / ".stamp"));
    EXPECT_TRUE(temporaries_of(deployed() / "asr_worker.py").empty());

    fs::remove_all(deployed() / "engines_extra.py");
    prepare_worker_dir();
    for (const auto& f : worker_files()) EXPECT_EQ(read_file(deployed() / f.name), f.bytes) << f.name;
    EXPECT_EQ(read_file(deployed() / ".stamp"), expected_stamp());
}

TEST_F(WorkerFilesTest, DeveloperFolderWins) {
    write_file(root / "worker" / "asr_worker.py", "# developer copy\n");
    write_file(deployed() / ".stamp", "0.0.1:5");  // stale
    EXPECT_EQ(prepare_worker_dir(), root / "worker");
    EXPECT_EQ(read_file(deployed() / ".stamp"), "0.0.1:5");
    EXPECT_FALSE(fs::exists(deployed() / "asr_worker.py"));
    EXPECT_EQ(read_file(root / "worker" / "asr_worker.py"), "# developer copy\n");

    // A folder of that name does not count.
    fs::remove_all(root / "worker");
    fs::create_directories(root / "worker" / "asr_worker.py");
    EXPECT_EQ(prepare_worker_dir(), deployed());
}

TEST_F(WorkerFilesTest, EnvironmentLookup) {
    struct Case {
        const char* name;
        bool link_interpreter;   // bin/python3 a link to Debian's python3
        bool file_interpreter;   // bin/python3 a plain file
        const char* marker;      // file created in the environment folder, if any
        bool marker_is_folder;
        bool ready;
    } cases[] = {
        {"a", true, false, ".velkora-ready", false, true},
        {"b", true, false, "pyvenv.cfg", false, true},
        {"c", false, true, ".velkora-ready", false, true},
        {"d", true, false, nullptr, false, false},
        {"e", true, false, ".velkora-ready", true, false},
        {"f", false, false, ".velkora-ready", false, false},
        {"g", false, false, "pyvenv.cfg", false, false},
    };
    for (const auto& c : cases) {
        fs::path env = root / "envs" / c.name;
        fs::create_directories(env / "bin");
        if (c.link_interpreter) fs::create_symlink("/usr/bin/python3", env / "bin" / "python3");
        if (c.file_interpreter) write_script(env / "bin" / "python3", "#!/bin/sh\n");
        if (c.marker) {
            if (c.marker_is_folder) fs::create_directories(env / c.marker);
            else write_file(env / c.marker, "0.13.2");
        }
        auto p = env_python(c.name);
        EXPECT_EQ(p.has_value(), c.ready) << c.name;
        if (p) {
            EXPECT_EQ(*p, env / "bin" / "python3");
        }
    }
    // A link that points nowhere is no interpreter.
    fs::create_directories(root / "envs" / "h" / "bin");
    fs::create_symlink(root / "nowhere", root / "envs" / "h" / "bin" / "python3");
    write_file(root / "envs" / "h" / ".velkora-ready", "");
    EXPECT_FALSE(env_python("h"));
    EXPECT_FALSE(env_python("missing"));
}
