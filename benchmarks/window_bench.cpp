// The real window, measured in its own process. Scenarios, the sides of each interleaved in one run
// and compared as ratios:
//   start     the shipped program, started from its installation as a user starts it, to its first
//             contentful paint and to the first frame of its live, clickable page, against a bare
//             WebKitGTK window that shows a static page (window_bench_bare; each run a fresh process)
//   autosave  the longest hold of the window's thread while autosave_project of 20,000 cues runs,
//             against 50 cues (the program's own start-up, run_app, under a hook that watches the
//             window's thread through a 1 ms GLib timeout)
//   typing    one character typed into a cue's text field of the shipped program (a key event
//             through XTest) to the next frame the window draws, from the key event and from the
//             page's key handler, at 50, 5,000 and 20,000 cues (each size a fresh process that opens
//             a project of that size), against the same typed into a bare page's plain text area
//   scroll    the interval between the frames the window draws while the mouse wheel scrolls the
//             shipped program's cue list, at 5,000 and 20,000 cues, against a bare page's list of as
//             many plain rows of text
//   open      load_project and import_subtitle of 100,000 cues as the page calls them: the window
//             thread's longest hold from the call to the answer in the page, against 50 cues, and the
//             page's longest stall while it takes the answer, against parsing the answer's JSON text
//             alone; beside them the same calls with the answers through the window
//   pause     the page's longest stall around an autosave as a user gets one (a cue's text changed in
//             its field, the autosave two seconds later), 20,000 cues against 50
//   pages     entering the translation page against entering the workshop, at 1,000, 10,000 and
//             100,000 cues (each size a fresh process that opens a project of that size), and the
//             window thread's longest hold during the translation page's first visit, against 50 cues
//   window_bench [--size CUES] [--rounds N] [start] [autosave] [typing] [scroll] [open] [pause] [pages]
// It needs a display (xvfb-run -a -s "-screen 0 1600x1000x24" window_bench). --size sets the largest
// cue count (the autosave's, the typing's and the scrolling's largest; the middle one is a quarter of
// it; below the full size also the opening's, at least 2,000). The shipped program and the bare
// window are measured by the same probe, loaded into each (window_bench_probe); on a machine without
// a graphics device the bare window draws with the processor, as the program does there.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/run_app.h"
#include "lib/json.h"
#include "lib/file_io.h"
#include "platform/system.h"
#include "project/project_file.h"
#include "subtitle/writer.h"
#include "support/web_view_eval.h"
#include "window_paint.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFullCues = 20000;
// Opening and importing are measured at this size; below the full size at --size, but never below a
// size whose answers travel beside the window.
constexpr std::size_t kOpenCues = 100000;
constexpr std::size_t kSmallOpenCues = 2000;

// --- Inside the window's process --------------------------------------------------------------

GtkWidget* g_window = nullptr;
WebKitWebView* g_view = nullptr;

struct Tick {
    gint64 at_us;      // monotonic
    gint64 cpu_ns;     // the window thread's own processor time
};
std::vector<Tick> g_ticks;
std::vector<gint64> g_draws;  // monotonic µs of every draw of the view

gint64 thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<gint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// How long the window thread was held between two moments: the longest gap between ticks of the 1 ms
// timeout that overlaps them (wall time: on a busy machine it includes waits for a processor), and
// the most processor time the thread itself spent within one gap (the work that held it).
struct Hold {
    double ms = 0, cpu_ms = 0;
};
Hold longest_hold(gint64 from_us, gint64 to_us) {
    Hold h;
    for (std::size_t i = 1; i < g_ticks.size(); ++i) {
        const Tick &a = g_ticks[i - 1], &b = g_ticks[i];
        if (b.at_us < from_us || a.at_us > to_us) continue;
        h.ms = std::max(h.ms, static_cast<double>(b.at_us - a.at_us) / 1000.0);
        h.cpu_ms = std::max(h.cpu_ms, static_cast<double>(b.cpu_ns - a.cpu_ns) / 1e6);
    }
    return h;
}

void start_watching() {
    g_ticks.reserve(1 << 20);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1,
        [](gpointer) -> gboolean {
            g_ticks.push_back({g_get_monotonic_time(), thread_cpu_ns()});
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
    g_signal_connect_after(g_view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                               g_draws.push_back(g_get_monotonic_time());
                               return FALSE;
                           }),
                           nullptr);
}

using vk::test::spin_until;

void spin_for(double ms) {
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(ms * 1000);
    spin_until([&] { return g_get_monotonic_time() >= end; });
}

// Runs the body of an async function in the page; its result as JSON text ("ERROR: …" on failure).
std::string page_eval(const std::string& body) { return vk::test::eval_in_page(g_view, body, 120); }

// Waits until the page answers true for a condition (checked every 50 ms).
bool page_until(const std::string& condition, double seconds = 120) {
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (page_eval("return !!(" + condition + ");") != "true") {
        if (g_get_monotonic_time() > end) return false;
        spin_for(50);
    }
    return true;
}

using window_paint::fail;
using window_paint::finish;

