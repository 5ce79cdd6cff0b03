// Saving and loading a project of 20,000 cues: the file functions alone, the command bodies' work,
// and the commands end to end through the dispatcher (argument hand-over, blocking pool, flush).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

#include "app/commands.h"
#include "lib/dispatcher.h"
#include "lib/paths.h"
#include "project/project_file.h"
#include "project/save_load.h"

namespace {

constexpr std::size_t kCues = 20000;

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
    for (std::size_t i = 0; i < kCues; ++i) {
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

// The commands as the page sends them now (arguments as JSON text, read on the command's thread),
// each round timed against the same file read and parsed by the bare JSON reader, the two sides
// interleaved so that the machine's load falls on both alike.
void compare_interleaved() {
    Install install;
    vk::Dispatcher d;
    vk::register_all_commands(d);
    auto path = install.root / "big.velkora.json";
    std::string project_text = vk::project_to_json(big_project());
    std::string save_args = "{\"path\":" + vk::json_quote(path.string()) + ",\"project\":" + project_text + "}";
    std::string load_args = "{\"path\":" + vk::json_quote(path.string()) + "}";
    std::string autosave_args = "{\"project\":" + project_text + "}";
    auto command = [&](const char* name, const std::string& args) {
        auto p = std::make_shared<std::promise<vk::CommandResult>>();
        auto f = p->get_future();
        auto t = std::chrono::steady_clock::now();
        d.dispatch_command_text(name, args, "malformed message", [p](const vk::CommandResult& r) { p->set_value(r); });
        double caller = ms_since(t);
        auto r = f.get();
        if (!r.ok()) std::fprintf(stderr, "%s: %s\n", name, r.error().c_str());
        return std::pair{ms_since(t), caller};
    };
    std::vector<double> save, load, autosave, parse, caller;
    for (int round = 0; round < 15; ++round) {
        auto s = command("save_project", save_args);
        save.push_back(s.first);
        caller.push_back(s.second);
        auto t = std::chrono::steady_clock::now();
        auto bytes = vk::read_file_bytes(path);
        auto j = vk::Json::parse(*bytes);
        benchmark::DoNotOptimize(j);
        parse.push_back(ms_since(t));
        load.push_back(command("load_project", load_args).first);
        autosave.push_back(command("autosave_project", autosave_args).first);
    }
    double base = median(parse);
    std::printf("\nInterleaved, 15 rounds, medians (min-max); ratio to reading and parsing the file bare\n");
    auto row = [&](const char* what, const std::vector<double>& v) {
        std::printf("  %-30s %6.1f ms (%.1f-%.1f)  %.2fx\n", what, median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()), median(v) / base);
    };
    row("file read + bare JSON parse", parse);
    row("load_project", load);
    row("save_project", save);
    row("autosave_project", autosave);
    std::printf("  calling thread per command: %.3f ms\n", median(caller));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_interleaved();
    return 0;
}
