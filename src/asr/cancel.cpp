#include "asr/cancel.h"

#include <mutex>
#include <shared_mutex>

#include "platform/process.h"

namespace vk {

namespace {
// Held shared by every cancellation from before it removes keys until its kills are done.
std::shared_mutex g_kill_gate;
}  // namespace

bool job_key_matches(std::string_view key, std::string_view job_id) {
    if (key == job_id) return true;
    return key.size() > job_id.size() && key.substr(0, job_id.size()) == job_id && key[job_id.size()] == '#';
}

bool cancel_job(Jobs& jobs, std::string_view job_id) {
    std::shared_lock gate(g_kill_gate);
    std::string id(job_id);
    auto removed = jobs.collect_remove([&](const std::string& key) { return job_key_matches(key, id); });
    for (const auto& [key, pid] : removed)
        if (pid != 0) platform::kill_process_tree(pid);
    return !removed.empty();
}

void wait_for_cancel_kills() { std::unique_lock gate(g_kill_gate); }

}  // namespace vk