// The page's project of `cues` cues, built in the page once, then autosaved as the page does it; the
// window thread's longest hold from the call to its answer. `whole` makes the page's bridge send the
// arguments through the window as one message (its way when the local server cannot take them).
Hold autosave_hold(std::size_t cues, bool whole) {
    std::string n = std::to_string(cues);
    page_eval("window.__benchProjects = window.__benchProjects || {};"
              "if (!window.__benchProjects[" + n + "]) {"
              "  const cues = [];"
              "  for (let i = 0; i < " + n + "; i++) cues.push({ id: i + 1, start_ms: i * 2000, end_ms: i * 2000 + 1800,"
              "    text: '今日はいい天気ですね、散歩に行きましょうか。 ' + i, translation: '오늘은 날씨가 좋네요, 산책하러 갈까요? ' + i,"
              "    speaker: i % 3 ? null : 'SPEAKER_00' });"
              "  window.__benchProjects[" + n + "] = { schema_version: 1, name: '벤치마크', created_at_ms: 1700000000000,"
              "    updated_at_ms: 1700000360000, video: null, source_language: 'ja', target_language: 'ko', cues };"
              "}"
              "return 0;");
    spin_for(200);  // let the window settle after building
    gint64 from = g_get_monotonic_time();
    std::string call = "await window.__VK__.invoke('autosave_project', { project: window.__benchProjects[" + n + "] });";
    if (whole)
        call = "const real = window.fetch; window.fetch = () => Promise.reject(new TypeError('whole'));"
               "try { " + call + " } finally { window.fetch = real; }";
    std::string answer = page_eval(call + "return 'saved';");
    gint64 to = g_get_monotonic_time();
    if (answer != "\"saved\"") fail("autosave: " + answer);
    spin_for(20);  // the tick that closes the last gap
    return longest_hold(from, to);
}

// Waits for the live page (the page's inert copy of its first screen shows before the app has
// rendered) and starts watching the window's thread.
void watch_live_page() {
    if (!page_until("window.__VK__ && document.querySelector('.shell:not([inert]) .sidebar nav')"))
        fail("the page did not start");
    start_watching();
}

// The two sizes of a round, 50 cues first in even rounds and last in odd ones.
std::array<std::size_t, 2> sizes_of_round(int round, std::size_t big) {
    return round % 2 ? std::array<std::size_t, 2>{big, 50} : std::array<std::size_t, 2>{50, big};
}

void run_autosave(std::size_t big, int rounds) {
    watch_live_page();
    for (int r = 0; r < rounds; ++r) {
        auto order = sizes_of_round(r, big);
        for (bool whole : {false, true})
            for (std::size_t cues : order) {
                Hold h = autosave_hold(cues, whole);
                std::printf("autosave %s %zu %.3f %.3f\n", whole ? "whole" : "beside", cues, h.ms, h.cpu_ms);
                std::fflush(stdout);
            }
    }
    finish(0);
}

// --- Large answers: opening a project and importing a subtitle file ------------------------------

// Wall-clock milliseconds of the page (performance.timeOrigin + now()) as this process's monotonic µs.
gint64 page_to_monotonic(double epoch_ms) {
    gint64 offset = g_get_real_time() - g_get_monotonic_time();
    return static_cast<gint64>(epoch_ms * 1000.0) - offset;
}

// The page's longest stall while a piece of work runs: the longest gap between the ticks of a 5 ms
// interval of the page that overlaps the work (from its start to the end of its promise).
constexpr const char* kPageStall =
    "window.__stall = window.__stall || (async (work) => {"
    "  const ticks = [];"
    "  const id = setInterval(() => ticks.push(performance.now()), 5);"
    "  await new Promise((r) => setTimeout(r, 50));"
    "  const t0 = performance.now();"
    "  await work();"
    "  const t1 = performance.now();"
    "  await new Promise((r) => setTimeout(r, 50));"
    "  clearInterval(id);"
    "  let longest = 0;"
    "  for (let i = 1; i < ticks.length; i++)"
    "    if (ticks[i] >= t0 && ticks[i - 1] <= t1) longest = Math.max(longest, ticks[i] - ticks[i - 1]);"
    "  return longest;"
    "});";

// The files the page opens: a project and an SRT file of `cues` cues with texts and translations as
// long as a transcript's.
std::vector<vk::Cue> answer_cues(std::size_t cues) {
    std::vector<vk::Cue> list;
    list.reserve(cues);
    for (std::size_t i = 0; i < cues; ++i) {
        auto k = static_cast<std::int64_t>(i);
        std::string n = std::to_string(i + 1);
        list.push_back(vk::Cue{static_cast<std::uint32_t>(i + 1), k * 2000, k * 2000 + 1800,
                               "今日はいい天気ですね、散歩に行きましょうか。 " + n,
                               "오늘은 날씨가 좋네요, 산책하러 갈까요? " + n, std::nullopt});
    }
    return list;
}

fs::path answer_project(const fs::path& work, std::size_t cues) { return work / ("open" + std::to_string(cues) + ".velkora.json"); }
fs::path answer_srt(const fs::path& work, std::size_t cues) { return work / ("open" + std::to_string(cues) + ".srt"); }

bool write_answer_files(const fs::path& work, std::size_t cues) {
    vk::Project p;
    p.name = "벤치마크 " + std::to_string(cues);
    p.created_at_ms = 1700000000000;
    p.updated_at_ms = 1700000000000;
    p.source_language = "ja";
    p.target_language = "ko";
    p.cues = answer_cues(cues);
    auto srt = vk::write_subtitles(p.cues, "source", "srt");
    if (!srt || !vk::write_project(answer_project(work, cues), p)) return false;
    std::ofstream(answer_srt(work, cues), std::ios::binary) << *srt;
    return true;
}

// The window thread is watched for this long from each call (or until the answer, if that is later),
// the same span for every size: the longest of more gaps is longer by chance alone.
constexpr double kOpenSpanMs = 2000;

