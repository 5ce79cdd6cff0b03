#include "lib/task_pool.h"

#include <chrono>
#include <thread>

namespace vk {

void TaskPool::spawn(std::function<void()> task) {
    std::unique_lock lk(mutex_);
    queue_.push_back(std::move(task));
    // Each idle thread takes one queued task; an idle thread that was woken but has not yet taken its
    // task still counts as idle, so compare with the whole queue, not with zero.
    if (queue_.size() > idle_ && threads_ < max_threads_) {
        ++threads_;
        std::thread([this] { worker(); }).detach();
    } else {
        cv_.notify_one();
    }
}

void TaskPool::worker() {
    std::unique_lock lk(mutex_);
    while (true) {
        if (queue_.empty()) {
            ++idle_;
            bool woke = cv_.wait_for(lk, std::chrono::seconds(10), [this] { return !queue_.empty(); });
            --idle_;
            if (!woke) {
                --threads_;
                return;
            }
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lk.unlock();
        task();
        lk.lock();
    }
}

// Deliberately leaked: detached threads may still use the pools while the process exits.
TaskPool& runtime_pool() {
    static auto* pool = new TaskPool(256);
    return *pool;
}

TaskPool& blocking_pool() {
    static auto* pool = new TaskPool(512);
    return *pool;
}

}  // namespace vk
