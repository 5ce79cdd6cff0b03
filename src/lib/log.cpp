/*
 * Fans each log entry out to three places: a bounded in-memory buffer, a file on disk and an
 * "app-log" event for the app handle, if there is one. app_log is the single way in; log_message
 * cleans up its arguments and then calls it. The buffer and the file have separate mutexes that
 * are never held together, so reading a snapshot doesn't wait for disk work. Results of file
 * operations are dropped, so a failed write leaves the entry in memory and still emits it.
 */
#include "lib/log.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

#include "lib/events.h"
#include "lib/json.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/files.h"

namespace vk {

namespace {
constexpr std::size_t kMaxEntries = 3000;
constexpr std::size_t kMaxChars = 4000;
// Compared with the size before an append, so the file can end up larger than this by its last
// line.
constexpr std::uintmax_t kRotateAbove = 2097152;

std::mutex LOG_BUFFER_MUTEX;
std::deque<LogEntry> LOG_BUFFER;
// Rotation, appends and truncation of the file happen under one lock so that two threads never
// both rotate (which would lose app.old.log) and a line never lands in a file being renamed.
std::mutex g_file_mutex;

std::uint64_t now_ms() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}
}  // namespace

const char* level_text(LogLevel level) {
    switch (level) {
        case LogLevel::Warn: return "WARN";
        case LogLevel::Error: return "ERROR";
        default: return "INFO";
    }
}

std::string log_entry_json(const LogEntry& e) {
    OJson j = OJson::object();
    j["ts_ms"] = e.ts_ms;
    j["level"] = e.level;
    j["source"] = e.source;
    j["msg"] = e.msg;
    return to_json_text(j);
}

std::filesystem::path log_path() { return data_dir() / "logs" / "app.log"; }

// Keeps only the UTC time of day: ts_ms 90061005 leaves day_ms 3661005, written as 01:01:01.005Z.
std::string log_file_line(const LogEntry& e) {
    std::uint64_t day_ms = e.ts_ms % 86400000ull;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03uZ", static_cast<unsigned>(day_ms / 3600000),
                  static_cast<unsigned>(day_ms / 60000 % 60), static_cast<unsigned>(day_ms / 1000 % 60),
                  static_cast<unsigned>(day_ms % 1000));
    std::string line = stamp;
    line += " [";
    line += e.level;
    line += "] ";
    line += e.source;
    line += ": ";
    for (char c : e.msg) {
        // Line breaks in the message are folded, so "a\nb" is written as "a | b" on one line.
        if (c == '\n') line += " | ";
        else line.push_back(c);
    }
    line.push_back('\n');
    return line;
}

void app_log(LogLevel level, std::string_view source, std::string_view msg) {
    LogEntry e;
    e.msg = cut_chars(msg, kMaxChars);
    e.ts_ms = now_ms();
    e.level = level_text(level);
    e.source = std::string(source);
    {
        std::lock_guard lk(LOG_BUFFER_MUTEX);
        while (LOG_BUFFER.size() >= kMaxEntries) LOG_BUFFER.pop_front();
        LOG_BUFFER.push_back(e);
    }
    auto path = log_path();
    {
        std::lock_guard lk(g_file_mutex);
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (auto facts = platform::file_facts(path); facts && facts->size > kRotateAbove)
            (void)platform::rename_file(path, path.parent_path() / "app.old.log");
        (void)platform::append_to_file(path, log_file_line(e));
    }
    if (auto h = app_handle()) {
        // An exception from emit stops here, so logging doesn't fail the caller over it.
        try {
            h->emit("app-log", log_entry_json(e));
        } catch (...) {
        }
    }
}

std::vector<LogEntry> log_snapshot() {
    // Copies under the lock, which lets get_logs_json build its text after releasing it.
    std::lock_guard lk(LOG_BUFFER_MUTEX);
    return {LOG_BUFFER.begin(), LOG_BUFFER.end()};
}

std::string get_logs_json() {
    auto entries = log_snapshot();
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out.push_back(',');
        out += log_entry_json(entries[i]);
    }
    out.push_back(']');
    return out;
}

void clear_logs() {
    {
        std::lock_guard lk(LOG_BUFFER_MUTEX);
        LOG_BUFFER.clear();
    }
    {
        auto path = log_path();
        std::lock_guard lk(g_file_mutex);
        (void)platform::write_whole_file(path, "");
    }
    // Must run after both locks are released, because app_log takes them again and std::mutex
    // isn't recursive.
    app_log(LogLevel::Info, "app", "로그를 지웠습니다.");
}

void log_message(std::string_view level, std::string_view source, std::string_view msg) {
    std::string tag;
    // Drops other characters and stops at 24 kept ones: "my tab/1" becomes "ui:mytab1".
    for (char c : source) {
        if (tag.size() >= 24) break;
        if (c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) tag.push_back(c);
    }
    // Matching is exact, so "WARN" or an unknown level is logged as Info.
    LogLevel lv = LogLevel::Info;
    if (level == "warn") lv = LogLevel::Warn;
    else if (level == "error") lv = LogLevel::Error;
    app_log(lv, "ui:" + tag, msg);
}

std::string log_file_path_text() { return path_text(log_path()); }

// Empties memory only; the log file keeps its lines.
void reset_log_buffer_for_tests() {
    std::lock_guard lk(LOG_BUFFER_MUTEX);
    LOG_BUFFER.clear();
}

}  // namespace vk
