#pragma once
// The translation job behind translate_cues: checks the stored configuration, selects the cues and
// either hands them to the HTTP batches (OpenAI-compatible service, DeepL) or to the local NLLB
// model through the worker.
#include <string>
#include <string_view>
#include <vector>

#include "lib/events.h"
#include "lib/jobs.h"
#include "lib/json.h"
#include "platform/result.h"
#include "translate/batches.h"
#include "translate/request.h"

namespace vk {

// Cues whose id is wanted (all when only_ids is absent) and whose text is not blank, in order.
SelectedCues select_cues(const TranslateRequest& req);

// Whether an OpenAI-compatible base address may be used: HTTPS anywhere, or plain HTTP to this
// machine by the name localhost or the address 127.0.0.1 (no user information, nothing else).
bool openai_base_allowed(std::string_view base_url);

// data/tmp/tr_{job id with every character but ASCII letters and digits as "_"}.json
std::string nllb_work_file_name(std::string_view job_id);

// One item per selected cue from the worker's "segments" (the first element with the cue's id).
std::vector<TranslateItem> collect_worker_translations(const SelectedCues& selected, const Json& segments);

Result<std::vector<TranslateItem>> run_translation(const ProgressSink& sink, Jobs& jobs, const TranslateRequest& req);

}  // namespace vk
