// Cost of the model list, which measures every model's cache folder on each call: model folders of 0,
// 20 and 500 files (the largest count can be given).
//   models_bench [--size FILES]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "worker/catalogue.h"
#include "lib/dispatcher.h"
#include "lib/hardware.h"
#include "lib/file_io.h"
#include "models/model_status.h"
#include "bench_size.h"

namespace fs = std::filesystem;

namespace {

// An installation whose twelve model folders each hold `files` blobs and a snapshot of links to them.
struct Install {
    explicit Install(int files) {
        root = fs::temp_directory_path() / "vk-models-bench";
        fs::remove_all(root);
        fs::create_directories(root);
        vk::set_exe_dir_override(root);
        vk::HardwareInfo hw;
        hw.cuda = true;
        hw.gpu_name = "bench";
        hw.vram_mb = 8192;
        vk::set_hardware_info_for_tests(hw);
        for (const auto& m : vk::MODEL_CATALOGUE) {
            fs::path dir = vk::model_dir(m.repo);
            fs::create_directories(dir / "blobs");
            fs::create_directories(dir / "snapshots" / "rev");
            for (int i = 0; i < files; ++i) {
                std::string name = "blob" + std::to_string(i);
                std::ofstream(dir / "blobs" / name).put('x');
                fs::resize_file(dir / "blobs" / name, 1 << 20);
                fs::create_symlink("../../blobs/" + name, dir / "snapshots" / "rev" / name);
            }
        }
    }
    ~Install() {
        vk::set_hardware_info_for_tests(std::nullopt);
        fs::remove_all(root);
    }
    fs::path root;
};

void BM_ListModels(benchmark::State& state) {
    Install install(static_cast<int>(state.range(0)));
    vk::Dispatcher d;
    vk::register_all_commands(d);
    for (auto _ : state) {
        auto r = d.call("list_models");
        benchmark::DoNotOptimize(r);
    }
}

constexpr std::size_t kFullFiles = 500;

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    auto most = static_cast<std::int64_t>(vk::bench::size_or(kFullFiles));
    benchmark::RegisterBenchmark("BM_ListModels", BM_ListModels)
        ->Arg(0)
        ->Arg(std::min<std::int64_t>(20, most))
        ->Arg(most)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    return vk::bench::run_benchmarks(argc, argv, kFullFiles) ? 0 : 1;
}
