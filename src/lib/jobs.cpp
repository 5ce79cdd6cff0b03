/*
 * Keeps the registry of running jobs and ends their processes without hitting a reused process id.
 * Jobs guards its map with one mutex, and its run methods compare tokens so that an old run cannot
 * change a newer run's entry. A cancellation holds g_kill_gate shared while it removes keys and
 * kills, and finish_job_child passes the same gate exclusively before it reaps a child whose key
 * was taken.
 */
#include "lib/jobs.h"

#include <cstdio>
#include <cstdlib>

#include "lib/temp_files.h"

namespace vk {

void Jobs::insert(const std::string& key, std::uint32_t pid) {
    std::lock_guard lk(mutex_);
    // An existing entry keeps its token, so its run stays current; a new one gets token 0, which
    // begin_run never hands out first since tokens start at 1.
    map_[key].pid = pid;
}

bool Jobs::remove(const std::string& key) {
    std::lock_guard lk(mutex_);
    return map_.erase(key) > 0;
}

std::optional<std::uint32_t> Jobs::take(const std::string& key) {
    std::lock_guard lk(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    auto pid = it->second.pid;
    map_.erase(it);
    return pid;
}

bool Jobs::contains(const std::string& key) const {
    std::lock_guard lk(mutex_);
    return map_.count(key) > 0;
}

std::optional<std::uint32_t> Jobs::get(const std::string& key) const {
    std::lock_guard lk(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second.pid;
}

bool Jobs::insert_if_absent(const std::string& key, std::uint32_t pid) {
    std::lock_guard lk(mutex_);
    return map_.emplace(key, Entry{pid, 0}).second;
}

std::vector<std::pair<std::string, std::uint32_t>> Jobs::collect_remove(
    const std::function<bool(const std::string&)>& test) {
    std::lock_guard lk(mutex_);
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (auto it = map_.begin(); it != map_.end();) {
        if (test(it->first)) {
            out.emplace_back(it->first, it->second.pid);
            it = map_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::optional<std::uint64_t> Jobs::begin_run(const std::string& key) {
    std::lock_guard lk(mutex_);
    std::uint64_t token = next_token_;
    if (!map_.emplace(key, Entry{0, token}).second) return std::nullopt;
    // Counted up only after a successful insert; a refused start uses no token.
    ++next_token_;
    return token;
}

bool Jobs::run_current(const std::string& key, std::uint64_t token) const {
    std::lock_guard lk(mutex_);
    auto it = map_.find(key);
    return it != map_.end() && it->second.token == token;
}

bool Jobs::set_run_pid(const std::string& key, std::uint64_t token, std::uint32_t pid) {
    std::lock_guard lk(mutex_);
    auto it = map_.find(key);
    if (it == map_.end() || it->second.token != token) return false;
    it->second.pid = pid;
    return true;
}

bool Jobs::end_run(const std::string& key, std::uint64_t token) {
    std::lock_guard lk(mutex_);
    auto it = map_.find(key);
    if (it == map_.end() || it->second.token != token) return false;
    map_.erase(it);
    return true;
}

namespace {
// Shared mode lets several cancellations kill at the same time.
std::shared_mutex g_kill_gate;
}  // namespace

CancelKills::CancelKills() : lock_(g_kill_gate) {}

// Taking the gate exclusively succeeds only when no CancelKills holds it; it is released again at
// once.
void wait_for_cancel_kills() { std::unique_lock gate(g_kill_gate); }

std::vector<std::pair<std::string, std::uint32_t>> cancel_jobs(Jobs& jobs,
                                                               const std::function<bool(const std::string&)>& test) {
    // Must come before the keys are removed: otherwise a runner could miss its key, find the gate
    // free and reap its child before the kill below.
    CancelKills killing;
    auto removed = jobs.collect_remove(test);
    for (const auto& [key, pid] : removed)
        if (pid != 0) platform::kill_process_tree(pid);
    return removed;
}

void end_program(Jobs& jobs, int code) {
    cancel_jobs(jobs, [](const std::string&) { return true; });
    // What the jobs (and saves still under way) were writing is of no use to anyone now.
    remove_temp_files_at_end();
    // _Exit flushes no streams and runs no destructors, so buffered output is written here.
    std::fflush(nullptr);
    std::_Exit(code);
}

Result<platform::ExitStatus> finish_job_child(platform::Child& child, const std::function<bool()>& release,
                                              bool& cancelled) {
    cancelled = false;
    auto status = child.wait_exit_keep();
    if (!status) return status;
    // The exited child is still unreaped here, so its id cannot pass to another process while the
    // entry names it.
    cancelled = !release();
    if (cancelled) wait_for_cancel_kills();
    child.reap();
    return status;
}

bool job_key_matches(std::string_view key, std::string_view job_id) {
    if (key == job_id) return true;
    // For the job "a1" the key "a1#2" matches, while "a12" does not.
    return key.size() > job_id.size() && key.substr(0, job_id.size()) == job_id && key[job_id.size()] == '#';
}

bool cancel_job(Jobs& jobs, std::string_view job_id) {
    std::string id(job_id);
    return !cancel_jobs(jobs, [&](const std::string& key) { return job_key_matches(key, id); }).empty();
}

}  // namespace vk
