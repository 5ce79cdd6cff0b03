// Subtitle files: writing and reading 100,000 cues of Japanese text per format, the import and
// export work of the two commands, and the system's FFmpeg converting the same SRT file to ASS.
// After the timings, the peak memory of one import, one export and one FFmpeg run is printed, each
// measured in a fresh process; then SRT to ASS as whole processes against FFmpeg, interleaved: file to
// file, and as the page does it (import_subtitle through the dispatcher, its answer handed back as the
// JSON text of export_subtitle's arguments).
//   subtitle_bench [--size CUES]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/commands.h"
#include "lib/dispatcher.h"
#include "lib/json.h"
#include "lib/file_io.h"
#include "platform/system.h"
#include "subtitle/commands.h"
#include "subtitle/cue.h"
#include "subtitle/parser.h"
#include "subtitle/writer.h"
#include "bench_size.h"

namespace fs = std::filesystem;
using namespace vk;

namespace {

constexpr std::size_t kFullCues = 100000;
int cue_count() { return static_cast<int>(vk::bench::size_or(kFullCues)); }
const char* kFormats[] = {"srt", "vtt", "ass"};

std::vector<Cue> make_cues() {
    static const char* lines[] = {
        "今日はいい天気ですね、散歩に行きましょう。",
        "この字幕は音声認識で作られました",
        "えっ、本当に？信じられない！",
        "東京駅まではどのくらいかかりますか",
    };
    const int kCues = cue_count();
    std::vector<Cue> cues(static_cast<std::size_t>(kCues));
    for (int i = 0; i < kCues; ++i) {
        Cue& c = cues[static_cast<std::size_t>(i)];
        c.id = static_cast<std::uint32_t>(i + 1);
        c.start_ms = static_cast<std::int64_t>(i) * 2500;
        c.end_ms = c.start_ms + 2000 + (i % 7) * 10;
        c.text = lines[i % 4];
        if (i % 3 == 0) {
            c.text += "\n";
            c.text += lines[(i + 1) % 4];
        }
    }
    return cues;
}

const std::vector<Cue>& cues() {
    static const std::vector<Cue> c = make_cues();
    return c;
}

fs::path g_dir_override;

fs::path work_dir() {
    if (!g_dir_override.empty()) return g_dir_override;
    static const fs::path d = [] {
        fs::path p = fs::temp_directory_path() / ("vk-subtitle-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        for (const char* f : kFormats) {
            std::ofstream out(p / (std::string("cues.") + f), std::ios::binary);
            out << *write_subtitles(cues(), "source", f);
        }
        return p;
    }();
    return d;
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_Write(benchmark::State& state, const char* format) {
    const auto& list = cues();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = write_subtitles(list, "source", format);
        if (!text) {
            state.SkipWithError(text.error().c_str());
            break;
        }
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Parse(benchmark::State& state, const char* format) {
    std::string text = file_text(work_dir() / (std::string("cues.") + format));
    for (auto _ : state) {
        auto parsed = parse_subtitles(text, format);
        if (!parsed || parsed->size() != static_cast<std::size_t>(cue_count())) state.SkipWithError("wrong cue count");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The work of import_subtitle: read, decode, parse and the JSON answer.
void BM_Import(benchmark::State& state, const char* format) {
    std::string path = (work_dir() / (std::string("cues.") + format)).string();
    for (auto _ : state) {
        auto parsed = import_subtitle_file(path);
        if (!parsed) {
            state.SkipWithError(parsed.error().c_str());
            break;
        }
        std::string json = cues_to_json(*parsed);
        benchmark::DoNotOptimize(json);
    }
}

// The work of export_subtitle: write the text and save it with the atomic writer (fsync included).
void BM_Export(benchmark::State& state, const char* format) {
    std::string path = (work_dir() / (std::string("export.") + format)).string();
    for (auto _ : state) {
        auto st = export_subtitle_file(path, cues(), "source");
        if (!st) state.SkipWithError(st.error().c_str());
    }
}

// The same work as FFmpeg's conversion below: read the SRT file, write the ASS file.
void BM_ConvertSrtToAss(benchmark::State& state) {
    std::string in = (work_dir() / "cues.srt").string();
    fs::path out = work_dir() / "converted.ass";
    for (auto _ : state) {
        auto parsed = import_subtitle_file(in);
        auto text = parsed ? write_subtitles(*parsed, "source", "ass") : Result<std::string>(err(parsed.error()));
        if (!text || !(std::ofstream(out, std::ios::binary | std::ios::trunc) << *text)) {
            state.SkipWithError(text ? "the converted file could not be written" : text.error().c_str());
            break;
        }
    }
}

struct ChildRun {
    bool ok = false;
    long max_rss_kb = 0;
    std::string out;
};

// Runs a program to its end, capturing standard output; the peak resident size from wait4.
ChildRun run_child(const std::vector<std::string>& argv) {
    ChildRun r;
    int pipefd[2];
    if (::pipe(pipefd) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 2);
        ::close(pipefd[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.max_rss_kb = ru.ru_maxrss;
    return r;
}

void BM_FfmpegSrtToAss(benchmark::State& state) {
    std::string in = (work_dir() / "cues.srt").string();
    std::string out = (work_dir() / "ffmpeg.ass").string();
    for (auto _ : state) {
        auto r = run_child({"/usr/bin/ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", in, out});
        if (!r.ok) state.SkipWithError("ffmpeg failed");
    }
}

long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// In a fresh process: prepares the input, resets the peak, runs the operation, prints the growth.
int measure(const std::string& op, const char* format) {
    std::string path = (work_dir() / (std::string(op == "export" ? "export." : "cues.") + format)).string();
    std::string text;
    if (op == "export" || op == "write") (void)cues();
    if (op == "parse") text = file_text(path);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
    long base = status_kb("VmRSS:");
    bool ok = false;
    if (op == "import") {  // file to the command's JSON answer
        auto parsed = import_subtitle_file(path);
        if ((ok = parsed.ok())) {
            std::string json = cues_to_json(*parsed);
            benchmark::DoNotOptimize(json);
        }
    } else if (op == "parse") {  // text in memory to cues
        auto parsed = parse_subtitles(text, format);
        ok = parsed.ok();
        benchmark::DoNotOptimize(parsed);
    } else if (op == "write") {  // cues to text
        auto written = write_subtitles(cues(), "source", format);
        ok = written.ok();
        benchmark::DoNotOptimize(written);
    } else {  // cues to the saved file
        ok = export_subtitle_file(path, cues(), "source").ok();
    }
    if (!ok) return 1;  // a failed step has no peak worth printing
    std::printf("%ld %ld\n", base, status_kb("VmHWM:"));
    return 0;
}

bool print_memory() {
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::printf("\nPeak resident memory (fresh process each; growth over the resident size before the work)\n");
    bool ok = true;
    for (const char* f : kFormats) {
        double size_mb = static_cast<double>(fs::file_size(work_dir() / (std::string("cues.") + f))) / 1048576.0;
        for (const char* op : {"parse", "write", "import", "export"}) {
            auto r = run_child({self, "--measure", op, f, work_dir().string(), "--size", std::to_string(cue_count())});
            long base = 0, hwm = 0;
            if (!r.ok || std::sscanf(r.out.c_str(), "%ld %ld", &base, &hwm) != 2) {
                std::printf("  %s %s: measurement failed\n", op, f);
                ok = false;
                continue;
            }
            double grow = static_cast<double>(hwm - base) / 1024.0;
            std::printf("  %-6s %s  file %.2f MiB  peak %.2f MiB  growth %.2f MiB = %.2f x file\n", op, f, size_mb,
                        static_cast<double>(hwm) / 1024.0, grow, grow / size_mb);
        }
    }
    auto ff = run_child({"/usr/bin/ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i",
                         (work_dir() / "cues.srt").string(), (work_dir() / "ffmpeg.ass").string()});
    std::printf("  ffmpeg srt->ass: peak %.2f MiB%s\n", static_cast<double>(ff.max_rss_kb) / 1024.0,
                ff.ok ? "" : " (failed)");
    return ok && ff.ok;
}

// In a fresh process: the whole conversion, as the application does it on import and export.
int convert(const std::string& in, const std::string& out) {
    auto parsed = import_subtitle_file(in);
    if (!parsed) return 1;
    return export_subtitle_file(out, *parsed, "source") ? 0 : 1;
}

// Runs one command as the page's bridge hands it over (arguments as JSON text); `take` receives the
// answer as the page would, once.
bool call_text(Dispatcher& d, std::string_view name, std::string args,
               const std::function<void(const CommandResult&)>& take = {}) {
    std::promise<bool> done;
    d.dispatch_command_text(name, std::move(args), "malformed message", [&](const CommandResult& r) {
        if (r.ok() && take) take(r);
        done.set_value(r.ok());
    });
    return done.get_future().get();
}

// In a fresh process: the conversion as the page does it. import_subtitle answers the cues as JSON
// text; the page hands that list back, unchanged, as the `cues` of export_subtitle's arguments.
int page_convert(const std::string& in, const std::string& out, const std::string& dir) {
    set_exe_dir_override(dir);  // the commands' log goes there
    Dispatcher d;
    register_all_commands(d);
    std::string args;
    bool imported = call_text(d, "import_subtitle", "{\"path\":" + json_quote(in) + "}", [&](const CommandResult& cues) {
        std::string head = "{\"path\":" + json_quote(out) + ",\"cues\":", tail = ",\"mode\":\"source\"}";
        // Received as the bridge's local server receives a page's large arguments: into room made once.
        platform::reserve_large(args, head.size() + cues.value().size() + tail.size());
        args.append(head).append(cues.value()).append(tail);
    });
    return imported && call_text(d, "export_subtitle", std::move(args)) ? 0 : 1;
}

double ms_of(const std::function<bool()>& run) {
    auto t = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// SRT to ASS, whole processes of ours against whole FFmpeg processes, interleaved in one run so that
// every side sees the same load: file to file, and as the page does it. Each run's peak resident
// memory comes with it.
bool compare_with_ffmpeg(int rounds) {
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string in = (work_dir() / "cues.srt").string();
    double file_mb = static_cast<double>(fs::file_size(in)) / 1048576.0;
    struct Side {
        const char* name;
        std::vector<std::string> argv;
        std::vector<double> ms, ratios, peak_mb;
    };
    std::vector<Side> sides = {
        {"ours, file to file", {self, "--convert", in, (work_dir() / "ours.ass").string(), work_dir().string()}, {}, {}, {}},
        {"ours, as the page does it",
         {self, "--page-convert", in, (work_dir() / "page.ass").string(), (work_dir() / "install").string()}, {}, {}, {}},
        {"ffmpeg -i x.srt x.ass",
         {"/usr/bin/ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", in, (work_dir() / "ffmpeg.ass").string()}, {}, {}, {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (auto& side : sides) {
            ChildRun r;
            double ms = ms_of([&] { return (r = run_child(side.argv)).ok; });
            if (ms < 0) {
                std::printf("\nSRT to ASS: a run of \"%s\" failed\n", side.name);
                return false;
            }
            side.ms.push_back(ms);
            side.peak_mb.push_back(static_cast<double>(r.max_rss_kb) / 1024.0);
        }
        for (auto& side : sides) side.ratios.push_back(side.ms.back() / sides.back().ms.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\nSRT to ASS of %d cues (%.2f MiB), whole processes, %d interleaved rounds: medians; ratio to FFmpeg as\n"
                "the median of the per-round ratios (range); peak resident memory against the file's size\n",
                cue_count(), file_mb, rounds);
    for (auto& side : sides) {
        auto [lo, hi] = std::minmax_element(side.ratios.begin(), side.ratios.end());
        std::printf("  %-28s %7.0f ms  %.3fx (%.3f-%.3f)  peak %.1f MiB = %.1fx file\n", side.name, median(side.ms),
                    median(side.ratios), *lo, *hi, median(side.peak_mb), median(side.peak_mb) / file_mb);
    }
    return true;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Write, srt, "srt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, vtt, "vtt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, ass, "ass")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, srt, "srt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, vtt, "vtt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, ass, "ass")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, srt, "srt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, vtt, "vtt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, ass, "ass")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, srt, "srt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, vtt, "vtt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, ass, "ass")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertSrtToAss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSrtToAss)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--convert") {
        g_dir_override = argv[4];
        return convert(argv[2], argv[3]);
    }
    if (argc == 5 && std::string(argv[1]) == "--page-convert") return page_convert(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::string(argv[1]) == "--measure") {
        g_dir_override = argv[4];  // the parent's folder, its files already written
        return measure(argv[2], argv[3]);
    }
    bool ok = vk::bench::run_benchmarks(argc, argv, kFullCues);
    ok = print_memory() && ok;
    ok = compare_with_ffmpeg(vk::bench::short_run(kFullCues) ? 2 : 11) && ok;
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return ok ? 0 : 1;
}
