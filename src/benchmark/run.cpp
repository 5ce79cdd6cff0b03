/*
 * Runs a benchmark: checks the request, extracts the audio to learn its length, puts the engines
 * through recognition, scores their cues against the reference and stores the run. run_bench
 * drives this, calling run_bench_engine in a loop or, for a parallel request with two or more
 * engines, on one thread per engine. An engine's failure becomes part of its result and does not
 * stop the others. The job id registered in Jobs doubles as the cancel signal: if it is gone when
 * the engines are done, the run ends in the cancelled error and nothing is saved.
 */
#include "benchmark/run.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <set>
#include <system_error>
#include <thread>

#include "worker/catalogue.h"
#include "asr/pipeline.h"
#include "benchmark/files.h"
#include "benchmark/metrics.h"
#include "benchmark/reading.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "platform/os_error.h"
#include "video/audio.h"

namespace vk {

// The event name, job id and percentage that recognition reports are dropped. Its message goes out
// under the benchmark's own id behind the engine's label, without a percentage, so it cannot
// disturb the overall one.
ProgressSink bench_progress_sink(ProgressSink run_sink, std::string job_id, std::string label) {
    return [run_sink = std::move(run_sink), job_id = std::move(job_id), label = std::move(label)](
               std::string_view, std::string_view, std::string_view msg, std::optional<double>) {
        run_sink("bench-progress", job_id, label + ": " + std::string(msg), std::nullopt);
    };
}

namespace {

// A missing key, null or another type gives none, so one odd entry costs a single measurement and
// not the whole result.
std::optional<double> meta_number(const Json& meta, const char* key) {
    auto it = meta.find(key);
    if (it == meta.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> meta_text(const Json& meta, const char* key) {
    auto it = meta.find(key);
    if (it == meta.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Failure is reported through r.error with ok left false, never by an error return. An id that
// find_model does not know leaves the name and timestamps_kind empty, and the engine is still
// handed to transcribe.
BenchResult run_bench_engine(const ProgressSink& sink, Jobs& jobs, const BenchRequest& req, const BenchEngine& engine,
                             std::size_t index, std::size_t count, double clip_s, bool concurrent) {
    const ModelSpec* spec = find_model(engine.id);
    BenchResult r;
    r.engine_id = engine.id;
    r.engine_name = spec ? std::string(spec->name) : std::string();
    r.device = engine.device;
    r.timestamps_kind = spec ? std::string(spec->timestamps) : std::string();
    r.diarization_supported = spec && spec->diarization;
    r.concurrent = concurrent;
    r.audio_s = clip_s;

    // Gives each engine of a request an id of its own, with the index counted from zero, while the
    // label counts from one: the third of four runs under "#2" and shows [3/4].
    std::string key = req.job_id + "#" + std::to_string(index);
    std::string label = "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + r.engine_name;
    // Counts the engines before this one: for the third of four, 2 / 4 * 100 = 50.
    sink("bench-progress", req.job_id, label + " 실행 중",
         static_cast<double>(index) / static_cast<double>(count) * 100.0);

    auto started = std::chrono::steady_clock::now();
    AsrRequest asr;
    asr.job_id = key;
    asr.engine = engine.id;
    asr.device = engine.device;
    asr.language = req.language;
    asr.video_path = req.video_path;
    asr.audio_ordinal = req.audio_ordinal;
    asr.start_sec = req.start_sec;
    asr.end_sec = req.end_sec;
    auto outcome = transcribe(bench_progress_sink(sink, req.job_id, label), jobs, asr);
    auto elapsed = std::chrono::steady_clock::now() - started;
    r.wall_s = elapsed.count() > 0 ? std::chrono::duration<double>(elapsed).count() : 0.0;

    if (!outcome) {
        r.error = outcome.error();
    } else {
        r.ok = true;
        const Json& meta = outcome->meta;
        if (meta.is_object()) {
            // The length reported by the worker, when there is one, replaces the clip length set
            // above.
            if (auto a = meta_number(meta, "audio_s")) r.audio_s = *a;
            r.load_s = meta_number(meta, "load_s");
            r.infer_s = meta_number(meta, "infer_s");
            r.vram_peak_mb = meta_number(meta, "vram_peak_mb");
            r.ram_peak_mb = meta_number(meta, "ram_peak_mb");
            r.gpu = meta_text(meta, "gpu");
            r.cpu = meta_text(meta, "cpu");
        }
        // A reported length can be 0, and then both factors stay none. 30 s of wall time over 120
        // s of audio give 0.25.
        if (r.audio_s > 0) {
            r.rtf_total = r.wall_s / r.audio_s;
            if (r.infer_s) r.rtf_infer = *r.infer_s / r.audio_s;
        }
        r.cues = std::move(outcome->cues);
        r.text = join_cue_texts(r.cues);
    }

    if (req.reference && !req.reference->empty()) {
        std::string ref = reference_text(*req.reference, req.strip_annotations);
        // A failed engine is scored too: it has no cues, so its text is empty and, unless the
        // normalised reference is empty, both rates come out as 1. Annotations are removed from
        // the reference only.
        std::string hyp = join_cue_texts(r.cues);
        r.cer = char_error_rate(ref, hyp);
        r.wer = word_error_rate(ref, hyp);
        if (auto ts = timestamp_errors(*req.reference, r.cues)) {
            r.ts_start_mae_ms = ts->start_mae_ms;
            r.ts_end_mae_ms = ts->end_mae_ms;
            r.ts_matched = ts->matched;
        }
    }

    // Counts distinct labels. Zero means that the engine supports speakers but labelled none;
    // without that support the field stays none.
    if (r.diarization_supported) {
        std::set<std::string> speakers;
        for (const auto& c : r.cues)
            if (c.speaker) speakers.insert(*c.speaker);
        r.speakers = speakers.size();
    }
    return r;
}

namespace {

// What one engine thread owns: its own copies of the request and the engine.
struct EngineThreadPackage {
    BenchRequest req;
    BenchEngine engine;
    ProgressSink sink;
    // Shared by all the engine threads, not copied. It has to outlive them, which is why
    // run_parallel joins each started thread before it returns.
    Jobs* jobs;
    std::size_t index;
    std::size_t count;
    double clip_s;
};

BenchResult bench_engine_thread(EngineThreadPackage pkg) {
    return run_bench_engine(pkg.sink, *pkg.jobs, pkg.req, pkg.engine, pkg.index, pkg.count, pkg.clip_s, true);
}

std::int64_t now_unix_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Slot i of futures, threads and refused belongs to engine i throughout, so the results keep the
// request's order whichever engine ends first.
std::vector<BenchResult> run_parallel(const BenchRequest& req, Jobs& jobs, const ProgressSink& sink, double clip_s) {
    const std::size_t n = req.engines.size();
    std::vector<std::future<BenchResult>> futures;
    std::vector<std::thread> threads;
    std::vector<std::optional<BenchResult>> refused(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::packaged_task<BenchResult(EngineThreadPackage)> task(bench_engine_thread);
        futures.push_back(task.get_future());
        try {
            threads.emplace_back(std::move(task),
                                 EngineThreadPackage{req, req.engines[i], sink, &jobs, i, n, clip_s});
        } catch (const std::system_error& e) {
            // The system would not give us another thread: this engine did not run.
            BenchResult r;
            r.engine_id = req.engines[i].id;
            r.device = req.engines[i].device;
            r.concurrent = true;
            r.error = std::string("엔진 스레드를 시작하지 못했습니다: ") + e.what();
            refused[i] = std::move(r);
            // An empty thread keeps the indices aligned. The loop below must skip it, because
            // joining it would throw.
            threads.emplace_back();
        }
    }
    std::vector<BenchResult> results;
    results.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (refused[i]) {
            results.push_back(std::move(*refused[i]));
            continue;
        }
        threads[i].join();
        try {
            results.push_back(futures[i].get());
        } catch (...) {
            // A crash inside one engine's thread leaves an empty result in its place.
            results.push_back(BenchResult{});
        }
    }
    return results;
}

}  // namespace

Result<BenchRun> run_bench(BenchRequest req, Jobs& jobs, const ProgressSink& sink) {
    const std::size_t n = req.engines.size();
    if (n < 1 || n > 20) return err("비교할 엔진을 1~20개 선택하세요.");
    auto video = check_input_file(req.video_path, VIDEO_EXTENSIONS);
    if (!video) return std::move(video).take_error();
    Settings settings = load_settings();
    auto wav = extract_audio(sink, req.job_id, *video, req.audio_ordinal.value_or(0), settings);
    if (!wav) return std::move(wav).take_error();
    std::error_code ec;
    std::uintmax_t size = fs::file_size(*wav, ec);
    if (ec) return err(platform::os_error_text(ec.value()));
    // Length in seconds: 3,200,044 bytes give 3,200,000 / 32,000 = 100. size is unsigned, so
    // without the test a shorter file would wrap round to a huge length.
    double duration = static_cast<double>(size > 44 ? size - 44 : 0) / 32000.0;

    // A missing, negative or NaN start counts as 0, since a comparison with NaN is false.
    double start = req.start_sec && *req.start_sec > 0 ? *req.start_sec : 0.0;
    // A missing or NaN end means the end of the audio, and a later one is cut to it: with 100 s of
    // audio, 10 to 500 becomes 10 to 100, a clip of 90 s.
    double end = req.end_sec && !std::isnan(*req.end_sec) ? std::min(*req.end_sec, duration) : duration;
    if (!(start < end)) return err("구간이 올바르지 않습니다.");
    const double clip_s = end - start;

    // Registered only after the checks, so the early returns above need not take it out again.
    jobs.insert(req.job_id, 0);
    std::vector<BenchResult> results;
    if (req.parallel && n >= 2) {
        results = run_parallel(req, jobs, sink, clip_s);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            // Looked up before each engine, so a cancelled run does not start the next one.
            if (!jobs.contains(req.job_id)) break;
            results.push_back(run_bench_engine(sink, jobs, req, req.engines[i], i, n, clip_s, false));
        }
    }
    // Finding nothing to remove means that the run was cancelled meanwhile; results already
    // finished are dropped.
    if (!jobs.remove(req.job_id)) return err(CANCELLED_TEXT);

    std::optional<std::string> reading_error;
    if (req.reading_cer && req.language == "ja" && req.reference && !req.reference->empty()) {
        sink("bench-progress", req.job_id, "읽기(가나) 기준 CER 계산 중", std::nullopt);
        // Runs after all engines because it fills in their results. A failure is logged and kept
        // in the run, not returned, as the other scores already stand.
        if (auto st = compute_reading_cer(sink, jobs, req, *req.reference, results); !st) {
            log_warn("bench", "읽기 CER 계산 실패: " + st.error());
            reading_error = st.error();
        }
    }

    BenchRun run;
    run.schema_version = BENCH_SCHEMA_VERSION;
    run.created_at_ms = now_unix_ms();
    run.video_name = path_text(video->filename());
    run.start_sec = req.start_sec;
    run.end_sec = req.end_sec;
    run.language = req.language;
    run.parallel = req.parallel;
    run.strip_annotations = req.strip_annotations;
    run.reading_cer = req.reading_cer;
    run.reading_error = std::move(reading_error);
    run.reference = std::move(req.reference);
    run.results = std::move(results);

    // The results are the user's whatever happens to the file: a failed save is only logged.
    if (auto st = save_bench_run(run); !st) log_warn("bench", st.error());
    return run;
}

}  // namespace vk
