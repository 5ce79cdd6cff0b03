#pragma once
// The application log: the latest 3,000 entries in memory, app.log on disk, and "app-log" events.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

enum class LogLevel { Info, Warn, Error };
const char* level_text(LogLevel level);

struct LogEntry {
    std::uint64_t ts_ms = 0;
    std::string level;
    std::string source;
    std::string msg;
};

std::string log_entry_json(const LogEntry& e);

// Records an entry in the buffer, the file and as an event. Never fails.
void app_log(LogLevel level, std::string_view source, std::string_view msg);
inline void log_info(std::string_view source, std::string_view msg) { app_log(LogLevel::Info, source, msg); }
inline void log_warn(std::string_view source, std::string_view msg) { app_log(LogLevel::Warn, source, msg); }
inline void log_error(std::string_view source, std::string_view msg) { app_log(LogLevel::Error, source, msg); }

// data/logs/app.log (creates the data folder, not logs).
std::filesystem::path log_path();

// One line of app.log for an entry: "HH:MM:SS.mmmZ [LEVEL] source: message\n".
std::string log_file_line(const LogEntry& e);

std::vector<LogEntry> log_snapshot();

// The bodies of the light log commands; each answers its JSON result as text.
std::string get_logs_json();
void clear_logs();
void log_message(std::string_view level, std::string_view source, std::string_view msg);
std::string log_file_path_text();

// Tests only: empty the in-memory buffer without touching the file.
void reset_log_buffer_for_tests();

}  // namespace vk
