// Scoring one engine's output for an hour of speech: the character error rate of two 20,000-character
// Japanese texts, the word error rate of the same texts with spaces, and timestamp matching of 2,000
// reference cues against 2,000 recognised ones. Goal: well under a second, a small share of a run.
//   scoring_bench [--size CHARACTERS]   (the cue count is a tenth of it)
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "benchmark/metrics.h"
#include "lib/text.h"
#include "bench_size.h"

namespace {

constexpr std::size_t kFullChars = 20000;

// Kana and common kanji with punctuation; the hypothesis differs in about one character in ten.
std::pair<std::string, std::string> texts(std::size_t chars, bool spaced) {
    std::mt19937 rng(42);
    std::u32string pool = U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
                          U"今日天気晴雨風山川日本語学生先生時間電車会社";
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> edit(0, 29);
    std::string ref, hyp;
    for (std::size_t i = 0; i < chars; ++i) {
        char32_t c = pool[pick(rng)];
        vk::append_utf8(ref, c);
        int e = edit(rng);
        if (e == 0) continue;                                    // deletion
        vk::append_utf8(hyp, e == 1 ? pool[pick(rng)] : c);      // substitution
        if (e == 2) vk::append_utf8(hyp, pool[pick(rng)]);       // insertion
        if (i % 20 == 19) {
            ref += spaced ? " " : "。";
            hyp += spaced ? " " : "、";
        }
    }
    return {ref, hyp};
}

void BM_CharErrorRateOneHour(benchmark::State& state) {
    auto [ref, hyp] = texts(vk::bench::size_or(kFullChars), false);
    for (auto _ : state) benchmark::DoNotOptimize(vk::char_error_rate(ref, hyp));
}
BENCHMARK(BM_CharErrorRateOneHour)->Unit(benchmark::kMillisecond);

void BM_WordErrorRateOneHour(benchmark::State& state) {
    auto [ref, hyp] = texts(vk::bench::size_or(kFullChars), true);
    for (auto _ : state) benchmark::DoNotOptimize(vk::word_error_rate(ref, hyp));
}
BENCHMARK(BM_WordErrorRateOneHour)->Unit(benchmark::kMillisecond);

void BM_TimestampMatching2000(benchmark::State& state) {
    std::vector<vk::Cue> ref, hyp;
    auto cues = static_cast<std::int64_t>(vk::bench::size_or(kFullChars) / 10);
    for (std::int64_t i = 0; i < cues; ++i) {
        vk::Cue r;
        r.start_ms = i * 1800;
        r.end_ms = r.start_ms + 1500;
        ref.push_back(r);
        vk::Cue h = r;
        h.start_ms += (i % 7) * 40 - 120;
        h.end_ms += (i % 5) * 50 - 100;
        hyp.push_back(h);
    }
    for (auto _ : state) benchmark::DoNotOptimize(vk::timestamp_errors(ref, hyp));
}
BENCHMARK(BM_TimestampMatching2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    return vk::bench::run_benchmarks(argc, argv, kFullChars) ? 0 : 1;
}
