// The measuring hook that window_bench loads (LD_PRELOAD) into the windows it compares: the shipped
// program, started from its installation as a user starts it, and the bare WebKitGTK window. It takes
// the web view where the program starts loading its first page, and, as VK_PROBE asks:
//   start   prints "view <ms>" then, once the page has painted, "paint <navigation> <first contentful
//           paint> <drawn>" and "live <frame> <drawn>" (wall-clock ms): the first frame in which the
//           element VK_PROBE_LIVE exists (the live, clickable page) and the first draw of the view
//           after each; without VK_PROBE_LIVE the live page is the first paint. VK_WINDOW_BENCH_STEPS=1
//           adds the page's own times (response, DOM ready, load, first paint) on the standard error
//   typing  once the page answers VK_PROBE_READY and has run VK_PROBE_PREPARE, types VK_PROBE_KEYS
//           characters through XTest into the field VK_PROBE_FIELD and prints "key <from the key
//           event> <from the page's key handler>" (ms to the view's next draw after the key's frame)
//   scroll  once ready and prepared, turns the mouse wheel through XTest over the element
//           VK_PROBE_PANE for VK_PROBE_CLICKS clicks and prints "frame <ms>" for every interval
//           between two draws of the view while it scrolls, and "scrolled <px>"
// and ends the process. VK_PROBE_DAMAGE=1 prints, for every draw of the view, the rectangles it
// covers (width x height + x + y) on the standard error: what the page had redrawn. Only GLib, GTK,
// WebKitGTK and Xlib: it loads nothing else into the window.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/web_view_eval.h"
#include "window_paint.h"

// Xlib names a type Status: after every other header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using vk::test::spin_until;
using window_paint::fail;
using window_paint::finish;

WebKitWebView* g_view = nullptr;
std::vector<gint64> g_draws;  // wall-clock µs of every draw of the view

std::string env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

void spin_for(double ms) {
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms * 1000);
    spin_until([&] { return g_get_monotonic_time() >= end; });
}

std::string page_eval(const std::string& body) { return vk::test::eval_in_page(g_view, body, 120); }

bool page_until(const std::string& condition) {
    gint64 end = g_get_monotonic_time() + 180'000'000;
    while (page_eval("return !!(" + condition + ");") != "true") {
        if (g_get_monotonic_time() > end) return false;
        spin_for(50);
    }
    return true;
}

// The first draw of the view after a wall-clock moment (µs), waiting for it.
gint64 drawn_after(gint64 at_us) {
    gint64 drawn = 0;
    spin_until([&] {
        auto it = std::upper_bound(g_draws.begin(), g_draws.end(), at_us);
        if (it == g_draws.end()) return false;
        drawn = *it;
        return true;
    }, 60);
    return drawn;
}

// The parts of the view a draw covers, on the standard error: what the page had redrawn.
void print_damage(cairo_t* cr) {
    cairo_rectangle_list_t* parts = cairo_copy_clip_rectangle_list(cr);
    std::fprintf(stderr, "draw %.3f:", static_cast<double>(g_draws.back()) / 1000.0);
    for (int i = 0; parts && i < parts->num_rectangles; ++i) {
        const cairo_rectangle_t& r = parts->rectangles[i];
        std::fprintf(stderr, " %.0fx%.0f+%.0f+%.0f", r.width, r.height, r.x, r.y);
    }
    std::fprintf(stderr, "\n");
    cairo_rectangle_list_destroy(parts);
}

void record_draws() {
    g_draws.reserve(1 << 16);
    g_signal_connect_after(g_view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                               g_draws.push_back(g_get_real_time());
                               if (std::getenv("VK_PROBE_DAMAGE")) print_damage(cr);
                               return FALSE;
                           }),
                           nullptr);
}

// --- start ------------------------------------------------------------------------------------------

