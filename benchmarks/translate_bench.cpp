// The HTTP road of translation: 2,000 cues in batches of 12 against an OpenAI-compatible fake on
// 127.0.0.1 that answers at once. "client_cpu_per_batch" is the translating thread's own processor
// time per batch (request building, the exchange through libcurl, reading the reply); the fake's
// work runs on its own threads and is not counted there. The wall time per batch includes it.
//   translate_bench [--size CUES]
#include <benchmark/benchmark.h>
#include <time.h>

#include "lib/jobs.h"
#include "lib/json.h"
#include "shell/http_server.h"
#include "translate/batches.h"
#include "bench_size.h"

namespace {

constexpr std::size_t kFullCues = 2000;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

vk::shell::HttpResponse echo(const vk::shell::HttpRequest& req) {
    auto body = vk::Json::parse(req.body);
    auto user = vk::Json::parse(body["messages"][1]["content"].get<std::string>());
    vk::Json items = vk::Json::array();
    for (const auto& it : user["items"]) items.push_back({{"id", it["id"]}, {"tr", "번역 " + it["src"].get<std::string>()}});
    vk::Json reply = {{"choices", vk::Json::array({{{"message", {{"role", "assistant"}, {"content", items.dump()}}}}})}};
    return vk::shell::http_text(200, reply.dump(), "application/json");
}

void BM_TranslateBatches(benchmark::State& state) {
    vk::shell::HttpServerLimits limits;  // the translation requests are posted
    limits.accept_bodies = true;
    limits.max_body_bytes = 1u << 20;
    auto server = vk::shell::LoopbackHttpServer::start(&echo, limits);
    if (!server) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    const std::size_t cues_n = vk::bench::size_or(kFullCues), batch = 12;
    vk::TranslateRequest req;
    req.job_id = "tr-bench";
    for (std::uint32_t i = 1; i <= cues_n; ++i)
        req.cues.push_back({i, i * 1000, i * 1000 + 900, "今日はいい天気ですね、散歩に行きましょう " + std::to_string(i), std::nullopt, std::nullopt});
    vk::SelectedCues selected;
    for (const auto& c : req.cues) selected.push_back(&c);
    vk::TranslationConfig config;
    config.provider = "openai";
    config.base_url = (*server)->origin() + "/v1";
    vk::Jobs jobs;
    vk::ProgressSink sink = [](std::string_view, std::string_view, std::string_view, std::optional<double>) {};
    const double batches = static_cast<double>((cues_n + batch - 1) / batch);

    double cpu = 0;
    for (auto _ : state) {
        jobs.insert(req.job_id, 0);
        double t0 = thread_cpu_seconds();
        auto items = vk::translate_batches(sink, jobs, req, config, std::string("sk-bench"), selected, batch);
        cpu += thread_cpu_seconds() - t0;
        if (!items || items->size() != cues_n || !(*items)[0].text) state.SkipWithError("translation failed");
        benchmark::DoNotOptimize(items);
    }
    state.counters["batches"] = batches;
    state.counters["client_cpu_per_batch_us"] = cpu / static_cast<double>(state.iterations()) / batches * 1e6;
    state.counters["wall_per_batch"] =
        benchmark::Counter(batches * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TranslateBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    vk::bench::take_size(argc, argv);
    return vk::bench::run_benchmarks(argc, argv, kFullCues) ? 0 : 1;
}