// One call of `cmd` for the file of `cues` cues as the page makes it: the window thread's longest hold
// from the call over kOpenSpanMs (nothing else happens then but the call and the page's taking the
// answer), the page's longest stall while it takes the answer, and its longest stall while it parses
// the same answer's JSON text alone. `whole` keeps the answer from being fetched beside the window, so
// that it comes through the window (the way before).
void open_once(const fs::path& work, const std::string& cmd, std::size_t cues, bool whole) {
    fs::path file = cmd == "load_project" ? answer_project(work, cues) : answer_srt(work, cues);
    std::string call = "window.__VK__.invoke(" + vk::json_quote(cmd) + ", { path: " + vk::json_quote(file.string()) + " })";
    std::string fetch_off = whole ? "const real = window.fetch; window.fetch = () => Promise.reject(new TypeError('whole'));" : "";
    std::string fetch_on = whole ? "window.fetch = real;" : "";
    spin_for(200);
    std::string got = page_eval(std::string(kPageStall) + fetch_off +
                                "let value, called, answered;"
                                "const now = () => performance.timeOrigin + performance.now();"
                                "const stall = await window.__stall(async () => {"
                                "  called = now(); value = await " + call + "; answered = now(); });" +
                                fetch_on +
                                "await new Promise((r) => setTimeout(r, Math.max(0, called + " + std::to_string(kOpenSpanMs) + " - now())));"
                                "const text = '{\"ok\":true,\"value\":' + JSON.stringify(value) + '}';"
                                "const alone = await window.__stall(async () => { JSON.parse(text); });"
                                "const n = Array.isArray(value) ? value.length : value.cues.length;"
                                "return [n, stall, alone, called, answered];");
    std::size_t n = 0;
    double stall = 0, alone = 0, called = 0, answered = 0;
    if (std::sscanf(got.c_str(), "[%zu,%lf,%lf,%lf,%lf]", &n, &stall, &alone, &called, &answered) != 5 || n != cues)
        fail(cmd + ": " + got.substr(0, 200));
    spin_for(20);
    Hold h = longest_hold(page_to_monotonic(called), page_to_monotonic(std::max(answered, called + kOpenSpanMs)));
    std::printf("open %s %s %zu %.3f %.3f %.3f %.3f\n", cmd.c_str(), whole ? "whole" : "beside", cues, h.ms, h.cpu_ms,
                stall, alone);
    std::fflush(stdout);
}

void run_open(const fs::path& work, std::size_t big, int rounds) {
    watch_live_page();
    for (int r = 0; r < rounds; ++r) {
        auto order = sizes_of_round(r, big);
        for (bool whole : {false, true})
            for (const char* cmd : {"load_project", "import_subtitle"})
                for (std::size_t cues : order) open_once(work, cmd, cues, whole);
    }
    finish(0);
}

// --- The page around an autosave -------------------------------------------------------------------

// The page's longest stall around each autosave of the open project, as a user gets one: a cue's text
// is changed in its field, and from one second after that change (past its own drawing) to half a
// second after the recovery file was written, the longest gap between the ticks of a 5 ms interval of
// the page.
void run_pause(int edits) {
    if (!page_until("document.querySelector('.ws-right .cue[data-id=\"1\"] textarea')")) fail("the workshop did not open");
    page_eval("window.__ticks = []; setInterval(() => window.__ticks.push(performance.now()), 5); return 0;");
    fs::path recovery = vk::data_dir() / "recovery" / "autosave.velkora.json";
    spin_for(1000);
    for (int k = 0; k < edits; ++k) {
        std::error_code ec;
        auto before = fs::last_write_time(recovery, ec);
        bool existed = !ec;
        std::string edited = page_eval(
            "const f = document.querySelector('.ws-right .cue[data-id=\"1\"] textarea');"
            "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(f, f.value + '" +
            std::to_string(k % 10) + "');"
            "f.dispatchEvent(new Event('input', { bubbles: true }));"
            "return performance.now();");
        double at = std::atof(edited.c_str());
        if (at <= 0) fail("pause: " + edited);
        if (!spin_until([&] {
                std::error_code e;
                auto now = fs::last_write_time(recovery, e);
                if (e || (existed && now == before)) {
                    spin_for(20);
                    return false;
                }
                return true;
            }, 60))
            fail("pause: no autosave after edit " + std::to_string(k + 1));
        spin_for(500);
        std::string got = page_eval("const from = " + std::to_string(at + 1000) + ";"
                                    "const t = window.__ticks; let longest = 0;"
                                    "for (let i = 1; i < t.length; i++) if (t[i] >= from) longest = Math.max(longest, t[i] - t[i - 1]);"
                                    "window.__ticks = [t[t.length - 1]];"
                                    "return longest;");
        std::printf("pause %.3f\n", std::atof(got.c_str()));
        std::fflush(stdout);
    }
    finish(0);
}

// --- Entering the translation page and the workshop ---------------------------------------------

// Clicks a sidebar entry and answers the milliseconds from the click to the first frame after the
// page showed what `ready` finds (its first row, or the settings page's heading).
std::string timed_visit(const std::string& label, const std::string& ready) {
    return "return await new Promise((done) => {"
           "  const entry = [...document.querySelectorAll('.sidebar nav button')].find((b) => b.textContent.includes(" +
           vk::json_quote(label) + "));"
           "  const t0 = performance.now();"
           "  entry.click();"
           "  const check = () => {"
           "    if (document.querySelector(" + vk::json_quote(ready) + ")) requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));"
           "    else setTimeout(check, 5);"
           "  };"
           "  check();"
           "});";
}

