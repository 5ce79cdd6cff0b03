#pragma once
// A benchmark run: every requested engine on the same clip through the recognition pipeline, one
// after the other or all at once, scored against the reference, stored as a benchmark file.
#include <cstddef>

#include "benchmark/records.h"
#include "lib/events.h"
#include "lib/jobs.h"

namespace vk {

// Wraps the run's sink for one engine: every report becomes "bench-progress" under the run's job
// id, its message prefixed with the engine's label, without a percentage.
ProgressSink bench_progress_sink(ProgressSink run_sink, std::string job_id, std::string label);

// One engine's recognition, timed and scored. Never fails: a failed recognition is recorded in the
// result. Runs under the sub-job key "{job_id}#{index}".
BenchResult run_bench_engine(const ProgressSink& sink, Jobs& jobs, const BenchRequest& req, const BenchEngine& engine,
                             std::size_t index, std::size_t count, double clip_s, bool concurrent);

// The whole run: checks, one audio extraction, the engines, the cancellation check, the optional
// reading-based error rate, the stored file. Fails with the first check's text or "취소되었습니다.".
Result<BenchRun> run_bench(BenchRequest req, Jobs& jobs, const ProgressSink& sink);

}  // namespace vk
