// The reading-based error rate with the real worker in a Python environment that lacks the kana
// converter: the worker installs it with the environment's own pip from a local package index served
// over HTTPS from 127.0.0.1 (the converter's stand-in packed as a wheel).
#include <gtest/gtest.h>

#include "benchmark/reading.h"
#include "lib/json.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "support/runtime_fixtures.h"

using namespace vk;
using namespace vk::test;

namespace {

constexpr const char* kInstalling = "pykakasi 설치 중";

class ReadingInstallTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        server = std::make_unique<HttpsServer>(root / "srv");
        fs::create_directories(server->root / "simple");
        use_local_index(env, *server, root / "pip-cache");
        // The main environment: a virtual environment of Debian's Python with pip and nothing else.
        auto made = run_program({"/usr/bin/python3", "-m", "venv", env_dir().string()});
        ASSERT_TRUE(made.ok() && made->status.success()) << (made.ok() ? made->err : made.error());
    }
    void TearDown() override {
        server.reset();
        InstallTest::TearDown();
    }

    fs::path env_dir() const { return root / "envs" / "main"; }

    void serve_pykakasi() {
        make_wheel(server->root / "simple" / "pykakasi", "pykakasi", "2.3.0",
                   fs::path(VELKORA_SOURCE_DIR) / "worker" / "tests" / "fakes" / "pykakasi" / "__init__.py");
    }

    bool env_imports_pykakasi() const {
        auto r = run_program({(env_dir() / "bin" / "python3").string(), "-c", "import pykakasi"});
        return r.ok() && r->status.success();
    }

    // The bench-progress events that the page receives, as (job id, message, percentage).
    std::vector<Json> bench_events() const {
        std::vector<Json> out;
        for (const auto& e : events->named("bench-progress")) out.push_back(Json::parse(e.payload));
        return out;
    }

    static Cue cue(std::string text) {
        Cue c;
        c.start_ms = 0, c.end_ms = 1000, c.text = std::move(text);
        return c;
    }

    Status compute(std::vector<BenchResult>& results) {
        BenchRequest req;
        req.job_id = "bench-1";
        req.language = "ja";
        return compute_reading_cer(make_progress_sink(app_handle()), dispatcher.state().jobs, req,
                                   {cue("カタカナ")}, results);
    }

    static std::vector<BenchResult> results() {
        std::vector<BenchResult> r(3);
        r[0].ok = true, r[0].cues = {cue("かたかな")};
        r[1].ok = false;
        r[2].ok = true, r[2].cues = {cue("カタナ")};
        return r;
    }

    ScopedEnv env;
    std::unique_ptr<HttpsServer> server;
};

const Json kInstallEvent = {{"job_id", "bench-1#reading"}, {"msg", kInstalling}, {"pct", nullptr}};

}  // namespace

TEST_F(ReadingInstallTest, MissingKanaConverterIsInstalledWithTheEnvironmentsPipAndShownUnderTheWorkersKey) {
    serve_pykakasi();
    ASSERT_FALSE(env_imports_pykakasi());
    auto r = results();
    auto st = compute(r);
    ASSERT_TRUE(st) << st.error() << read_file(data() / "logs" / "nllb-200-distilled-600m.log");

    EXPECT_EQ(bench_events(), std::vector<Json>{kInstallEvent});
    EXPECT_EQ(r[0].cer_reading, 0.0);
    EXPECT_FALSE(r[1].cer_reading);
    EXPECT_EQ(r[2].cer_reading, 0.25);
    // Installed into the environment the worker runs in, from the local index; pip's own report
    // went to the worker's standard error, which its log keeps.
    EXPECT_TRUE(env_imports_pykakasi());
    auto requests = server->requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/simple/pykakasi/"), requests.end());
    EXPECT_NE(read_file(data() / "logs" / "nllb-200-distilled-600m.log").find("Successfully installed pykakasi-2.3.0"),
              std::string::npos);

    // Once installed it stays: the next run installs nothing.
    events->clear();
    r = results();
    st = compute(r);
    ASSERT_TRUE(st) << st.error();
    EXPECT_TRUE(bench_events().empty());
    EXPECT_EQ(r[2].cer_reading, 0.25);
}

TEST_F(ReadingInstallTest, FailedInstallOfTheKanaConverterIsTheWorkersErrorAndScoresNothing) {
    // The index does not have the package.
    auto r = results();
    auto st = compute(r);
    ASSERT_FALSE(st);
    std::string python = (env_dir() / "bin" / "python3").string();
    EXPECT_EQ(st.error(), "CalledProcessError: Command '['" + python +
                              "', '-m', 'pip', 'install', '--no-warn-script-location', '--disable-pip-version-check', "
                              "'pykakasi']' returned non-zero exit status 1.");
    EXPECT_EQ(bench_events(), std::vector<Json>{kInstallEvent});
    for (const auto& one : r) EXPECT_FALSE(one.cer_reading);
    EXPECT_FALSE(env_imports_pykakasi());
    EXPECT_FALSE(fs::exists(data() / "tmp" / "reading_bench_1.json"));
}
