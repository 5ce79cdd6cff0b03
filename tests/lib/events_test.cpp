#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/events.h"
#include "lib/jobs.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

TEST(Progress, PayloadForms) {
    EXPECT_EQ(progress_payload("j", "m", 42.0), R"({"job_id":"j","msg":"m","pct":42.0})");
    EXPECT_EQ(progress_payload("j", "m", std::nullopt), R"({"job_id":"j","msg":"m","pct":null})");
    EXPECT_EQ(progress_payload("j", "m", std::nan("")), R"({"job_id":"j","msg":"m","pct":null})");
    EXPECT_EQ(progress_payload("j", "m", std::numeric_limits<double>::infinity()), R"({"job_id":"j","msg":"m","pct":null})");
}

TEST(Progress, SinkEmitsOnlyValidEventNames) {
    auto rec = std::make_shared<EventRecorder>();
    auto sink = make_progress_sink(rec);
    sink("asr-progress", "asr-1", "오디오 추출 중", std::nullopt);
    sink("bad name", "asr-1", "x", 1.0);
    auto ev = rec->events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].name, "asr-progress");
}

TEST(JobRegistry, Operations) {
    Jobs jobs;
    jobs.insert("a", 10);
    jobs.insert("a", 11);
    EXPECT_EQ(jobs.get("a"), 11u);
    EXPECT_TRUE(jobs.remove("a"));
    EXPECT_FALSE(jobs.remove("a"));
    jobs.insert("bench-1#0", 5);
    jobs.insert("bench-1", 0);
    jobs.insert("bench-10", 7);
    auto taken = jobs.collect_remove([](const std::string& k) { return k == "bench-1" || k.rfind("bench-1#", 0) == 0; });
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_TRUE(jobs.contains("bench-10"));
    EXPECT_FALSE(jobs.insert_if_absent("bench-10", 1));
    EXPECT_EQ(jobs.take("bench-10"), 7u);
    EXPECT_FALSE(jobs.take("bench-10"));
}
