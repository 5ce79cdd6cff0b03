/*
 * Follows log messages from app_log and log_message into the places they end up: the buffer in
 * memory, the file app.log and the app-log event. The tests compare these with each other, because
 * a message is cut once for all of them while its line breaks are joined only in the file. They
 * also cover the limits on buffer and file size, rotation under several threads, and logging when
 * the file cannot be written.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lib/json.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

class LogTest : public InstallTest {
protected:
    fs::path log_file() const { return data() / "logs" / "app.log"; }
};

TEST_F(LogTest, LongMessagesAreCutToFourThousandCharacters) {
    std::string msg;
    for (int i = 0; i < 5000; ++i) msg += "가";
    app_log(LogLevel::Info, "app", msg);
    auto entries = log_snapshot();
    ASSERT_EQ(entries.size(), 1u);
    // The limit counts characters, and each of these takes three bytes, so 12000 bytes remain.
    EXPECT_EQ(entries[0].msg.size(), 4000u * 3);
    auto line = read_file(log_file());
    EXPECT_NE(line.find(entries[0].msg + "\n"), std::string::npos);
    auto ev = events->named("app-log");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(Json::parse(ev[0].payload)["msg"].get<std::string>(), entries[0].msg);
}

TEST_F(LogTest, FileLineFormatJoinsLinesAndKeepsCarriageReturns) {
    // The 20000 whole days drop out of the text, since a file line shows only the time of day in
    // UTC: 13 h, 5 min, 9 s and 42 ms.
    LogEntry e{13 * 3600000ull + 5 * 60000 + 9 * 1000 + 42 + 86400000ull * 20000, "INFO", "app", "로그를 지웠습니다."};
    EXPECT_EQ(log_file_line(e), "13:05:09.042Z [INFO] app: 로그를 지웠습니다.\n");
    e.msg = "a\r\nb\nc";
    // Only the line feed is replaced, so one entry stays one line of the file; the carriage return
    // before it is kept.
    EXPECT_EQ(log_file_line(e), "13:05:09.042Z [INFO] app: a\r | b | c\n");
    EXPECT_EQ(log_entry_json(e), "{\"ts_ms\":" + std::to_string(e.ts_ms) +
                                     ",\"level\":\"INFO\",\"source\":\"app\",\"msg\":\"a\\r\\nb\\nc\"}");
    app_log(LogLevel::Warn, "worker", "two\nlines");
    EXPECT_EQ(log_snapshot().back().msg, "two\nlines");
    auto text = read_file(log_file());
    EXPECT_NE(text.find("[WARN] worker: two | lines\n"), std::string::npos);
}

TEST_F(LogTest, BufferKeepsTheLatestThreeThousand) {
    for (int i = 0; i < 3001; ++i) app_log(LogLevel::Info, "t", std::to_string(i));
    // Messages 0 to 3000 are one too many, so the oldest, "0", is dropped.
    auto entries = log_snapshot();
    ASSERT_EQ(entries.size(), 3000u);
    EXPECT_EQ(entries.front().msg, "1");
    EXPECT_EQ(entries.back().msg, "3000");
}

TEST_F(LogTest, RotatesOnlyAboveTwoMebibytes) {
    fs::create_directories(log_file().parent_path());
    // Exactly 2 MiB is not yet above the limit, so the first message is still appended. That takes
    // the file over it, and the second message moves it to app.old.log and starts a new one.
    write_file(log_file(), std::string(2097152, 'x'));
    app_log(LogLevel::Info, "app", "first");
    EXPECT_FALSE(fs::exists(log_file().parent_path() / "app.old.log"));
    EXPECT_EQ(fs::file_size(log_file()), 2097152u + log_file_line(log_snapshot().back()).size());
    app_log(LogLevel::Info, "app", "second");
    ASSERT_TRUE(fs::exists(log_file().parent_path() / "app.old.log"));
    auto fresh = read_file(log_file());
    EXPECT_EQ(fresh, log_file_line(log_snapshot().back()));
}

TEST_F(LogTest, ConcurrentLoggingNeverLosesTheOldGeneration) {
    fs::create_directories(log_file().parent_path());
    // One byte over the limit, so the first message to arrive must rotate. If a second thread
    // rotated as well, the small new file would replace the big one as the old generation.
    write_file(log_file(), std::string(2097153, 'x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) app_log(LogLevel::Info, "t", "line " + std::to_string(t));
        });
    for (auto& th : threads) th.join();
    // Exactly one rotation happened: the old generation is the big file, and every line is in the new one.
    EXPECT_EQ(fs::file_size(log_file().parent_path() / "app.old.log"), 2097153u);
    auto text = read_file(log_file());
    // 8 threads with 50 lines each: none is lost around the rotation.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 400);
}

TEST_F(LogTest, LogMessageTagsAndLevels) {
    // Levels match in lower case only, so "WARN" falls back to INFO. The source keeps ASCII
    // letters, digits and hyphens, at most 24 of them, which can leave nothing after "ui:".
    struct Case {
        const char* level;
        const char* source;
        const char* want_level;
        const char* want_source;
    } cases[] = {
        {"warn", "two words!", "WARN", "ui:twowords"},
        {"error", "abcdefghijklmnopqrstuvwxyzABCD", "ERROR", "ui:abcdefghijklmnopqrstuvwx"},
        {"WARN", "한국어", "INFO", "ui:"},
        {"info", "page-1_x", "INFO", "ui:page-1x"},
    };
    for (const auto& c : cases) {
        // Without this the entries of earlier cases would still be in the buffer and the count of
        // one would fail.
        reset_log_buffer_for_tests();
        log_message(c.level, c.source, "m");
        auto e = log_snapshot();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].level, c.want_level);
        EXPECT_EQ(e[0].source, c.want_source);
    }
}

TEST_F(LogTest, ClearLogsLeavesOneEntryAndOneLine) {
    app_log(LogLevel::Info, "app", "before");
    auto r = call("clear_logs");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "null");
    // The notice about clearing is logged after the old entries are gone, so it is the one thing
    // left in both buffer and file.
    auto entries = log_snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].msg, "로그를 지웠습니다.");
    EXPECT_EQ(read_file(log_file()), log_file_line(entries[0]));
    auto logs = Json::parse(*call("get_logs"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]["source"], "app");
    EXPECT_EQ(Json::parse(*call("log_file_path")).get<std::string>(), log_file().string());
}

TEST_F(LogTest, UnwritableDataFolderStillReachesBufferAndEvents) {
    // A file where the data folder should be: nothing can be written below it.
    fs::path other = make_temp_dir();
    write_file(other / "data", "not a folder");
    set_exe_dir_override(other);
    app_log(LogLevel::Info, "app", "still here");
    EXPECT_EQ(log_snapshot().back().msg, "still here");
    EXPECT_EQ(events->named("app-log").size(), 1u);
    // Points the program back at the fixture's folder before the temporary one is deleted.
    set_exe_dir_override(root);
    fs::remove_all(other);
}
