#pragma once
// A pool of threads that grows on demand: a task never waits for a busy thread (up to the cap),
// and idle threads end after a while. The asynchronous runtime and the blocking pool are two of these.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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

}  // namespace vk
