// Throughput of the worker runner: a worker that prints 100,000 progress lines and one result, read,
// parsed and handed to a progress sink. The worker only copies a prepared file to its output, so
// the figure is the runner's (plus one interpreter start per run).
//   asr_bench [--size LINES]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "worker/catalogue.h"
#include "worker/runner.h"
#include "lib/jobs.h"
#include "lib/file_io.h"
#include "bench_size.h"

namespace {

namespace fs = std::filesystem;

// Builds a throwaway installation whose worker script copies a prepared JSON-lines file to its
// output, then times run_worker reading that stream into a progress sink. A second benchmark times
// parse_worker_line alone on one fixed line, which shows how much of the first figure is parsing.
// The input size is read through lines_count at run time, so main has to call take_size before any
// benchmark starts.
constexpr std::size_t kFullLines = 100000;
int lines_count() { return static_cast<int>(vk::bench::size_or(kFullLines)); }

struct Install {
    // Clears what an interrupted run left behind first, because create_symlink throws when the
    // link already exists.
    Install() {
        root = fs::temp_directory_path() / "vk-asr-bench";
        fs::remove_all(root);
        fs::create_directories(root / "envs" / "main" / "bin");
        fs::create_symlink("/usr/bin/python3", root / "envs" / "main" / "bin" / "python3");
        std::ofstream(root / "envs" / "main" / ".velkora-ready") << "bench";
        fs::create_directories(root / "worker");
        {
            const int kLines = lines_count();
            std::ofstream lines(root / "lines.jsonl", std::ios::binary);
            for (int i = 0; i < kLines; ++i)
                lines << R"({"type": "progress", "msg": "추론 중 )" << i << "/" << kLines << R"(", "pct": )"
                      << (i * 100.0 / kLines) << "}\n";
            lines << R"({"type": "result", "segments": [], "meta": {}})" << "\n";
        }
        // The script finds lines.jsonl from its own location, so the working directory it is
        // started in does not matter. It copies in blocks of 65,536 bytes.
        std::ofstream(root / "worker" / "asr_worker.py")
            << "import os, shutil, sys\n"
               "with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lines.jsonl'), 'rb') as f:\n"
               "    shutil.copyfileobj(f, sys.stdout.buffer, 1 << 16)\n";
        vk::set_exe_dir_override(root);
    }
    ~Install() {
        // Dropped before the folder goes, so the override does not outlast the directory it names.
        vk::set_exe_dir_override({});
        fs::remove_all(root);
    }
    fs::path root;
};

void BM_RunnerProgressLines(benchmark::State& state) {
    Install install;
    vk::Jobs jobs;
    std::size_t seen = 0;
    vk::ProgressSink sink = [&](std::string_view, std::string_view, std::string_view msg, std::optional<double> pct) {
        // Uses both the message and the percentage; the total goes to DoNotOptimize below.
        seen += msg.size() + (pct ? 1 : 0);
    };
    const vk::ModelSpec& spec = *vk::find_model("kana-whisper");
    for (auto _ : state) {
        auto r = vk::run_worker(sink, jobs, "bench", spec, "asr-progress", {});
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(seen);
    }
    // Counts progress lines only; the closing result line is left out.
    state.SetItemsProcessed(state.iterations() * lines_count());
}
BENCHMARK(BM_RunnerProgressLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseProgressLine(benchmark::State& state) {
    std::string line = R"({"type": "progress", "msg": "추론 중 12345/100000", "pct": 12.345})";
    for (auto _ : state) {
        auto m = vk::parse_worker_line(line);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseProgressLine);

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    return vk::bench::run_benchmarks(argc, argv, kFullLines) ? 0 : 1;
}
