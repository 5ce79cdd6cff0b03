#pragma once
// Writing one benchmark run to a file the user chose: the indented JSON of the stored files, or a
// CSV table of the engine results for spreadsheets.
#include <string>
#include <string_view>

#include "benchmark/records.h"

namespace vk {

inline constexpr std::string_view BENCH_CSV_HEADER =
    "engine,device,ok,error,wall_s,audio_s,load_s,infer_s,rtf_total,rtf_infer,vram_peak_mb,ram_peak_mb,gpu,cpu,cer,"
    "cer_reading,wer,ts_start_mae_ms,ts_end_mae_ms,ts_matched,diarization_supported,speakers,timestamps,concurrent,"
    "text\n";

// A quoted cell: quotes doubled; an apostrophe before a leading "-", "=", "+", "@", TAB or CR so that
// a spreadsheet does not take the text for a formula.
std::string csv_cell(std::string_view text);

// Byte-order mark, header line, one row per result; line feeds only.
std::string bench_run_to_csv(const BenchRun& run);

// The form follows the extension (csv or json, any letter case); the path must be absolute. The
// file is written atomically; folders are not created.
Status export_bench_run(const BenchRun& run, std::string_view path);

}  // namespace vk
