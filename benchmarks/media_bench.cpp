// Audio extraction for recognition on a 10-minute video: the whole extraction against the same FFmpeg
// command started bare, and a cache hit.
//   media_bench [--size SECONDS]
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg/tools.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "video/audio.h"
#include "bench_size.h"

// Times extract_audio with an emptied cache, the same FFmpeg arguments started directly with
// posix_spawn, and extract_audio with the cache filled. All three share one Fixture holding a
// generated test video. The first clears the cache before each pass and the last clears and
// refills it before its loop, so the benchmarks do not depend on the order they run in.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFullSeconds = 600;

// Has no destructor on purpose of reuse: the video stays in the temporary folder, and a later run
// of the same length skips the encoding.
struct Fixture {
    fs::path root;
    fs::path video;
    Fixture() {
        root = fs::temp_directory_path() / "velkora-media-bench";
        fs::create_directories(root);
        std::string seconds = std::to_string(vk::bench::size_or(kFullSeconds));
        // The length is part of the name, so a run with --size 5 makes video_5s.mkv and does not
        // pick up video_600s.mkv.
        video = root / ("video_" + seconds + "s.mkv");
        if (!fs::exists(video)) {
            // Encodes to making.mkv and renames it only when FFmpeg succeeds, so a half-written
            // video never passes the exists check above.
            std::string cmd = "/usr/bin/ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=160x90:rate=5:duration=" + seconds +
                              " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + seconds + " -ac 2 -c:v libx264 "
                              "-preset ultrafast -c:a aac -b:a 128k '" + (root / "making.mkv").string() + "' && mv '" +
                              (root / "making.mkv").string() + "' '" + video.string() + "'";
            if (std::system(cmd.c_str()) != 0) std::abort();
        }
        vk::set_exe_dir_override(root / "install");
    }
};

Fixture& fixture() {
    // Built on the first call, which comes after main has taken --size, so the video gets the
    // requested length.
    static Fixture f;
    return f;
}

void clear_cache() {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing.
    fs::remove_all(vk::data_dir() / "tmp", ec);
}

void BM_ExtractAudio(benchmark::State& state) {
    auto& f = fixture();
    vk::Settings settings;
    for (auto _ : state) {
        // Emptying the cache is kept out of the measured time.
        state.PauseTiming();
        clear_cache();
        state.ResumeTiming();
        auto r = vk::extract_audio(nullptr, "bench", f.video, 0, settings);
        if (!r) state.SkipWithError(r.error().c_str());
    }
}
// A fixed count, the same as for BM_BareFfmpeg, so both averages rest on eight runs; the shorter
// minimum time of a small run does not change it.
BENCHMARK(BM_ExtractAudio)->Unit(benchmark::kMillisecond)->Iterations(8);

// The same arguments, started with posix_spawn and waited for, nothing else.
void BM_BareFfmpeg(benchmark::State& state) {
    auto& f = fixture();
    fs::path out = f.root / "bare.wav";
    std::vector<std::string> args = vk::audio_extract_args(vk::local_input_args(vk::Settings{}, f.video), 0, out);
    args.insert(args.begin(), "/usr/bin/ffmpeg");
    std::vector<char*> argv;
    // These pointers refer into the strings of args, which must not change from here on.
    // posix_spawn needs the closing null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) state.SkipWithError("spawn");
        int st = 0;
        // Waiting puts FFmpeg's whole run inside the timing and reaps the child. A child ended by
        // a signal fails WIFEXITED and counts as an error too.
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("ffmpeg failed");
    }
}
BENCHMARK(BM_BareFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_CacheHit(benchmark::State& state) {
    auto& f = fixture();
    vk::Settings settings;
    clear_cache();
    // Fills the cache before the loop, so each timed call can find the earlier result.
    if (!vk::extract_audio(nullptr, "bench", f.video, 0, settings)) state.SkipWithError("first extraction failed");
    for (auto _ : state) {
        auto r = vk::extract_audio(nullptr, "bench", f.video, 0, settings);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    return vk::bench::run_benchmarks(argc, argv, kFullSeconds) ? 0 : 1;
}
