#pragma once
// Stored benchmark runs: data/benchmarks/bench_{created_at_ms}.json in the indented layout, the
// list of stored runs and the loading of one by name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmark/records.h"

namespace vk {

std::filesystem::path benchmarks_dir();

// "bench_{created_at_ms}.json"
std::string bench_file_name(const BenchRun& run);

// Creates the folder and writes the run's file atomically. The error names the file (or the
// folder) and the cause.
Status save_bench_run(const BenchRun& run);

// One entry of the list of stored runs.
struct BenchSummary {
    std::string file;
    std::int64_t created_at_ms = 0;
    std::string video_name;
    std::vector<std::string> engines;  // engine_name of every result, in order
};

// Every file of the folder that reads as a run, newest first (equal times keep listing order).
// A missing folder, an unreadable item, a bad file and one far larger than any run (left unread) are
// left out silently.
std::vector<BenchSummary> list_bench_summaries();
std::string bench_summaries_json(const std::vector<BenchSummary>& list);

// The run stored under a bare name "bench_….json" in the benchmarks folder.
Result<BenchRun> load_bench_run(std::string_view file);

}  // namespace vk
