#pragma once
// How big a benchmark program runs. Run by hand it takes its full size; `--size N` scales its input
// down (or up) to N of its unit and, when N is below the full size, keeps every timing loop short.
// The test suite runs each program so, at a small N, only to learn that it still runs: the figures of
// such a run mean nothing.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace vk::bench {

inline std::size_t& given_size() {
    static std::size_t n = 0;
    return n;
}

// The size to run at: the one given with --size, else the full one.
inline std::size_t size_or(std::size_t full) { return given_size() ? given_size() : full; }

// Whether the run is a short one (a size below the full one was given).
inline bool short_run(std::size_t full) { return given_size() && given_size() < full; }

// Takes `--size N` out of the arguments; the rest stays for the benchmark library.
inline void take_size(int& argc, char** argv) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--size" && i + 1 < argc) given_size() = std::strtoull(argv[++i], nullptr, 10);
        else argv[out++] = argv[i];
    }
    argc = out;
}

// The console's report, noting whether any benchmark stopped with an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter {
public:
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) failed = failed || run.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
};

// Runs the registered benchmarks; in a short run each gets only a brief timing loop. False when one
// of them stopped with an error.
inline bool run_benchmarks(int argc, char** argv, std::size_t full) {
    std::vector<char*> args(argv, argv + argc);
    static char brief[] = "--benchmark_min_time=0.001";
    if (short_run(full)) args.push_back(brief);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    ErrorNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return !reporter.failed;
}

}  // namespace vk::bench
