#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "lib/hardware.h"
#include "lib/json.h"
#include "platform/process.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

TEST(HardwareProbe, NvidiaSmiFirstLine) {
    using P = std::pair<std::optional<std::string>, std::optional<std::uint64_t>>;
    struct Case {
        const char* out;
        P want;
    } cases[] = {
        {"NVIDIA GeForce RTX 4070, 8192\r\n", {"NVIDIA GeForce RTX 4070", 8192}},
        {"A, 8192\nB, 4096\n", {"A", 8192}},
        {"  Tesla T4  \n", {"Tesla T4", std::nullopt}},
        {", 4096", {std::nullopt, 4096}},
        {"G, [N/A]", {"G", std::nullopt}},
        {"G, -5", {"G", std::nullopt}},
        {"G, 100, 3", {"G", std::nullopt}},
        {"G, +77", {"G", 77}},
        {"", {std::nullopt, std::nullopt}},
        {"G, 99999999999999999999", {"G", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_nvidia_smi(c.out), c.want) << c.out;
}

TEST(HardwareProbe, MemoryRounding) {
    EXPECT_EQ(ram_gb_from_bytes(16ull << 30), 16.0);
    EXPECT_EQ(ram_gb_from_bytes(34285916160ull), 31.9);
}

class HardwareCommandTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        saved_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        bin_ = make_temp_dir();
        setenv("PATH", (bin_.string() + ":" + saved_).c_str(), 1);
        set_hardware_info_for_tests(std::nullopt);
    }
    void TearDown() override {
        setenv("PATH", saved_.c_str(), 1);
        fs::remove_all(bin_);
        set_hardware_info_for_tests(std::nullopt);
        InstallTest::TearDown();
    }
    // Runs `probe` and answers what it returned. The probe gives nvidia-smi ten seconds; past this
    // bound the test fails, naming the tool that hung, and kills the tools whose process ids the fake
    // nvidia-smi wrote to `pids` so that the probe can end.
    template <class F>
    auto within_bound(F probe, const std::string& what) -> decltype(probe()) {
        constexpr auto kProbeBound = std::chrono::seconds(120);
        auto running = std::async(std::launch::async, probe);
        if (running.wait_for(kProbeBound) != std::future_status::ready) {
            ADD_FAILURE() << "the hardware probe still waited for an nvidia-smi that " << what << " after "
                          << kProbeBound.count() << " s: the tool's time limit did not stop it";
            std::ifstream list(pids());
            for (long pid; list >> pid;) platform::kill_process_tree(static_cast<std::uint32_t>(pid));
        }
        return running.get();
    }
    std::string pids() const { return (bin_ / "pids").string(); }
    std::string saved_;
    fs::path bin_;
};

TEST_F(HardwareCommandTest, FakeGpuIsProbedOnceEvenWithConcurrentCallers) {
    write_script(bin_ / "nvidia-smi",
                 "#!/bin/sh\n[ \"$1\" = --query-gpu=name,memory.total ] && [ \"$2\" = --format=csv,noheader,nounits ] || exit 9\n"
                 "echo run >> " + (bin_ / "count").string() + "\nsleep 0.2\necho 'Fake GPU, 12288'\n");
    std::vector<std::thread> threads;
    std::vector<Json> answers(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { answers[i] = Json::parse(*call("hardware_info")); });
    for (auto& t : threads) t.join();
    for (const auto& a : answers) {
        EXPECT_EQ(a["gpu_name"], "Fake GPU");
        EXPECT_EQ(a["vram_mb"], 12288);
        EXPECT_EQ(a["cuda"], true);
        EXPECT_TRUE(a["ram_gb"].is_number_float());
        EXPECT_FALSE(a["cpu_name"].get<std::string>().empty());
    }
    EXPECT_EQ(read_file(bin_ / "count"), "run\n");
}

TEST_F(HardwareCommandTest, FailingOrHungToolMeansNoGpu) {
    write_script(bin_ / "nvidia-smi", "#!/bin/sh\necho 'Fake, 1'\nexit 1\n");
    auto h = probe_hardware();
    EXPECT_FALSE(h.gpu_name);
    EXPECT_FALSE(h.cuda);
    // A tool that never answers is killed after the time-out; its half line is not used.
    write_script(bin_ / "nvidia-smi", "#!/bin/sh\necho $$ >> " + pids() + "\necho 'Hung GPU, 1'\nexec sleep 600\n");
    h = within_bound([] { return probe_hardware(); }, "never answers");
    EXPECT_FALSE(h.gpu_name);
    EXPECT_FALSE(h.vram_mb);
    auto j = Json::parse(hardware_info_json(h));
    EXPECT_TRUE(j["gpu_name"].is_null());
    EXPECT_TRUE(j["vram_mb"].is_null());
}

// A broken tool that floods its output counts as one that failed, and is stopped long before the
// program's memory suffers (it used to be read whole, hundreds of megabytes).
TEST_F(HardwareCommandTest, AToolThatFloodsItsOutputMeansNoGpu) {
    write_script(bin_ / "nvidia-smi", "#!/bin/sh\necho 'Flood GPU, 8192'\nhead -c 268435456 /dev/zero\n"
                                      "echo done > " + (bin_ / "finished").string() + "\n");
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    Json h = Json::parse(*call("hardware_info"));
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_TRUE(h["gpu_name"].is_null());
    EXPECT_TRUE(h["vram_mb"].is_null());
    EXPECT_EQ(h["cuda"], false);
    EXPECT_FALSE(fs::exists(bin_ / "finished"));  // stopped, not read to its end
    // The peak resident set (in KiB) grew by far less than what the tool put out.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// The limit holds for the whole run of the tool, its end included: a tool that closes its output and
// then lingers is killed at the limit with what it started, and hardware_info answers without a GPU.
TEST_F(HardwareCommandTest, AToolThatClosesItsOutputIsStillStoppedAtTheLimit) {
    struct Case {
        const char* what;
        std::string body;
    };
    const std::string pids = this->pids(), finished = (bin_ / "finished").string();
    for (const Case& c : std::vector<Case>{
             {"sleeps 40 s", "sleep 40 &\necho $! >> " + pids + "\nwait $!\necho done > " + finished + "\n"},
             {"never exits", "exec sleep 100000\n"},
         }) {
        write_script(bin_ / "nvidia-smi", "#!/bin/sh\necho $$ >> " + pids + "\necho 'Slow GPU, 1'\nexec >&- 2>&-\n" + c.body);
        set_hardware_info_for_tests(std::nullopt);
        Json h = Json::parse(within_bound([&] { return *call("hardware_info"); }, c.what));
        EXPECT_TRUE(h["gpu_name"].is_null()) << c.what;
        EXPECT_EQ(h["cuda"], false) << c.what;
        EXPECT_FALSE(fs::exists(finished)) << c.what;
        // The tool and the process it started are gone.
        std::istringstream list(read_file(pids));
        for (long pid; list >> pid;) EXPECT_TRUE(process_ends(pid)) << c.what << " " << pid;
        fs::remove(pids);
    }
}
