// Saving and loading a project of 20,000 cues: the file functions alone, the command bodies' work,
// and the commands end to end through the dispatcher (argument hand-over, blocking pool, flush).
// Then the commands as the page sends them, interleaved round by round with the same work done by the
// bare JSON library: for a save, parsing the same argument text, writing it indented, and writing,
// flushing and renaming the file; for a load, reading and parsing the file.
//   project_bench [--size CUES]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

#include "app/commands.h"
#include "lib/dispatcher.h"
#include "lib/file_io.h"
#include "project/project_file.h"
#include "project/save_load.h"
#include "bench_size.h"

namespace {

constexpr std::size_t kFullCues = 20000;

struct Install {
    Install() {
        root = std::filesystem::temp_directory_path() / "vk-project-bench";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        vk::set_exe_dir_override(root);
    }
    ~Install() {
        vk::set_exe_dir_override({});
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

vk::Project big_project() {
    vk::Project p;
    p.name = "벤치마크 프로젝트";
    p.created_at_ms = 1700000000000;
    p.updated_at_ms = 1700000360000;
    p.video = vk::VideoInfo{"/media/에피소드 01.mkv", "에피소드 01.mkv", 1234567890, 1440.04, "matroska,webm", 6000000, {}};
    p.video->streams.push_back(vk::StreamInfo{0, "video", "h264", "H.264 / AVC", std::nullopt, std::nullopt, 1920, 1080,
                                              30000.0 / 1001.0, std::nullopt, std::nullopt, std::nullopt, true, false, false});
    p.source_language = "ja";
    p.target_language = "ko";
    for (std::size_t i = 0; i < vk::bench::size_or(kFullCues); ++i) {
        auto k = static_cast<std::int64_t>(i);
        p.cues.push_back(vk::Cue{static_cast<std::uint32_t>(i + 1), k * 2000, k * 2000 + 1800,
                                 "今日はいい天気ですね、散歩に行きましょうか。 " + std::to_string(i),
                                 std::string("오늘은 날씨가 좋네요, 산책하러 갈까요? \"") + std::to_string(i) + "\"",
                                 i % 3 ? std::nullopt : std::optional<std::string>("SPEAKER_00")});
    }
    return p;
}

void BM_WriteProject(benchmark::State& state) {
    Install install;
    auto p = big_project();
    auto path = install.root / "big.velkora.json";
    for (auto _ : state) {
        auto st = vk::write_project(path, p);
        if (!st) state.SkipWithError(st.error().c_str());
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_WriteProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadProject(benchmark::State& state) {
    Install install;
    auto path = install.root / "big.velkora.json";
    (void)vk::write_project(path, big_project());
    for (auto _ : state) {
        auto r = vk::read_project(path);
        if (!r) state.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the two command bodies do once the bridge has handed over the arguments: read the project
// argument and write the file; read the file and form the compact answer.
void BM_SaveProjectWork(benchmark::State& state) {
    Install install;
    auto path = (install.root / "big.velkora.json").string();
    vk::Json args = {{"project", vk::Json::parse(vk::project_to_json(big_project()))}};
    for (auto _ : state) {
        auto p = vk::project_from_value(args, "save_project");
        auto st = vk::save_project_file(path, *p);
        if (!st) state.SkipWithError(st.error().c_str());
    }
}
BENCHMARK(BM_SaveProjectWork)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadProjectWork(benchmark::State& state) {
    Install install;
    auto path = (install.root / "big.velkora.json").string();
    (void)vk::write_project(path, big_project());
    for (auto _ : state) {
        auto p = vk::load_project_file(path);
        if (!p) state.SkipWithError(p.error().c_str());
        auto answer = vk::project_to_json(*p);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_LoadProjectWork)->Unit(benchmark::kMillisecond)->UseRealTime();

// The commands as the page calls them; the argument object is already parsed, as the bridge hands it over.
void BM_SaveProjectCommand(benchmark::State& state) {
    Install install;
    vk::Dispatcher d;
    vk::register_all_commands(d);
    vk::Json args = {{"path", (install.root / "big.velkora.json").string()},
                     {"project", vk::Json::parse(vk::project_to_json(big_project()))}};
    for (auto _ : state) {
        state.PauseTiming();
        vk::Json call_args = args;  // the bridge hands its parsed arguments over; copying them is not the command's cost
        state.ResumeTiming();
        auto r = d.call("save_project", std::move(call_args));
        if (!r->ok()) state.SkipWithError(r->error().c_str());
    }
}
BENCHMARK(BM_SaveProjectCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadProjectCommand(benchmark::State& state) {
    Install install;
    vk::Dispatcher d;
    vk::register_all_commands(d);
    auto path = install.root / "big.velkora.json";
    (void)vk::write_project(path, big_project());
    vk::Json args = {{"path", path.string()}};
    for (auto _ : state) {
        auto r = d.call("load_project", args);
        if (!r->ok()) state.SkipWithError(r->error().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LoadProjectCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutosaveProjectCommand(benchmark::State& state) {
    Install install;
    vk::Dispatcher d;
    vk::register_all_commands(d);
    vk::Json args = {{"project", vk::Json::parse(vk::project_to_json(big_project()))}};
    for (auto _ : state) {
        state.PauseTiming();
        vk::Json call_args = args;  // the bridge hands its parsed arguments over; copying them is not the command's cost
        state.ResumeTiming();
        auto r = d.call("autosave_project", std::move(call_args));
        if (!r->ok()) state.SkipWithError(r->error().c_str());
    }
}
BENCHMARK(BM_AutosaveProjectCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What the bare JSON library does for a save: parse the argument text, write the project indented,
// write the file beside its target, flush it to disk and rename it over the target.
bool bare_save(const std::string& args_text, const std::filesystem::path& target) {
    vk::Json args = vk::Json::parse(args_text);
    std::string text = args["project"].dump(2);
    std::string tmp = target.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
    bool ok = off == text.size() && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok && ::rename(tmp.c_str(), target.c_str()) == 0;
}

// The commands as the page sends them (arguments as JSON text, read on the command's thread), each
// round timed against the bare library doing the same, the two sides interleaved so that the
// machine's load falls on both alike.
bool compare_interleaved(int rounds) {
    Install install;
    vk::Dispatcher d;
    vk::register_all_commands(d);
    auto path = install.root / "big.velkora.json";
    auto bare_path = install.root / "bare.velkora.json";
    std::string project_text = vk::project_to_json(big_project());
    std::string save_args = "{\"path\":" + vk::json_quote(path.string()) + ",\"project\":" + project_text + "}";
    std::string load_args = "{\"path\":" + vk::json_quote(path.string()) + "}";
    std::string autosave_args = "{\"project\":" + project_text + "}";
    bool failed = false;
    auto command = [&](const char* name, const std::string& args) {
        auto p = std::make_shared<std::promise<vk::CommandResult>>();
        auto f = p->get_future();
        auto t = std::chrono::steady_clock::now();
        d.dispatch_command_text(name, args, "malformed message", [p](const vk::CommandResult& r) { p->set_value(r); });
        double caller = ms_since(t);
        auto r = f.get();
        if (!r.ok()) {
            std::fprintf(stderr, "%s: %s\n", name, r.error().c_str());
            failed = true;
        }
        return std::pair{ms_since(t), caller};
    };
    auto timed = [](auto&& work) {
        auto t = std::chrono::steady_clock::now();
        work();
        return ms_since(t);
    };
    std::vector<double> save, bare, load, parse, autosave, caller, save_ratio, autosave_ratio, load_ratio;
    for (int round = 0; round < rounds; ++round) {
        auto s = command("save_project", save_args);
        save.push_back(s.first);
        caller.push_back(s.second);
        bare.push_back(timed([&] {
            if (!bare_save(save_args, bare_path)) {
                std::fprintf(stderr, "bare save failed\n");
                failed = true;
            }
        }));
        autosave.push_back(command("autosave_project", autosave_args).first);
        load.push_back(command("load_project", load_args).first);
        parse.push_back(timed([&] {
            auto text = vk::read_file_bytes(path);
            if (!text) {
                std::fprintf(stderr, "bare read: %s\n", text.error().c_str());
                failed = true;
                return;
            }
            auto j = vk::Json::parse(*text, nullptr, false);
            if (j.is_discarded()) {
                std::fprintf(stderr, "bare parse: the saved file is not JSON\n");
                failed = true;
            }
            benchmark::DoNotOptimize(j);
        }));
        // A side whose work failed has no figure worth showing.
        if (failed) return false;
        save_ratio.push_back(save.back() / bare.back());
        autosave_ratio.push_back(autosave.back() / bare.back());
        load_ratio.push_back(load.back() / parse.back());
    }
    std::printf("\n%zu cues (argument text %.1f MB), %d rounds interleaved: medians (min-max) and the median of the\n"
                "per-round ratios to the bare library doing the same\n",
                vk::bench::size_or(kFullCues), static_cast<double>(save_args.size()) / 1e6, rounds);
    auto row = [&](const char* what, const std::vector<double>& v, const std::vector<double>* ratio) {
        std::printf("  %-44s %7.1f ms (%.1f-%.1f)", what, median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
        if (ratio) std::printf("  %.2fx", median(*ratio));
        std::printf("\n");
    };
    row("bare: parse, dump(2), write, fsync, rename", bare, nullptr);
    row("save_project", save, &save_ratio);
    row("autosave_project", autosave, &autosave_ratio);
    row("bare: file read and parse", parse, nullptr);
    row("load_project", load, &load_ratio);
    std::printf("  calling thread per command: %.3f ms\n", median(caller));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    bool ok = vk::bench::run_benchmarks(argc, argv, kFullCues);
    ok = compare_interleaved(vk::bench::short_run(kFullCues) ? 2 : 15) && ok;
    return ok ? 0 : 1;
}
