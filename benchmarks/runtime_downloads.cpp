// Throughput of the verified HTTPS download (from the tests' local HTTPS server on 127.0.0.1) and
// of unpacking a tar.gz into a folder, for a file of 64 MiB.
//   runtime_downloads [--size MIB]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <cstring>
#include <string>

#include "download/archive.h"
#include "download/download.h"
#include "download/runtime_sources.h"
#include "lib/jobs.h"
#include "platform/process.h"
#include "bench_size.h"

namespace fs = std::filesystem;

namespace {

// Times download_file against a local Python HTTPS server, unpack_archive on a tar.gz, and
// sha256_of on a buffer in memory. The first two share one Fixture, which writes a blob, starts
// the server, learns its port, registers its certificate authority and packs the archive. The hash
// benchmark needs none of that. Sizes are worked out when used, so main calls take_size first.
constexpr std::size_t kFullMiB = 64;
// Shifting by 20 turns MiB into bytes: 64 becomes 67,108,864.
std::size_t file_bytes() { return vk::bench::size_or(kFullMiB) << 20; }

struct Fixture {
    // The random suffix keeps runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("vk-bench-" + std::to_string(std::random_device{}()));
    std::optional<vk::platform::Child> server;
    // Stays 0 until the server has reported its port; the download benchmark takes 0 as no server
    // and skips.
    int port = 0;
    std::string sha;

    Fixture() {
        fs::create_directories(dir / "root" / "files");
        fs::create_directories(dir / "state");
        std::string data(file_bytes(), '\0');
        // The fixed seed gives the same bytes on each run, and random bytes hardly compress, so
        // the archive is about as large as the blob. The size is a whole number of MiB, so steps
        // of 8 leave no tail unfilled.
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            auto v = rng();
            std::memcpy(&data[i], &v, 8);
        }
        // The temporary stream closes at the end of this statement, so the server and tar see the
        // complete file.
        std::ofstream(dir / "root" / "files" / "blob.bin", std::ios::binary).write(data.data(), data.size());
        sha = vk::sha256_of(data);
        std::string script = std::string(VELKORA_SOURCE_DIR) + "/tests/support/runtime_fixtures.py";
        vk::platform::SpawnOptions o;
        o.argv = {"/usr/bin/python3", script, "serve", (dir / "root").string(), (dir / "state").string()};
        o.pipe_stderr = false;
        auto child = vk::platform::Child::spawn(o);
        if (!child) return;
        server.emplace(std::move(*child));
        vk::platform::Fd out = server->take_stdout();
        vk::platform::LineReader reader(out.get());
        // Waits for the server's first line; "PORT 8443" would give 8443. Any other line, or none,
        // leaves the port at 0.
        if (auto line = reader.next(); line && line->rfind("PORT ", 0) == 0) port = std::stoi(line->substr(5));
        // Starts from the defaults and changes only the extra CA file, which is what lets the
        // download accept the local server's certificate.
        auto sources = vk::default_runtime_sources();
        sources.extra_ca_file = (dir / "state" / "ca.pem").string();
        vk::set_runtime_sources(sources);
        // A tar.gz of the blob for the unpacking benchmark.
        vk::platform::SpawnOptions tar;
        tar.argv = {"tar", "-czf", (dir / "blob.tar.gz").string(), "-C", (dir / "root").string(), "files"};
        auto made = vk::platform::run_capture(tar);  // a failure shows in the unpacking benchmark
        (void)made;
    }
    ~Fixture() {
        if (server) {
            // The kill comes before the wait because a running server would keep the wait from
            // returning.
            vk::platform::kill_process_tree(server->pid());
            (void)server->wait();
        }
        std::error_code ec;
        // The error code form matters here, since an exception leaving a destructor would end the
        // program.
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    // One instance serves both benchmarks and is destroyed at program exit, which stops the
    // server.
    static Fixture f;
    return f;
}

void BM_DownloadFile64MiB(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.port) {
        state.SkipWithError("no test server");
        return;
    }
    vk::Jobs jobs;
    auto token = *jobs.begin_run("bench");
    vk::JobRun run{jobs, "bench", token};
    std::string url = "https://127.0.0.1:" + std::to_string(f.port) + "/files/blob.bin";
    for (auto _ : state) {
        // The expected hash and size are passed in, so checking them is part of the measured work.
        auto st = vk::download_file(url, f.dir / "out" / "blob.bin", nullptr, run, "bench-progress", "bench", f.sha, file_bytes());
        if (!st) state.SkipWithError(st.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes()));
}
BENCHMARK(BM_DownloadFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackTarGz64MiB(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto st = vk::unpack_archive(f.dir / "blob.tar.gz", f.dir / "unpacked", "", [] { return true; }, "stop");
        if (!st) state.SkipWithError(st.error().c_str());
    }
    // Counts the blob's unpacked bytes, not the size of the archive.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes()));
}
BENCHMARK(BM_UnpackTarGz64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256_64MiB(benchmark::State& state) {
    // Filled once outside the loop, so only hashing is timed.
    std::string data(file_bytes(), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(vk::sha256_of(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes()));
}
BENCHMARK(BM_Sha256_64MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    return vk::bench::run_benchmarks(argc, argv, kFullMiB) ? 0 : 1;
}