void probe_start() {
    std::printf("view %.3f\n", static_cast<double>(g_get_real_time()) / 1000.0);
    record_draws();
    std::string live = env("VK_PROBE_LIVE");
    if (!live.empty()) {
        // The frame in which the live page first exists, noted from the document's start.
        std::string script =
            "window.__vkLive = new Promise((resolve) => { const seen = () => { if (!document.querySelector(" + quoted(live) +
            ")) return false; requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())); return true; };"
            " new MutationObserver((m, o) => { if (seen()) o.disconnect(); }).observe(document, { childList: true, subtree: true, attributes: true }); });";
        WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(g_view), s);
        webkit_user_script_unref(s);
    }
    g_signal_connect(g_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                         if (e != WEBKIT_LOAD_FINISHED) return;
                         g_idle_add([](gpointer) -> gboolean {
                             std::string got = page_eval(
                                 std::string(window_paint::kFirstPaint).replace(0, 7, "const paint = ") +
                                 "return [paint[0], paint[1], window.__vkLive ? await window.__vkLive : paint[1], paint[2]];");
                             if (std::getenv("VK_WINDOW_BENCH_STEPS")) std::fprintf(stderr, "%s\n", got.c_str());
                             double nav = 0, fcp = 0, live_at = 0;
                             if (std::sscanf(got.c_str(), "[%lf,%lf,%lf,", &nav, &fcp, &live_at) != 3) fail("start: " + got);
                             auto us = [](double ms) { return static_cast<gint64>(ms * 1000.0); };
                             gint64 fcp_drawn = drawn_after(us(fcp) - 1), live_drawn = drawn_after(us(live_at) - 1);
                             if (!fcp_drawn || !live_drawn) fail("start: no draw after the first paint");
                             std::printf("paint %.3f %.3f %.3f\n", nav, fcp, static_cast<double>(fcp_drawn) / 1000.0);
                             std::printf("live %.3f %.3f\n", live_at, static_cast<double>(live_drawn) / 1000.0);
                             finish(0);
                         }, nullptr);
                     }),
                     nullptr);
}

// --- typing and scrolling -----------------------------------------------------------------------------

Display* x_display() { return gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(g_view))); }

// The page ready and prepared, the window in front with the pointer at (x, y) of the view.
void get_ready(int x, int y) {
    if (!page_until(env("VK_PROBE_READY", "true"))) fail("the page did not become ready");
    std::string prepare = env("VK_PROBE_PREPARE");
    if (!prepare.empty()) {
        std::string got = page_eval(prepare);
        if (got != "\"ok\"") fail("prepare: " + got);
    }
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(g_view));
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(GTK_WIDGET(g_view));
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g_view)), &ox, &oy);
    XTestFakeMotionEvent(x_display(), -1, ox + x, oy + y, CurrentTime);
    XFlush(x_display());
    spin_for(300);
}

void probe_typing() {
    std::string field = quoted(env("VK_PROBE_FIELD", "textarea"));
    int keys = std::max(1, std::atoi(env("VK_PROBE_KEYS", "15").c_str()));
    get_ready(640, 20);
    std::string focused = page_eval("const f = document.querySelector(" + field + "); if (!f) return 'no field'; f.focus();"
                                    "f.setSelectionRange(f.value.length, f.value.length);"
                                    "window.__keys = [];"
                                    "window.addEventListener('keydown', () => {"
                                    "  const handler = performance.timeOrigin + performance.now();"
                                    "  requestAnimationFrame(() => window.__keys.push([handler, performance.timeOrigin + performance.now()]));"
                                    "}, true);"
                                    "return 'ok';");
    if (focused != "\"ok\"") fail("typing: " + focused);
    record_draws();
    Display* dpy = x_display();
    KeyCode code = XKeysymToKeycode(dpy, XK_a);
    // The first key warms the page's code for the edit up; it is not counted.
    for (int k = 0; k <= keys; ++k) {
        gint64 sent = g_get_real_time();
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
        spin_for(30);
        std::string got;
        std::string ask = "return window.__keys.length > " + std::to_string(k) + " ? window.__keys[" + std::to_string(k) + "] : null;";
        if (!spin_until([&] {
                got = page_eval(ask);
                if (got == "null") spin_for(10);
                return got != "null";
            }, 60))
            fail("typing: the page did not see key " + std::to_string(k + 1));
        double handler = 0, frame = 0;
        if (std::sscanf(got.c_str(), "[%lf,%lf]", &handler, &frame) != 2) fail("typing: " + got);
        gint64 drawn = drawn_after(static_cast<gint64>(frame * 1000.0));
        if (!drawn) fail("typing: no draw after key " + std::to_string(k + 1));
        if (k > 0)
            std::printf("key %.3f %.3f\n", static_cast<double>(drawn - sent) / 1000.0,
                        static_cast<double>(drawn) / 1000.0 - handler);
        spin_for(150);
    }
    finish(0);
}

