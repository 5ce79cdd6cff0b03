#pragma once
// What the window benchmark's programs share: reporting a window's first contentful paint. Only GLib,
// WebKitGTK and the C library, so that the bare window program loads nothing else.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace window_paint {

[[noreturn]] inline void finish(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "window_bench: %s\n", what.c_str());
    finish(1);
}

// The first contentful paint of the page, as wall-clock milliseconds, with the page's own times up to
// it (milliseconds from its navigation).
constexpr const char* kFirstPaint =
    "return await new Promise((resolve) => {"
    "  const seen = () => {"
    "    const e = performance.getEntriesByName('first-contentful-paint')[0];"
    "    if (e) {"
    "      const n = performance.getEntriesByType('navigation')[0];"
    "      const steps = JSON.stringify({ response: n && Math.round(n.responseEnd),"
    "        ready: n && Math.round(n.domContentLoadedEventStart), load: n && Math.round(n.loadEventStart), steps: window.__steps, paint: Math.round(e.startTime) });"
    "      resolve([performance.timeOrigin, performance.timeOrigin + e.startTime, steps]);"
    "    }"
    "    return !!e; };"
    "  if (!seen()) new PerformanceObserver(seen).observe({ type: 'paint', buffered: true });"
    "});";

// Prints "view <time>" now (the window and its view exist), then, once the page has loaded,
// "paint <navigation start> <first contentful paint>" (wall-clock ms), and ends the process.
// VK_WINDOW_BENCH_STEPS=1 adds the page's own times on the standard error.
inline void report_first_paint(WebKitWebView* view) {
    std::printf("view %.3f\n", static_cast<double>(g_get_real_time()) / 1000.0);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                         if (e != WEBKIT_LOAD_FINISHED) return;
                         webkit_web_view_call_async_javascript_function(
                             v, kFirstPaint, -1, nullptr, nullptr, nullptr, nullptr,
                             [](GObject* source, GAsyncResult* res, gpointer) {
                                 JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                                     WEBKIT_WEB_VIEW(source), res, nullptr);
                                 char* j = value ? jsc_value_to_json(value, 0) : nullptr;
                                 double nav = 0, paint = 0;
                                 if (!j || std::sscanf(j, "[%lf,%lf,", &nav, &paint) != 2) fail("no first paint");
                                 std::printf("paint %.3f %.3f\n", nav, paint);
                                 if (std::getenv("VK_WINDOW_BENCH_STEPS")) std::fprintf(stderr, "%s\n", j);
                                 finish(0);
                             },
                             nullptr);
                     }),
                     nullptr);
}

}  // namespace window_paint
