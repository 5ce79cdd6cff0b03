/*
 * Checks that a job registry keeps one number per key: a later insert replaces it, and removing or
 * taking it works once.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/jobs.h"

using namespace vk;

TEST(JobRegistry, InsertReplacesAndEachKeyIsRemovedOrTakenOnce) {
    Jobs jobs;
    jobs.insert("a", 10);
    jobs.insert("a", 11);
    EXPECT_EQ(jobs.get("a"), 11u);
    EXPECT_TRUE(jobs.remove("a"));
    EXPECT_FALSE(jobs.remove("a"));
    jobs.insert("bench-1#0", 5);
    jobs.insert("bench-1", 0);
    jobs.insert("bench-10", 7);
    // Matching on the "#" as well as the name takes bench-1 and bench-1#0 but leaves bench-10
    // alone.
    auto taken = jobs.collect_remove([](const std::string& k) { return k == "bench-1" || k.rfind("bench-1#", 0) == 0; });
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_TRUE(jobs.contains("bench-10"));
    EXPECT_FALSE(jobs.insert_if_absent("bench-10", 1));
    EXPECT_EQ(jobs.take("bench-10"), 7u);
    EXPECT_FALSE(jobs.take("bench-10"));
}