const std::string kTranslationVisit = timed_visit("3. 번역", ".translate-page .cues .cue:not(.head)");
const std::string kWorkshopVisit = timed_visit("4. 자막 작업실", ".ws-right .cue[data-id]");
const std::string kSettingsVisit = timed_visit("설정", ".page h1");

double visit(const std::string& script) {
    std::string got = page_eval(script);
    double ms = std::atof(got.c_str());
    if (ms <= 0) fail("pages: " + got);
    return ms;
}

// The project given at start is open in the workshop. The first visit of the translation page with
// the window thread's longest hold while it shows, then `visits` rounds of settings → translation →
// settings → workshop.
void run_pages(int visits) {
    if (!page_until("document.querySelector('.ws-right .cue[data-id]')")) fail("the workshop did not open");
    visit(kSettingsVisit);
    spin_for(300);
    start_watching();
    gint64 from = g_get_monotonic_time();
    double first = visit(kTranslationVisit);
    gint64 to = g_get_monotonic_time();
    spin_for(20);
    Hold h = longest_hold(from, to);
    std::printf("first %.3f %.3f %.3f\n", first, h.ms, h.cpu_ms);
    for (int k = 0; k < visits; ++k)
        for (const auto* page : {&kTranslationVisit, &kWorkshopVisit}) {
            visit(kSettingsVisit);
            spin_for(100);
            std::printf("enter %s %.3f\n", page == &kTranslationVisit ? "translation" : "workshop", visit(*page));
        }
    std::fflush(stdout);
    finish(0);
}

// The window process: the program's own start-up (its installation in a folder of the run's work
// folder), with the hook that runs one scenario.
int window_child(char* self, const fs::path& work, const std::string& scenario, std::size_t cues, int count,
                 const std::string& project) {
    fs::path root = work / ("install-" + std::to_string(::getpid()));
    fs::create_directories(root);
    vk::set_exe_dir_override(root);
    std::vector<char*> args = {self};
    std::string project_arg = project;
    if (!project_arg.empty()) args.push_back(project_arg.data());
    args.push_back(nullptr);
    return vk::run_app(static_cast<int>(args.size()) - 1, args.data(), [&](vk::shell::ShellOptions& options) {
        options.on_created = [scenario, cues, count, work](GtkWidget* window, WebKitWebView* view) {
            g_window = window;
            g_view = view;
            auto* run = new std::function<void()>([=] {
                if (scenario == "autosave") run_autosave(cues, count);
                else if (scenario == "open") run_open(work, cues, count);
                else if (scenario == "pause") run_pause(count);
                else if (scenario == "pages") run_pages(count);
            });
            g_idle_add([](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            }, run);
        };
    });
}

// --- The parent: children, rounds and figures ------------------------------------------------

struct ChildRun {
    bool ok = false;
    std::string out;
    double spawned_epoch_ms = 0;
};

// Runs a program with `env` added to this process's environment; its standard output is collected.
ChildRun run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    ChildRun r;
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    int pipefd[2];
    if (::pipe(pipefd) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    r.spawned_epoch_ms = static_cast<double>(g_get_real_time()) / 1000.0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        return r;
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string range_text(const std::vector<double>& v) {
    if (v.empty()) return "-";
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f-%.2f", *lo, *hi);
    return buf;
}

double load_average() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

std::vector<std::string> lines_starting(const std::string& out, const std::string& word) {
    std::vector<std::string> found;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(word + " ", 0) == 0) found.push_back(line.substr(word.size() + 1));
    return found;
}

// The run's work folder: the children's installations and the projects they open.
const fs::path& work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vk-window-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The windows the rows compare, each a separate process with the probe loaded: the shipped program in
// an installation of its own (started as a user starts it, the data folder beside it kept from one
// start to the next) and the bare window.
struct Windows {
    std::string program, bare, probe;
    bool processor_drawing = !vk::platform::has_graphics_device();

    static Windows find(const std::string& self) {
        Windows w;
        fs::path here = fs::path(self).parent_path();
        w.bare = (here / "window_bench_bare").string();
        w.probe = WINDOW_BENCH_PROBE;
        fs::path root = work_dir() / "installation";
        fs::create_directories(root);
        w.program = (root / "velkora").string();
        fs::copy_file(VELKORA_PROGRAM, w.program, fs::copy_options::overwrite_existing);
        return w;
    }
    ChildRun run_program(std::vector<std::string> env, const std::vector<std::string>& args = {}) const {
        env.push_back("LD_PRELOAD=" + probe);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(argv, env);
    }
    ChildRun run_bare(std::vector<std::string> env, const std::vector<std::string>& args) const {
        env.push_back("LD_PRELOAD=" + probe);
        std::vector<std::string> argv = {bare};
        if (processor_drawing) argv.push_back("--processor-drawing");
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(argv, env);
    }
};

// The live page: the shell without the inert attribute of the page's first-screen copy.
constexpr const char* kLivePage = ".shell:not([inert]) .sidebar nav";

