/*
 * Keeps one process-wide handle to the page behind a mutex, and turns progress reports into JSON
 * events sent through a handle. A sink carries its own share of the handle it was made with and
 * never looks at the stored one, so resetting that does not stop it.
 */
#include "lib/events.h"

#include <cmath>
#include <mutex>

#include "lib/json.h"

namespace vk {

namespace {
std::mutex APP_HANDLE_MUTEX;
AppHandlePtr APP_HANDLE;
}  // namespace

AppHandlePtr app_handle() {
    std::lock_guard lk(APP_HANDLE_MUTEX);
    // The copy is made under the lock, so the caller's handle stays alive even if the stored one
    // is reset.
    return APP_HANDLE;
}

bool set_app_handle(AppHandlePtr handle) {
    std::lock_guard lk(APP_HANDLE_MUTEX);
    if (APP_HANDLE) return false;
    APP_HANDLE = std::move(handle);
    return true;
}

void reset_app_handle_for_tests() {
    std::lock_guard lk(APP_HANDLE_MUTEX);
    APP_HANDLE.reset();
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string progress_payload(std::string_view job_id, std::string_view msg, std::optional<double> pct) {
    OJson p = OJson::object();
    p["job_id"] = std::string(job_id);
    p["msg"] = std::string(msg);
    // JSON has no way to write NaN or infinity.
    if (pct && std::isfinite(*pct)) p["pct"] = *pct;
    else p["pct"] = nullptr;
    return to_json_text(p);
}

void emit_progress(const AppHandlePtr& handle, std::string_view event, std::string_view job_id,
                   std::string_view msg, std::optional<double> pct) {
    // Without a handle, or with a name such as "job done" (the space is not allowed), the report
    // is dropped silently.
    if (!handle || !valid_event_name(event)) return;
    try {
        handle->emit(event, progress_payload(job_id, msg, pct));
    } catch (...) {
        // A progress report is never an error of the job.
    }
}

ProgressSink make_progress_sink(AppHandlePtr handle) {
    return [handle = std::move(handle)](std::string_view event, std::string_view job, std::string_view msg,
                                        std::optional<double> pct) { emit_progress(handle, event, job, msg, pct); };
}

}  // namespace vk
