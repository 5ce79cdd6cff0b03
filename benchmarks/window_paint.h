#pragma once
// What the window benchmark and its probe share: ending the process, and the page's first contentful
// paint. Only GLib, WebKitGTK and the C library, so that the probe loads nothing else into a window.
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
    "        ready: n && Math.round(n.domContentLoadedEventStart), load: n && Math.round(n.loadEventStart), paint: Math.round(e.startTime) });"
    "      resolve([performance.timeOrigin, performance.timeOrigin + e.startTime, steps]);"
    "    }"
    "    return !!e; };"
    "  if (!seen()) new PerformanceObserver(seen).observe({ type: 'paint', buffered: true });"
    "});";

}  // namespace window_paint
