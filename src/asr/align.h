#pragma once
// Forced alignment: cues whose text is known get new times measured against the video's audio.
#include <string>
#include <string_view>
#include <vector>

#include "asr/request.h"
#include "lib/events.h"
#include "lib/jobs.h"

namespace vk {

// "align_{job id with every character but ASCII letters and digits as _}.json".
std::string align_segment_file_name(std::string_view job_id);

// The segment file's content: [{"end":s,"speaker":…,"start":s,"text":…},…] in the cues' order.
std::string align_segments_json(const std::vector<Cue>& cues);

// Checks the request (role "aligner"), extracts the audio, runs the worker's align mode on the cues
// and answers the re-timed cues, each carrying the translation of the input cue it came from.
Result<TranscribeResult> align_cues(const ProgressSink& sink, Jobs& jobs, const AsrRequest& req,
                                    const std::vector<Cue>& cues);

}  // namespace vk