bool scenario_start(const Windows& w, int rounds) {
    struct Start {
        double view = 0, navigation = 0, paint = 0, paint_drawn = 0, live = 0, live_drawn = 0;
    };
    auto start_of = [](const ChildRun& c, Start& s) {
        auto view = lines_starting(c.out, "view"), paint = lines_starting(c.out, "paint"), live = lines_starting(c.out, "live");
        if (!c.ok || view.empty() || paint.empty() || live.empty() ||
            std::sscanf(paint[0].c_str(), "%lf %lf %lf", &s.navigation, &s.paint, &s.paint_drawn) != 3 ||
            std::sscanf(live[0].c_str(), "%lf %lf", &s.live, &s.live_drawn) != 2)
            return false;
        s.view = std::atof(view[0].c_str());
        for (double* t : {&s.view, &s.navigation, &s.paint, &s.paint_drawn, &s.live, &s.live_drawn}) *t -= c.spawned_epoch_ms;
        return true;
    };
    std::vector<Start> sides[2];
    std::vector<double> paint_ratio, drawn_ratio, live_ratio, live_drawn_ratio;
    // One start of each first, not counted: the installation's data folder is made and the files are read
    // into the page cache.
    for (int r = -1; r < rounds; ++r) {
        Start got[2];
        for (int k = 0; k < 2; ++k) {
            bool is_app = (k + r + 2) % 2 == 0;
            ChildRun c = is_app ? w.run_program({"VK_PROBE=start", std::string("VK_PROBE_LIVE=") + kLivePage})
                                : w.run_bare({"VK_PROBE=start"}, {"start"});
            if (!start_of(c, got[is_app])) {
                std::printf("start: a %s window did not report its first paint\n", is_app ? "program" : "bare");
                return false;
            }
        }
        if (r < 0) continue;
        for (int k = 0; k < 2; ++k) sides[k].push_back(got[k]);
        paint_ratio.push_back(got[1].paint / got[0].paint);
        drawn_ratio.push_back(got[1].paint_drawn / got[0].paint_drawn);
        live_ratio.push_back(got[1].live / got[0].paint);
        live_drawn_ratio.push_back(got[1].live_drawn / got[0].paint_drawn);
    }
    auto med = [&](int k, double Start::*field) {
        std::vector<double> v;
        for (const auto& s : sides[k]) v.push_back(s.*field);
        return median(v);
    };
    std::printf("\nStart, from the process's start, %d rounds interleaved (load average %.1f)\n", rounds, load_average());
    std::printf("  %-40s %9s %11s %13s %9s %9s %9s\n", "", "view", "navigation", "first paint", "drawn", "live", "drawn");
    for (int k = 0; k < 2; ++k)
        std::printf("  %-40s %7.1f ms %8.1f ms %10.1f ms %6.1f ms %6.1f ms %6.1f ms\n",
                    k ? "the shipped program" : "bare WebKitGTK window, static page", med(k, &Start::view),
                    med(k, &Start::navigation), med(k, &Start::paint), med(k, &Start::paint_drawn), med(k, &Start::live),
                    med(k, &Start::live_drawn));
    std::printf("  first contentful paint against the bare window's  %6.2fx (%s), drawn %.2fx (%s)\n", median(paint_ratio),
                range_text(paint_ratio).c_str(), median(drawn_ratio), range_text(drawn_ratio).c_str());
    std::printf("  the live page against the bare window's first paint %5.2fx (%s), drawn %.2fx (%s)\n", median(live_ratio),
                range_text(live_ratio).c_str(), median(live_drawn_ratio), range_text(live_drawn_ratio).c_str());
    return true;
}

bool scenario_autosave(const std::string& self, std::size_t big, int rounds) {
    ChildRun c = run_child({self, "--child", "autosave", work_dir().string(), std::to_string(big), std::to_string(rounds)});
    std::map<std::pair<std::string, std::size_t>, std::vector<double>> gap, busy;
    for (const auto& line : lines_starting(c.out, "autosave")) {
        char way[16] = {};
        std::size_t n = 0;
        double ms = 0, cpu_ms = 0;
        if (std::sscanf(line.c_str(), "%15s %zu %lf %lf", way, &n, &ms, &cpu_ms) == 4) {
            gap[{way, n}].push_back(ms);
            busy[{way, n}].push_back(cpu_ms);
        }
    }
    auto r_count = static_cast<std::size_t>(rounds);
    if (!c.ok || gap[{"beside", 50}].size() != r_count || gap[{"beside", big}].size() != r_count) {
        std::printf("autosave: the window did not finish\n");
        return false;
    }
    std::printf("\nAutosave, how long the window thread is held while the call runs, %d rounds interleaved (load average "
                "%.1f):\nthe longest gap between its 1 ms ticks, and the most processor time it spent within one gap\n",
                rounds, load_average());
    for (const char* way : {"beside", "whole"}) {
        std::vector<double> gap_ratio, busy_ratio;
        for (std::size_t r = 0; r < r_count; ++r) {
            gap_ratio.push_back(gap[{way, big}][r] / gap[{way, 50}][r]);
            busy_ratio.push_back(busy[{way, big}][r] / std::max(0.05, busy[{way, 50}][r]));
        }
        std::printf("  %s\n", std::string(way) == "beside" ? "large arguments beside the message (the program's way)"
                                                          : "arguments through the window in the message (for comparison)");
        for (std::size_t n : {std::size_t{50}, big})
            std::printf("    %6zu cues   longest gap %7.1f ms   busiest %6.1f ms\n", n, median(gap[{way, n}]),
                        median(busy[{way, n}]));
        std::printf("    ratio          longest gap %6.2fx (%s)   busiest %5.2fx (%s)\n", median(gap_ratio),
                    range_text(gap_ratio).c_str(), median(busy_ratio), range_text(busy_ratio).c_str());
    }
    return true;
}

