#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/task_pool.h"

using namespace vk;
using namespace std::chrono_literals;

namespace {

// A task that waits behind the one that would release it never ends by itself: each test allows
// this long for its tasks (they take milliseconds), then fails and releases them.
constexpr auto kTaskBound = std::chrono::seconds(60);

// A one-shot flag.
struct Flag {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    void raise() {
        std::lock_guard lk(m);
        set = true;
        cv.notify_all();
    }
    // No time limit of its own: the tests bound their waits for the tasks and raise the flag when
    // they give up.
    void wait() {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return set; });
    }
};

}  // namespace

// Two tasks started at almost the same moment, the first waiting for the second: the second must get
// a thread of its own (an idle one or a new one), never wait behind the first. Many such pairs are
// started from several threads at once, over and over, so that idle threads are in every state of
// being woken when the next pair arrives.
TEST(TaskPool, TasksStartedTogetherNeverWaitBehindEachOther) {
    static auto* pool = new TaskPool(512);  // threads may outlive the test; the pool must too
    constexpr int kRounds = 60;
    constexpr int kSubmitters = 6;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> submitters;
        std::vector<std::future<void>> done;
        std::vector<std::shared_ptr<Flag>> flags;
        std::mutex done_m;
        for (int s = 0; s < kSubmitters; ++s) {
            submitters.emplace_back([&] {
                auto flag = std::make_shared<Flag>();
                auto first = std::make_shared<std::promise<void>>();
                auto second = std::make_shared<std::promise<void>>();
                {
                    std::lock_guard lk(done_m);
                    done.push_back(first->get_future());
                    done.push_back(second->get_future());
                    flags.push_back(flag);
                }
                pool->spawn([flag, first] {
                    flag->wait();
                    first->set_value();
                });
                pool->spawn([flag, second] {
                    flag->raise();
                    second->set_value();
                });
            });
        }
        for (auto& t : submitters) t.join();
        const auto deadline = std::chrono::steady_clock::now() + kTaskBound;
        for (auto& f : done) {
            if (f.wait_until(deadline) == std::future_status::ready) continue;
            for (auto& flag : flags) flag->raise();
            FAIL() << "round " << round << ": a task still waited behind the task that would release it after "
                   << kTaskBound.count() << " s";
        }
    }
}

// The same with exactly one idle thread when the pair arrives: the first task takes it, the second
// needs a new one, even though the idle thread has not yet woken up to take the first.
TEST(TaskPool, OneIdleThreadAndTwoTasksStartedTogether) {
    for (int round = 0; round < 20; ++round) {
        auto* pool = new TaskPool(8);  // left to its threads, which end after their idle time
        auto warm = std::make_shared<std::promise<void>>();
        pool->spawn([warm] { warm->set_value(); });
        warm->get_future().wait();
        std::this_thread::sleep_for(5ms);  // the warm-up thread is idle again
        auto flag = std::make_shared<Flag>();
        auto first_done = std::make_shared<std::promise<void>>();
        auto first = first_done->get_future();
        pool->spawn([flag, first_done] {
            flag->wait();
            first_done->set_value();
        });
        pool->spawn([flag] { flag->raise(); });
        if (first.wait_for(kTaskBound) != std::future_status::ready) {
            flag->raise();
            FAIL() << "round " << round << ": the second task still waited behind the first, which waits for it, after "
                   << kTaskBound.count() << " s";
        }
    }
}

// With the pool at its cap a task waits for a free thread and then runs.
TEST(TaskPool, AtTheCapTasksQueueAndStillRun) {
    static auto* pool = new TaskPool(2);
    Flag release;
    std::atomic<int> ran{0};
    std::vector<std::future<void>> done;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_shared<std::promise<void>>();
        done.push_back(p->get_future());
        pool->spawn([&, p, i] {
            if (i < 2) release.wait();
            ++ran;
            p->set_value();
        });
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ran.load(), 0);
    release.raise();
    for (auto& f : done) f.wait();
    EXPECT_EQ(ran.load(), 6);
}

// Work handed to the blocking pool runs on another thread and comes back with its result, or with
// its exception to the caller, and a move-only result is moved, not copied.
TEST(TaskPool, WorkOnTheBlockingPoolAnswersItsCaller) {
    auto caller = std::this_thread::get_id();
    EXPECT_NE(on_blocking_pool([] { return std::this_thread::get_id(); }), caller);
    auto owned = on_blocking_pool([] { return std::make_unique<int>(7); });
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 7);
    EXPECT_THROW(on_blocking_pool([]() -> int { throw std::runtime_error("refused"); }), std::runtime_error);
}
