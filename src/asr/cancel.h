#pragma once
// Job cancellation: removes a job's registry key and its sub-job keys ("{id}#…") and kills the
// process trees that were registered under them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/jobs.h"

namespace vk {

// Whether a registry key belongs to the job: equal to the id, or beginning with the id and "#".
bool job_key_matches(std::string_view key, std::string_view job_id);

// Removes the job's keys, then kills every non-zero process they held with its whole tree (never
// process 0 or 1). Answers whether a key was removed.
bool cancel_job(Jobs& jobs, std::string_view job_id);

}  // namespace vk