fs::path project_file(std::size_t cues) {
    fs::path path = work_dir() / ("p" + std::to_string(cues) + ".velkora.json");
    if (fs::exists(path)) return path;
    vk::Project p;
    p.name = "벤치마크 " + std::to_string(cues);
    p.created_at_ms = 1700000000000;
    p.updated_at_ms = 1700000000000;
    p.source_language = "ja";
    for (std::size_t i = 0; i < cues; ++i) {
        auto k = static_cast<std::int64_t>(i);
        p.cues.push_back(vk::Cue{static_cast<std::uint32_t>(i + 1), k * 2000, k * 2000 + 1500,
                                 "字幕の行 " + std::to_string(i + 1) + " です", std::nullopt, std::nullopt});
    }
    if (!vk::write_project(path, p)) return {};
    return path;
}

// The workshop of the shipped program with a project of `cues` cues, ready once its rows show.
std::vector<std::string> workshop_env(std::size_t cues) {
    return {"VK_PROBE_READY=document.querySelector('.ws-right .cue[data-id]')", "VK_PROBE_CUES=" + std::to_string(cues)};
}

bool scenario_typing(const Windows& w, std::size_t big, int rounds, int keys) {
    std::vector<std::size_t> sizes = {50, std::max<std::size_t>(50, big / 4), std::max<std::size_t>(50, big)};
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // 0 stands for the bare page's text area.
    std::vector<std::size_t> sides = sizes;
    sides.insert(sides.begin(), 0);
    std::map<std::size_t, std::vector<double>> from_x, from_handler;
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            std::size_t cues = sides[(i + static_cast<std::size_t>(r)) % sides.size()];
            std::vector<std::string> env = {"VK_PROBE=typing", "VK_PROBE_KEYS=" + std::to_string(keys)};
            ChildRun c;
            if (cues == 0) {
                c = w.run_bare(env, {"textarea"});
            } else {
                std::size_t middle = (cues + 1) / 2;
                for (auto& e : workshop_env(cues)) env.push_back(e);
                // The search centres the list on the middle cue, whose text field then takes the caret.
                env.push_back(
                    "VK_PROBE_PREPARE=const input = document.querySelector('input[placeholder=\"찾기\"]');"
                    "if (!input) return 'no search field';"
                    "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '字幕の行 " +
                    std::to_string(middle) + " です');"
                    "input.dispatchEvent(new Event('input', { bubbles: true }));"
                    "await new Promise((r) => setTimeout(r, 100));"
                    "const next = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '다음 찾기');"
                    "if (!next) return 'no find button';"
                    "next.click();"
                    "const field = '.ws-right .cue[data-id=\"" + std::to_string(middle) + "\"] textarea';"
                    "while (!document.querySelector(field)) await new Promise((r) => setTimeout(r, 50));"
                    "return 'ok';");
                env.push_back("VK_PROBE_FIELD=.ws-right .cue[data-id=\"" + std::to_string(middle) + "\"] textarea");
                c = w.run_program(env, {project_file(cues).string()});
            }
            auto got = lines_starting(c.out, "key");
            if (!c.ok || got.empty()) {
                std::printf("typing: the %s window did not finish\n", cues ? "program's" : "bare");
                return false;
            }
            for (const auto& line : got) {
                double x = 0, h = 0;
                if (std::sscanf(line.c_str(), "%lf %lf", &x, &h) != 2) continue;
                from_x[cues].push_back(x);
                from_handler[cues].push_back(h);
            }
        }
    }
    std::printf("\nTyping one character to the next frame drawn, %d rounds of %d keys, sides interleaved (load average "
                "%.1f)\n",
                rounds, keys, load_average());
    double bare_x = median(from_x[0]), bare_h = median(from_handler[0]), base_x = median(from_x[50]);
    std::printf("  %-34s from the key event %7.1f ms            from the handler %7.1f ms\n", "bare page, plain text area",
                bare_x, bare_h);
    for (std::size_t cues : sizes) {
        char name[64];
        std::snprintf(name, sizeof name, "the program, %zu cues", cues);
        std::printf("  %-34s from the key event %7.1f ms (%.2fx; %.2fx of 50 cues)   from the handler %7.1f ms (%.2fx)\n",
                    name, median(from_x[cues]), median(from_x[cues]) / bare_x, median(from_x[cues]) / base_x,
                    median(from_handler[cues]), median(from_handler[cues]) / bare_h);
    }
    return true;
}

bool scenario_scroll(const Windows& w, std::size_t big, int rounds, int clicks) {
    std::vector<std::size_t> sizes = {std::max<std::size_t>(50, big / 4), std::max<std::size_t>(50, big)};
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // Per size, the program's frame intervals [1] and the bare list's [0].
    std::map<std::size_t, std::vector<double>> frames[2], scrolled[2], ratios;
    for (int r = 0; r < rounds; ++r)
        for (std::size_t cues : sizes) {
            double medians[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                bool is_app = (k + r) % 2 == 0;
                std::vector<std::string> env = {"VK_PROBE=scroll", "VK_PROBE_CLICKS=" + std::to_string(clicks)};
                ChildRun c;
                if (is_app) {
                    for (auto& e : workshop_env(cues)) env.push_back(e);
                    env.push_back("VK_PROBE_PANE=.ws-right");
                    c = w.run_program(env, {project_file(cues).string()});
                } else {
                    c = w.run_bare(env, {"rows", std::to_string(cues)});
                }
                auto got = lines_starting(c.out, "frame"), moved = lines_starting(c.out, "scrolled");
                if (!c.ok || got.empty() || moved.empty() || std::atof(moved[0].c_str()) <= 0) {
                    std::printf("scroll: the %s window did not scroll\n", is_app ? "program's" : "bare");
                    return false;
                }
                std::vector<double> these;
                for (const auto& line : got) these.push_back(std::atof(line.c_str()));
                frames[is_app][cues].insert(frames[is_app][cues].end(), these.begin(), these.end());
                scrolled[is_app][cues].push_back(std::atof(moved[0].c_str()));
                medians[is_app] = median(these);
            }
            ratios[cues].push_back(medians[1] / medians[0]);
        }
    std::printf("\nScrolling with the mouse wheel, the interval between frames drawn, %d rounds of %d notches, sides "
                "interleaved (load average %.1f)\n",
                rounds, clicks, load_average());
    for (std::size_t cues : sizes) {
        double app = median(frames[1][cues]), bare = median(frames[0][cues]);
        std::printf("  %6zu rows   the program's cue list %6.1f ms (%4.1f frames/s, %.0f px)   bare list %6.1f ms (%4.1f "
                    "frames/s, %.0f px)   ratio %.2fx (%s)\n",
                    cues, app, 1000.0 / app, median(scrolled[1][cues]), bare, 1000.0 / bare, median(scrolled[0][cues]),
                    median(ratios[cues]), range_text(ratios[cues]).c_str());
    }
    return true;
}


