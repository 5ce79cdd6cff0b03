#pragma once
// A pool of threads that grows on demand: a task never waits for a busy thread (up to the cap),
// and idle threads end after a while. The asynchronous runtime and the blocking pool are two of these.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace vk {

class TaskPool {
public:
    explicit TaskPool(std::size_t max_threads) : max_threads_(max_threads) {}
    TaskPool(const TaskPool&) = delete;
    void spawn(std::function<void()> task);

private:
    void worker();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t max_threads_;
};

// The pool on which command bodies run, and the pool for their blocking work. Both live until exit.
TaskPool& runtime_pool();
TaskPool& blocking_pool();

// Runs `work` on a thread of the blocking pool and waits for its result (or its exception). Large cue
// lists are best built there: a thread's heap stays with it, so a list read where the last large
// job's lists were freed reuses that memory, where another thread's heap would grow page by page.
template <class Work>
auto on_blocking_pool(Work&& work) -> decltype(work()) {
    // The pool's thread owns the task: it may still be leaving it after the caller has its result.
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::forward<Work>(work));
    auto result = task->get_future();
    blocking_pool().spawn([task] { (*task)(); });
    return result.get();
}

}  // namespace vk
