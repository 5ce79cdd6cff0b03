/*
 * Cancels a job by handing the registry a test that picks the job's own key and its sub-job keys.
 */
#include "asr/cancel.h"

namespace vk {

bool job_key_matches(std::string_view key, std::string_view job_id) {
    if (key == job_id) return true;
    // For the id "a1", "a1#2" matches but "a12" does not.
    return key.size() > job_id.size() && key.substr(0, job_id.size()) == job_id && key[job_id.size()] == '#';
}

bool cancel_job(Jobs& jobs, std::string_view job_id) {
    std::string id(job_id);
    return !cancel_jobs(jobs, [&](const std::string& key) { return job_key_matches(key, id); }).empty();
}

}  // namespace vk