bool scenario_open(const std::string& self, std::size_t big, int rounds) {
    for (std::size_t n : {std::size_t{50}, big})
        if (!write_answer_files(work_dir(), n)) {
            std::printf("open: the files could not be written\n");
            return false;
        }
    ChildRun c = run_child({self, "--child", "open", work_dir().string(), std::to_string(big), std::to_string(rounds)});
    struct Row {
        std::vector<double> gap, cpu, stall, alone;
    };
    std::map<std::tuple<std::string, std::string, std::size_t>, Row> rows;
    for (const auto& line : lines_starting(c.out, "open")) {
        char cmd[32] = {}, way[16] = {};
        std::size_t n = 0;
        double gap = 0, cpu = 0, stall = 0, alone = 0;
        if (std::sscanf(line.c_str(), "%31s %15s %zu %lf %lf %lf %lf", cmd, way, &n, &gap, &cpu, &stall, &alone) != 7) continue;
        Row& row = rows[{cmd, way, n}];
        row.gap.push_back(gap);
        row.cpu.push_back(cpu);
        row.stall.push_back(stall);
        row.alone.push_back(alone);
    }
    auto r_count = static_cast<std::size_t>(rounds);
    for (const char* cmd : {"load_project", "import_subtitle"})
        for (const char* way : {"beside", "whole"})
            for (std::size_t n : {std::size_t{50}, big})
                if (rows[{cmd, way, n}].gap.size() != r_count) {
                    std::printf("open: the window did not finish\n");
                    return false;
                }
    std::printf("\nOpening a project and importing a subtitle file, %d rounds interleaved (load average %.1f):\nthe window "
                "thread's longest gap in the %.0f s from the call, the answer in the page included (and its own "
                "processor time in it), against %zu cues;\nthe page's longest stall while it takes the answer, against parsing the answer's "
                "JSON text alone\n",
                rounds, load_average(), kOpenSpanMs / 1000, std::size_t{50});
    for (const char* way : {"beside", "whole"}) {
        std::printf("  %s\n", std::string(way) == "beside" ? "large answers fetched beside the window (the program's way)"
                                                          : "answers through the window (for comparison)");
        for (const char* cmd : {"load_project", "import_subtitle"}) {
            const Row &small = rows[{cmd, way, 50}], &large = rows[{cmd, way, big}];
            std::vector<double> gap_ratio, stall_ratio;
            for (std::size_t r = 0; r < r_count; ++r) {
                gap_ratio.push_back(large.gap[r] / small.gap[r]);
                stall_ratio.push_back(large.stall[r] / large.alone[r]);
            }
            std::printf("    %-16s %6zu cues: window gap %6.1f ms (own %5.1f ms); page stall %6.1f ms\n", cmd,
                        std::size_t{50}, median(small.gap), median(small.cpu), median(small.stall));
            std::printf("    %-16s %6zu cues: window gap %6.1f ms (own %5.1f ms); page stall %6.1f ms, parse alone %6.1f ms\n",
                        cmd, big, median(large.gap), median(large.cpu), median(large.stall), median(large.alone));
            std::printf("    %-16s ratios: window gap %.2fx (%s) of %zu cues; page stall %.2fx (%s) of the parse alone\n", cmd,
                        median(gap_ratio), range_text(gap_ratio).c_str(), std::size_t{50}, median(stall_ratio),
                        range_text(stall_ratio).c_str());
        }
    }
    return true;
}

bool scenario_pause(const std::string& self, std::size_t big, int rounds, int edits) {
    std::map<std::size_t, std::vector<double>> stalls;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        std::map<std::size_t, double> round;
        for (std::size_t cues : sizes_of_round(r, big)) {
            if (!fs::exists(answer_project(work_dir(), cues)) && !write_answer_files(work_dir(), cues)) return false;
            ChildRun c = run_child({self, "--child", "pause", work_dir().string(), std::to_string(edits),
                                    answer_project(work_dir(), cues).string()});
            auto got = lines_starting(c.out, "pause");
            if (!c.ok || got.size() != static_cast<std::size_t>(edits)) {
                std::printf("pause: the window of %zu cues did not finish\n", cues);
                return false;
            }
            std::vector<double> these;
            for (const auto& line : got) these.push_back(std::atof(line.c_str()));
            stalls[cues].insert(stalls[cues].end(), these.begin(), these.end());
            round[cues] = median(these);
        }
        ratios.push_back(round[big] / round[50]);
    }
    std::printf("\nThe page around an autosave (a cue's text changed, the page's longest stall from a second later to "
                "half a second after the recovery file was written), %d rounds of %d autosaves (load average %.1f)\n",
                rounds, edits, load_average());
    for (std::size_t cues : {std::size_t{50}, big})
        std::printf("  %6zu cues   longest stall %6.1f ms (%s)\n", cues, median(stalls[cues]), range_text(stalls[cues]).c_str());
    std::printf("  ratio          %6.2fx (%s)\n", median(ratios), range_text(ratios).c_str());
    return true;
}

