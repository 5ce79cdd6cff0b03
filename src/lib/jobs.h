#pragma once
// The job registry: job key -> process id of the job's child (0 while the work runs in-process).
// Each run of a job started with begin_run also carries a token of its own, so that a run can tell
// whether its key is still its own: after a cancel and a retry the key is present again, but with
// the new run's token.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/process.h"

namespace vk {

// The answer of every job whose key was taken away by a cancellation.
inline constexpr const char* CANCELLED_TEXT = "취소되었습니다.";

class Jobs {
public:
    // Sets the process id of a key (a new key gets no run token).
    void insert(const std::string& key, std::uint32_t pid);
    bool remove(const std::string& key);
    std::optional<std::uint32_t> take(const std::string& key);
    bool contains(const std::string& key) const;
    std::optional<std::uint32_t> get(const std::string& key) const;
    // Inserts only when the key is absent; answers whether it was inserted.
    bool insert_if_absent(const std::string& key, std::uint32_t pid);
    // Removes, as one step, every key that satisfies the test and answers them with their ids.
    std::vector<std::pair<std::string, std::uint32_t>> collect_remove(
        const std::function<bool(const std::string&)>& test);

    // Starts a run: inserts the key with process id 0 and a new token when the key is absent and
    // answers the token; none when the key is present.
    std::optional<std::uint64_t> begin_run(const std::string& key);
    // Whether the key is present and holds this run's token.
    bool run_current(const std::string& key, std::uint64_t token) const;
    // Sets the process id only while the key holds this run's token; answers whether it did.
    bool set_run_pid(const std::string& key, std::uint64_t token, std::uint32_t pid);
    // Removes the key only while it holds this run's token; answers whether it did.
    bool end_run(const std::string& key, std::uint64_t token);

private:
    struct Entry {
        std::uint32_t pid = 0;
        std::uint64_t token = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> map_;
    std::uint64_t next_token_ = 1;
};

// One run of a job as the work sees it: cancelled as soon as its key is gone or holds another
// run's token.
struct JobRun {
    Jobs& jobs;
    std::string key;
    std::uint64_t token = 0;
    bool current() const { return jobs.run_current(key, token); }
};

// Process ids and cancellation. A cancellation takes process ids out of the registry and then kills
// them; a process id is free for reuse as soon as its child is reaped. So a runner keeps its child
// unreaped until its key no longer names it, and when a cancellation took the key, until that
// cancellation's kills are done: a kill can then only ever reach the child it was meant for.

// Held by a cancellation from before it removes keys until its kills are done.
class CancelKills {
public:
    CancelKills();
private:
    std::shared_lock<std::shared_mutex> lock_;
};

// Returns once no cancellation is between removing keys and killing.
void wait_for_cancel_kills();

// Removes, as one step, every key that satisfies the test and kills the process tree of each that
// names a child; answers the keys removed. The runners see their keys gone: a cancellation.
std::vector<std::pair<std::string, std::uint32_t>> cancel_jobs(Jobs& jobs,
                                                               const std::function<bool(const std::string&)>& test);

// Whether a registry key belongs to the job: equal to the id, or beginning with the id and "#".
bool job_key_matches(std::string_view key, std::string_view job_id);

// Removes the job's keys ("{id}" and its sub-job keys "{id}#…"), then kills every non-zero process
// they held with its whole tree (never process 0 or 1). Answers whether a key was removed.
bool cancel_job(Jobs& jobs, std::string_view job_id);

// Ends the program at once, as a window that closes ends it: every running job's process tree is
// killed first (the system kills the children themselves when the program ends, not what they
// started), the temporary files still in the making (the jobs' part files among them) are removed,
// then the process exits with that code, saving nothing.
[[noreturn]] void end_program(Jobs& jobs, int code);

// The end of a job's child, the one protocol for every runner that registers one: waits until the
// child has exited without reaping it, calls `release`, which drops (or resets) the job's registry
// entry and answers whether the entry was still the job's, waits for cancellations still killing
// when it was not, then reaps. `cancelled` receives the opposite of `release`'s answer. A failed wait
// is answered as its error at once, the entry left as it was.
Result<platform::ExitStatus> finish_job_child(platform::Child& child, const std::function<bool()>& release,
                                              bool& cancelled);

}  // namespace vk
