#include "asr/cancel.h"

#include "platform/process.h"

namespace vk {

bool job_key_matches(std::string_view key, std::string_view job_id) {
    if (key == job_id) return true;
    return key.size() > job_id.size() && key.substr(0, job_id.size()) == job_id && key[job_id.size()] == '#';
}

bool cancel_job(Jobs& jobs, std::string_view job_id) {
    CancelKills killing;
    std::string id(job_id);
    auto removed = jobs.collect_remove([&](const std::string& key) { return job_key_matches(key, id); });
    for (const auto& [key, pid] : removed)
        if (pid != 0) platform::kill_process_tree(pid);
    return !removed.empty();
}

}  // namespace vk
