#pragma once
// Recognition: a request becomes sorted, numbered cues through audio extraction and the worker.
#include "asr/request.h"
#include "lib/events.h"
#include "lib/jobs.h"

namespace vk {

// Checks the request, extracts the audio track, runs the engine's worker and converts its segments.
// The worker is registered under the request's job id while it runs.
Result<TranscribeResult> transcribe(const ProgressSink& sink, Jobs& jobs, const AsrRequest& req);

}  // namespace vk