bool scenario_pages(const std::string& self, const std::vector<std::size_t>& sizes, int rounds, int visits) {
    std::map<std::size_t, std::vector<double>> first_ms, first_hold, first_cpu, ratios, tr, ws;
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::size_t cues = sizes[(i + static_cast<std::size_t>(r)) % sizes.size()];
            if (!fs::exists(answer_project(work_dir(), cues)) && !write_answer_files(work_dir(), cues)) return false;
            ChildRun c = run_child({self, "--child", "pages", work_dir().string(), std::to_string(visits),
                                    answer_project(work_dir(), cues).string()});
            auto first = lines_starting(c.out, "first");
            auto entered = lines_starting(c.out, "enter");
            double ms = 0, hold = 0, cpu = 0;
            if (!c.ok || first.size() != 1 || std::sscanf(first[0].c_str(), "%lf %lf %lf", &ms, &hold, &cpu) != 3 ||
                entered.size() != 2 * static_cast<std::size_t>(visits)) {
                std::printf("pages: the window of %zu cues did not finish\n", cues);
                return false;
            }
            first_ms[cues].push_back(ms);
            first_hold[cues].push_back(hold);
            first_cpu[cues].push_back(cpu);
            for (std::size_t k = 0; k + 1 < entered.size(); k += 2) {
                double t = std::atof(entered[k].c_str() + std::strlen("translation ")),
                       w = std::atof(entered[k + 1].c_str() + std::strlen("workshop "));
                tr[cues].push_back(t);
                ws[cues].push_back(w);
                ratios[cues].push_back(t / w);
            }
        }
    std::printf("\nEntering the translation page against the workshop (click to the first frame with its rows), %d "
                "windows of each size with %d visits of each page interleaved (load average %.1f)\n",
                rounds, visits, load_average());
    for (std::size_t cues : sizes)
        std::printf("  %6zu cues   translation %7.1f ms (%s)   workshop %7.1f ms (%s)   ratio %.2fx (%s)\n", cues,
                    median(tr[cues]), range_text(tr[cues]).c_str(), median(ws[cues]), range_text(ws[cues]).c_str(),
                    median(ratios[cues]), range_text(ratios[cues]).c_str());
    std::printf("The translation page's first visit: shown after, and the window thread's longest hold (its own "
                "processor time in it)\n");
    for (std::size_t cues : sizes)
        std::printf("  %6zu cues   shown %7.1f ms   hold %6.1f ms (own %5.1f ms; %s)\n", cues, median(first_ms[cues]),
                    median(first_hold[cues]), median(first_cpu[cues]), range_text(first_cpu[cues]).c_str());
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        std::string scenario = argv[2];
        fs::path work = argv[3];
        if (scenario == "autosave" && argc == 6)
            return window_child(argv[0], work, scenario, std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]), "");
        if (scenario == "open" && argc == 6)
            return window_child(argv[0], work, scenario, std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]), "");
        if (scenario == "pages" && argc == 6)
            return window_child(argv[0], work, scenario, 0, std::atoi(argv[4]), argv[5]);
        if (scenario == "pause" && argc == 6)
            return window_child(argv[0], work, scenario, 0, std::atoi(argv[4]), argv[5]);
        return 2;
    }
    std::size_t big = kFullCues;
    int rounds = 0;
    std::vector<std::string> scenarios;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) big = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else scenarios.push_back(a);
    }
    bool small = big < kFullCues;
    if (rounds <= 0) rounds = small ? 1 : 7;
    if (scenarios.empty()) scenarios = {"start", "autosave", "typing", "scroll", "open", "pause", "pages"};
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::optional<Windows> windows;
    auto shipped = [&]() -> const Windows& {
        if (!windows) windows = Windows::find(self);
        return *windows;
    };
    bool ok = true;
    for (const auto& s : scenarios) {
        if (s == "start") ok = scenario_start(shipped(), small ? rounds : 2 * rounds + 1) && ok;
        else if (s == "autosave") ok = scenario_autosave(self, big, small ? rounds : 2 * rounds + 1) && ok;
        else if (s == "typing") ok = scenario_typing(shipped(), big, rounds, small ? 3 : 15) && ok;
        else if (s == "scroll") ok = scenario_scroll(shipped(), big, rounds, small ? 30 : 100) && ok;
        else if (s == "open") ok = scenario_open(self, small ? std::max(big, kSmallOpenCues) : kOpenCues, rounds) && ok;
        else if (s == "pause") ok = scenario_pause(self, big, rounds, small ? 2 : 5) && ok;
        else if (s == "pages")
            ok = scenario_pages(self, small ? std::vector<std::size_t>{50, big} : std::vector<std::size_t>{50, 1000, 10000, 100000},
                                small ? rounds : 3, small ? 1 : 5) && ok;
        else {
            std::fprintf(stderr, "unknown scenario %s\n", s.c_str());
            return 2;
        }
    }
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return ok ? 0 : 1;
}
