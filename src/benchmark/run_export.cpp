/*
 * Turns one benchmark run into text and passes it to an atomic write, with the target's extension
 * choosing between a CSV table and JSON. The whole table is built in memory first. Free text goes
 * through the quoting helper, numbers and flags are written bare, and a missing measurement gets a
 * word of its own so that it can't be mistaken for zero.
 */
#include "benchmark/run_export.h"

#include <charconv>

#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/system.h"

namespace vk {

// Commas and line breaks need no treatment inside the quotes. For example, =1+"a" becomes
// "'=1+""a""", and empty text becomes "".
std::string csv_cell(std::string_view text) {
    std::string out = "\"";
    if (!text.empty()) {
        char first = text.front();
        if (first == '-' || first == '=' || first == '+' || first == '@' || first == '\t' || first == '\r') out += '\'';
    }
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// Fixed decimals, rounded from the exact binary value with ties to even, full stop whatever the
// locale.
std::string fixed(double v, int decimals) {
    // The largest double has 309 digits before the point, so sign, point and the 4 decimals used
    // at most here make 315 characters. Many more decimals would need a larger buffer.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

std::string measured(const std::optional<double>& v, int decimals) { return v ? fixed(*v, decimals) : "미측정"; }
std::string measured(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "미측정"; }
const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string bench_run_to_csv(const BenchRun& run) {
    std::string out = "\xEF\xBB\xBF";
    out += BENCH_CSV_HEADER;
    for (const auto& r : run.results) {
        // The order must match BENCH_CSV_HEADER column for column; the compiler does not notice a
        // swapped or missing cell.
        const std::string cells[] = {
            csv_cell(r.engine_name),
            csv_cell(r.device),
            flag(r.ok),
            csv_cell(r.error.value_or("")),
            fixed(r.wall_s, 3),
            fixed(r.audio_s, 3),
            measured(r.load_s, 3),
            measured(r.infer_s, 3),
            measured(r.rtf_total, 4),
            measured(r.rtf_infer, 4),
            measured(r.vram_peak_mb, 0),
            measured(r.ram_peak_mb, 0),
            csv_cell(r.gpu.value_or("미측정")),
            csv_cell(r.cpu.value_or("미측정")),
            measured(r.cer, 4),
            measured(r.cer_reading, 4),
            measured(r.wer, 4),
            measured(r.ts_start_mae_ms, 0),
            measured(r.ts_end_mae_ms, 0),
            measured(r.ts_matched),
            flag(r.diarization_supported),
            r.speakers ? std::to_string(*r.speakers) : std::string("미지원"),
            csv_cell(r.timestamps_kind),
            flag(r.concurrent),
            csv_cell(r.text),
        };
        bool first = true;
        for (const auto& c : cells) {
            if (!first) out += ',';
            first = false;
            out += c;
        }
        out += '\n';
    }
    return out;
}

Status export_bench_run(const BenchRun& run, std::string_view path) {
    static const char* kBadPath = "내보내기 경로는 절대 경로의 .json / .csv 여야 합니다.";
    if (!platform::is_absolute_path(path)) return err(kBadPath);
    fs::path target{std::string(path)};
    // The extension is compared without its dot and in lower case, so "run.CSV" takes the first
    // branch.
    std::string ext = to_lower(file_extension(target));
    if (ext == "csv") return write_atomic(target, bench_run_to_csv(run));
    if (ext == "json") return write_atomic(target, bench_run_pretty_json(run));
    return err(kBadPath);
}

}  // namespace vk
