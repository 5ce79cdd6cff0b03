#pragma once
// A WebKitGTK view's page driven from the view's own main loop: for the window tests and the window
// benchmark.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vk::test {

// Runs the main loop until the condition holds; false once `seconds` have passed. Without `seconds` it
// waits as long as it takes: on a machine whose every core is busy anything may take long, and the
// suite's own limit ends a shell that hangs. Between events the loop waits in its own poll (woken at
// least every 10 ms to look again), so the thread is idle while it waits, as it is for a user.
inline bool spin_until(const std::function<bool()>& done, double seconds = 0) {
    gint64 end = seconds > 0 ? g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6) : G_MAXINT64;
    guint wake = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = true;
    while (!done()) {
        if (g_get_monotonic_time() > end) {
            held = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(wake);
    return held;
}

// Runs the body of an async function in the view's page: its result as JSON text ("undefined" when it
// has none), "ERROR: " and the page's message when it throws, "ERROR: no answer" after `seconds` (when
// given).
inline std::string eval_in_page(WebKitWebView* view, const std::string& body, double seconds = 0) {
    struct Out {
        bool done = false;
        std::string json;
    };
    auto* out = new Out;  // the answer may still come after a wait that gave up
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* o = static_cast<Out*>(data);
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (v) {
                char* j = jsc_value_to_json(v, 0);
                o->json = j ? j : "undefined";
                g_free(j);
                g_object_unref(v);
            } else {
                o->json = std::string("ERROR: ") + (error ? error->message : "?");
                if (error) g_error_free(error);
            }
            o->done = true;
        },
        out);
    if (!spin_until([&] { return out->done; }, seconds)) return "ERROR: no answer";
    std::string json = std::move(out->json);
    delete out;
    return json;
}

}  // namespace vk::test
