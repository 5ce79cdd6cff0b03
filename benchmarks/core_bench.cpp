// Dispatch overhead of a quiet command and throughput of log appends.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/commands.h"
#include "lib/dispatcher.h"
#include "lib/log.h"
#include "lib/paths.h"

namespace {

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
    std::string msg(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) vk::app_log(vk::LogLevel::Info, "bench", msg);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAppend)->Arg(80)->Arg(4000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