void probe_scroll() {
    std::string pane = env("VK_PROBE_PANE", "html");
    int clicks = std::max(10, std::atoi(env("VK_PROBE_CLICKS", "100").c_str()));
    const std::string el = "(document.querySelector(" + quoted(pane) + ") || document.scrollingElement)";
    get_ready(640, 20);
    std::string at = page_eval("const r = " + el + ".getBoundingClientRect();"
                               "return [Math.round(r.left + r.width / 2), Math.round(Math.max(r.top, 0) + Math.min(r.height, innerHeight) / 2), " +
                               el + ".scrollTop];");
    int x = 0, y = 0;
    double top = 0;
    if (std::sscanf(at.c_str(), "[%d,%d,%lf]", &x, &y, &top) != 3) fail("scroll: " + at);
    Display* dpy = x_display();
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g_view)), &ox, &oy);
    XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, CurrentTime);
    XFlush(dpy);
    spin_for(300);
    record_draws();
    // The wheel turns a notch each 16 ms (as fast as a hand turns it); the first quarter of the notches
    // brings the scrolling up to speed and is not counted.
    gint64 counted_from = 0;
    for (int c = 0; c < clicks; ++c) {
        if (c == clicks / 4) counted_from = g_get_real_time();
        XTestFakeButtonEvent(dpy, 5, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 5, False, CurrentTime);
        XFlush(dpy);
        spin_for(16);
    }
    gint64 until = g_get_real_time();
    for (std::size_t i = 1; i < g_draws.size(); ++i)
        if (g_draws[i - 1] >= counted_from && g_draws[i] <= until)
            std::printf("frame %.3f\n", static_cast<double>(g_draws[i] - g_draws[i - 1]) / 1000.0);
    spin_for(200);
    std::string now = page_eval("return " + el + ".scrollTop;");
    std::printf("scrolled %.0f\n", std::atof(now.c_str()) - top);
    finish(0);
}

void attach(WebKitWebView* view) {
    if (g_view) return;
    g_view = view;
    std::string what = env("VK_PROBE");
    if (what == "start") probe_start();
    else if (what == "typing" || what == "scroll")
        g_idle_add([](gpointer) -> gboolean {
            env("VK_PROBE") == "typing" ? probe_typing() : probe_scroll();
            return G_SOURCE_REMOVE;
        }, nullptr);
}

// The window's child processes (the web and network processes) are not measured.
__attribute__((constructor)) void leave_children_alone() { ::unsetenv("LD_PRELOAD"); }

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Where both windows start loading their first page.
extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static auto real = next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri");
    attach(view);
    real(view, uri);
}

extern "C" void webkit_web_view_load_html(WebKitWebView* view, const gchar* content, const gchar* base_uri) {
    static auto real = next<void (*)(WebKitWebView*, const gchar*, const gchar*)>("webkit_web_view_load_html");
    attach(view);
    real(view, content, base_uri);
}
