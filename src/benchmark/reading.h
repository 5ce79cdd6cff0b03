#pragma once
// The reading-based error rate: the reference and every successful engine's text turned into
// hiragana by one worker run, each engine then scored by the character error rate of its reading.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark/records.h"
#include "lib/events.h"
#include "lib/jobs.h"

namespace vk {

// The worker's input file name: "reading_{job id}.json", every character of the job id other than
// an ASCII letter or digit replaced by one "_".
std::string reading_file_name(std::string_view job_id);

// The text of the first element whose "id" is the given string; none when that element's "text"
// is not a string or no element matches.
std::optional<std::string> find_segment_text(const Json& segments, std::string_view id);

// Sets cer_reading of the successful results; on failure no result is changed. The worker runs
// under "{job_id}#reading".
Status compute_reading_cer(const ProgressSink& sink, Jobs& jobs, const BenchRequest& req,
                           const std::vector<Cue>& reference, std::vector<BenchResult>& results);

}  // namespace vk
