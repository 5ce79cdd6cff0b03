// Dispatch overhead of a quiet command and throughput of log appends (80 characters and a long
// message, 4,000 characters unless given).
//   core_bench [--size LONG_MESSAGE_CHARS]
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/commands.h"
#include "lib/dispatcher.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "bench_size.h"

namespace {

// Times two dispatcher calls and app_log, each against a fresh temporary installation. Every
// benchmark creates its Install first, so the directory override is in place before commands are
// registered or a line is logged. The dispatch benchmarks register themselves statically, while
// BM_LogAppend is registered in main because one of its arguments depends on --size.
struct Install {
    Install() {
        root = std::filesystem::temp_directory_path() / "vk-core-bench";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        vk::set_exe_dir_override(root);
    }
    ~Install() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

void BM_DispatchQuietCommand(benchmark::State& state) {
    Install install;
    vk::Dispatcher d;
    // Done once outside the loop, so the cost of registering commands stays out of the figure.
    vk::register_all_commands(d);
    for (auto _ : state) {
        auto r = d.call("get_settings");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DispatchQuietCommand)->UseRealTime();

void BM_DispatchSyncCommand(benchmark::State& state) {
    Install install;
    vk::Dispatcher d;
    vk::register_all_commands(d);
    for (auto _ : state) {
        auto r = d.call("translation_languages");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DispatchSyncCommand)->UseRealTime();

void BM_LogAppend(benchmark::State& state) {
    Install install;
    // The argument is the message length; the string is built before the loop so that only the
    // append is timed.
    std::string msg(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) vk::app_log(vk::LogLevel::Info, "bench", msg);
    state.SetItemsProcessed(state.iterations());
}

constexpr std::size_t kLongMessage = 4000;

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    // Has to follow take_size. Without --size the two lengths are 80 and 4000; with --size 200
    // they are 80 and 200.
    benchmark::RegisterBenchmark("BM_LogAppend", BM_LogAppend)
        ->Arg(80)
        ->Arg(static_cast<std::int64_t>(vk::bench::size_or(kLongMessage)))
        ->UseRealTime();
    return vk::bench::run_benchmarks(argc, argv, kLongMessage) ? 0 : 1;
}
