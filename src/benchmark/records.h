#pragma once
// The benchmark's records: a request with its engines, one engine's result, and a stored run with
// its two JSON layouts (compact for answers, indented for files and exports) and its readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/cue.h"
#include "lib/json.h"
#include "platform/result.h"

namespace vk {

struct BenchEngine {
    std::string id;      // catalogue id
    std::string device;  // "cpu" or "cuda", checked by recognition

    bool operator==(const BenchEngine&) const = default;
};

struct BenchRequest {
    std::string job_id;
    std::string video_path;
    std::optional<std::uint32_t> audio_ordinal;
    std::optional<double> start_sec;
    std::optional<double> end_sec;
    std::string language;
    std::vector<BenchEngine> engines;
    std::optional<std::vector<Cue>> reference;
    bool parallel = false;
    bool strip_annotations = true;
    bool reading_cer = true;
};

struct BenchResult {
    std::string engine_id;
    std::string engine_name;
    std::string device;
    bool ok = false;
    std::optional<std::string> error;
    std::vector<Cue> cues;
    std::string text;
    double wall_s = 0;
    double audio_s = 0;
    std::optional<double> load_s;
    std::optional<double> infer_s;
    std::optional<double> rtf_total;
    std::optional<double> rtf_infer;
    std::optional<double> vram_peak_mb;
    std::optional<double> ram_peak_mb;
    std::optional<std::string> gpu;
    std::optional<std::string> cpu;
    bool diarization_supported = false;
    std::optional<std::uint64_t> speakers;
    std::optional<double> cer;
    std::optional<double> cer_reading;
    std::optional<double> wer;
    std::optional<double> ts_start_mae_ms;
    std::optional<double> ts_end_mae_ms;
    std::optional<std::uint64_t> ts_matched;
    std::string timestamps_kind;
    bool concurrent = false;

    bool operator==(const BenchResult&) const = default;
};

inline constexpr std::uint32_t BENCH_SCHEMA_VERSION = 1;

struct BenchRun {
    std::uint32_t schema_version = BENCH_SCHEMA_VERSION;
    std::int64_t created_at_ms = 0;
    std::string video_name;
    std::optional<double> start_sec;  // as the request had them, not as measured
    std::optional<double> end_sec;
    std::string language;
    bool parallel = false;
    bool strip_annotations = false;
    bool reading_cer = false;
    std::optional<std::string> reading_error;
    std::optional<std::vector<Cue>> reference;
    std::vector<BenchResult> results;

    bool operator==(const BenchRun&) const = default;
};

// Readers of a command argument (a parsed value: keys met in byte order, no positions).
Result<BenchRequest> bench_request_from_value(const Json& v);
Result<std::vector<BenchEngine>> bench_engines_from_value(const Json& v);
Result<BenchResult> bench_result_from_value(const Json& v);
Result<BenchRun> bench_run_from_value(const Json& v);

// Readers of a benchmark file's bytes: keys in text order, a repeated key refused, every message
// ending in " at line L column C". No byte-order mark or encoding step.
Result<BenchResult> read_bench_result(JsonCursor& in);
Result<BenchRun> read_bench_run(std::string_view bytes);

// Compact JSON (command answers): no white space at all.
std::string bench_run_to_json(const BenchRun& run);
// Indented JSON (benchmark files, JSON export): two spaces per level, no final line feed.
std::string bench_run_pretty_json(const BenchRun& run);

}  // namespace vk
