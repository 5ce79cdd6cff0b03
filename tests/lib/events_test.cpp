/*
 * Checks the JSON text of a progress event and that a progress sink passes on only events whose
 * name is valid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/events.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

TEST(Progress, PayloadCarriesAFinitePercentageOrNull) {
    EXPECT_EQ(progress_payload("j", "m", 42.0), R"({"job_id":"j","msg":"m","pct":42.0})");
    EXPECT_EQ(progress_payload("j", "m", std::nullopt), R"({"job_id":"j","msg":"m","pct":null})");
    // JSON has no NaN or infinity, so a percentage that is not finite is written as null, just
    // like an absent one.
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
