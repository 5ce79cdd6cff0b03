#pragma once
// Events from the backend to the page: the application handle, progress reports and their sink.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// What the window shell gives the backend to reach the page; tests capture events with their own.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Sends a named event with a JSON payload (already written as text) to every web view.
    virtual void emit(std::string_view event, const std::string& payload_json) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

// The process-wide handle, set once by the shell's set-up hook.
AppHandlePtr app_handle();
// Stores the handle when none is stored yet; answers whether it was stored.
bool set_app_handle(AppHandlePtr handle);
// Tests only: forget the stored handle.
void reset_app_handle_for_tests();

// Event names consist of letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

// The payload {"job_id":…,"msg":…,"pct":…}; pct is null when absent or not finite.
std::string progress_payload(std::string_view job_id, std::string_view msg, std::optional<double> pct);

void emit_progress(const AppHandlePtr& handle, std::string_view event, std::string_view job_id,
                   std::string_view msg, std::optional<double> pct);

// (event name, job id, message, percentage); may be copied and called from any thread.
using ProgressSink =
    std::function<void(std::string_view event, std::string_view job_id, std::string_view msg, std::optional<double> pct)>;

ProgressSink make_progress_sink(AppHandlePtr handle);

}  // namespace vk
