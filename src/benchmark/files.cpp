/*
 * Stores benchmark runs as one JSON file each and finds them again. The creation time names the
 * file and orders the list. Listing passes over what it cannot read, while saving and loading by
 * name report the cause, because there the caller asked for one particular run.
 */
#include "benchmark/files.h"

#include <algorithm>
#include <system_error>

#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/os_error.h"

namespace vk {

fs::path benchmarks_dir() { return data_dir() / "benchmarks"; }

// Two runs with the same creation time share a name, so saving the second replaces the first.
std::string bench_file_name(const BenchRun& run) { return "bench_" + std::to_string(run.created_at_ms) + ".json"; }

Status save_bench_run(const BenchRun& run) {
    fs::path dir = benchmarks_dir();
    std::error_code ec;
    // A folder that already exists is no error here, so every save can call this first.
    fs::create_directories(dir, ec);
    if (ec) return err("벤치마크 저장 실패 (" + path_text(dir) + "): " + platform::os_error_text(ec.value()));
    return write_atomic(dir / bench_file_name(run), bench_run_pretty_json(run));
}

namespace {

// Far above the largest run a benchmark stores (hours of cues from every engine): a file beyond it
// is no run, and reading it whole would hold up the list and take its size in memory.
constexpr std::uint64_t kMaxListedFileBytes = 128ull << 20;

// Parses the whole run just to keep its heading and engine names. The strings are moved out, as
// the parsed run is dropped on return.
std::optional<BenchSummary> read_bench_summary(const fs::path& dir, const fs::path& name) {
    auto bytes = read_file_bytes(dir / name, kMaxListedFileBytes);
    if (!bytes) return std::nullopt;
    auto run = read_bench_run(*bytes);
    if (!run) return std::nullopt;
    BenchSummary s;
    s.file = path_text(name);
    s.created_at_ms = run->created_at_ms;
    s.video_name = std::move(run->video_name);
    for (auto& r : run->results) s.engines.push_back(std::move(r.engine_name));
    return s;
}

}  // namespace

std::vector<BenchSummary> list_bench_summaries() {
    fs::path dir = benchmarks_dir();
    std::vector<BenchSummary> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failure part way through the folder ends the walk but keeps the entries already
        // gathered.
        if (ec) break;
        if (auto s = read_bench_summary(dir, it->path().filename())) out.push_back(std::move(*s));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const BenchSummary& a, const BenchSummary& b) { return a.created_at_ms > b.created_at_ms; });
    return out;
}

// Written by hand in a fixed member order; names go through json_quote because they may hold
// quotes or control characters.
std::string bench_summaries_json(const std::vector<BenchSummary>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& s = list[i];
        if (i) out += ',';
        out += "{\"file\":" + json_quote(s.file) + ",\"created_at_ms\":" + std::to_string(s.created_at_ms) +
               ",\"video_name\":" + json_quote(s.video_name) + ",\"engines\":[";
        for (std::size_t k = 0; k < s.engines.size(); ++k) {
            if (k) out += ',';
            out += json_quote(s.engines[k]);
        }
        out += "]}";
    }
    out += ']';
    return out;
}

Result<BenchRun> load_bench_run(std::string_view file) {
    // The name is joined to the folder's path, so both kinds of separator are refused:
    // "bench_/../x.json" would otherwise lead out of it. Eleven is the length of "bench_" plus
    // ".json", so "bench_.json" is the shortest name that passes.
    if (!starts_with(file, "bench_") || !ends_with(file, ".json") || file.size() < 11 ||
        file.find('/') != std::string_view::npos || file.find('\\') != std::string_view::npos)
        return err("잘못된 파일 이름");
    auto bytes = read_file_bytes(benchmarks_dir() / std::string(file));
    if (!bytes) return std::move(bytes).take_error();
    auto run = read_bench_run(*bytes);
    if (!run) return err("벤치마크 파일 오류: " + run.error());
    return run;
}

}  // namespace vk
