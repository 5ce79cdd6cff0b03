/*
 * Packs the reference text and the text of each successful result into one JSON list, hands it to
 * a worker as a file, and matches the readings that come back to the results by id.
 * compute_reading_cer goes through this in order: build the list, write it, run the worker, remove
 * the file, then score. Results are written only in the last loop, once the reference's reading is
 * known.
 */
#include "benchmark/reading.h"

#include <system_error>

#include "worker/catalogue.h"
#include "worker/runner.h"
#include "worker/worker_files.h"
#include "benchmark/metrics.h"
#include "lib/file_io.h"
#include "lib/temp_files.h"
#include "lib/text.h"
#include "platform/os_error.h"

namespace vk {

std::string reading_file_name(std::string_view job_id) { return "reading_" + file_name_part(job_id) + ".json"; }

// Ids match as strings only: an element whose id is the number 0 is passed over when "0" is
// sought.
std::optional<std::string> find_segment_text(const Json& segments, std::string_view id) {
    if (!segments.is_array()) return std::nullopt;
    for (const auto& e : segments) {
        if (!e.is_object()) continue;
        auto it = e.find("id");
        if (it == e.end() || !it->is_string() || it->get_ref<const std::string&>() != id) continue;
        auto text = e.find("text");
        if (text == e.end() || !text->is_string()) return std::nullopt;
        return text->get<std::string>();
    }
    return std::nullopt;
}

Status compute_reading_cer(const ProgressSink& sink, Jobs& jobs, const BenchRequest& req,
                           const std::vector<Cue>& reference, std::vector<BenchResult>& results) {
    if (!env_python("main")) return err("기본 Python 환경이 없어 읽기 CER을 계산할 수 없습니다.");

    std::string items = "[{\"id\":\"ref\",\"text\":" + json_quote(reference_text(reference, req.strip_annotations)) + "}";
    // The id is the result's index, so failed engines leave gaps: with result 1 of three failed,
    // the ids are ref, 0 and 2.
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].ok) continue;
        items += ",{\"id\":\"" + std::to_string(i) + "\",\"text\":" + json_quote(join_cue_texts(results[i].cues)) + "}";
    }
    items += ']';

    fs::path tmp = data_dir() / "tmp";
    std::error_code ec;
    fs::create_directories(tmp, ec);
    if (ec) return err(platform::os_error_text(ec.value()));
    auto input = write_work_file(tmp, reading_file_name(req.job_id), items);
    if (!input) return std::move(input).take_error();

    auto answer = run_worker(sink, jobs, req.job_id + "#reading", translator_model(), "bench-progress",
                             {"--mode", "reading", "--segments", path_text(input->path())});
    // Removed before the answer is looked at, so a failed worker run does not leave it behind.
    input->remove();
    if (!answer) return std::move(answer).take_error();

    // An answer of another form leaves this list empty, which then ends in the missing-reference
    // error.
    Json segments = Json::array();
    if (answer->is_object()) {
        auto it = answer->find("segments");
        if (it != answer->end() && it->is_array()) segments = *it;
    }
    auto ref_reading = find_segment_text(segments, "ref");
    if (!ref_reading) return err("읽기 변환 결과에 정답이 없습니다.");
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].ok) continue;
        if (auto reading = find_segment_text(segments, std::to_string(i)))
            results[i].cer_reading = char_error_rate(*ref_reading, *reading);
    }
    return {};
}

}  // namespace vk
