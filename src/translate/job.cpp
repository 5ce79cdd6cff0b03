/*
 * Runs one translation from stored settings to finished items. run_translation checks the
 * settings, selects the cues and then takes one of two paths: the provider nllb goes through a
 * work file and run_worker, any other accepted provider through translate_batches. The selection
 * holds pointers into the request's cues, so the request must stay alive and unchanged until the
 * items are built. Failures come back as error results; a cue the worker gave no text for becomes
 * an item with its own error instead.
 */
#include "translate/job.h"

#include <algorithm>

#include "worker/catalogue.h"
#include "worker/runner.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "lib/temp_files.h"
#include "lib/text.h"
#include "lib/unicode.h"
#include "models/model_status.h"
#include "platform/os_error.h"
#include "translate/api_keys.h"
#include "translate/languages.h"
#include "translate/post_json.h"

namespace vk {

namespace {

constexpr std::uint64_t kMaxBatch = 40;

// The id must match a catalogue row, because the lookup's pointer is dereferenced directly. The
// static reference makes the lookup run once.
const ModelSpec& nllb_model() {
    static const ModelSpec& row = *find_model("nllb-200-distilled-600m");
    return row;
}

// The cues travel to the worker in a JSON file, and its segments are matched back to them by id.
Result<std::vector<TranslateItem>> run_nllb(const ProgressSink& sink, Jobs& jobs, const TranslateRequest& req,
                                            const TranslationConfig& config, const SelectedCues& selected) {
    // Cues 3 "a" and 7 "b" give [{"id":3,"text":"a"},{"id":7,"text":"b"}].
    std::string content = "[";
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (i) content += ',';
        content += "{\"id\":" + std::to_string(selected[i]->id) + ",\"text\":" + json_quote(selected[i]->text) + "}";
    }
    content += ']';

    const fs::path tmp = data_dir() / "tmp";
    // With an error code the call does not throw, and a directory that already exists is no error.
    std::error_code ec;
    fs::create_directories(tmp, ec);
    if (ec) return err(platform::os_error_text(ec.value()));
    auto work = write_work_file(tmp, nllb_work_file_name(req.job_id), content);
    if (!work) return std::move(work).take_error();
    // Each return below must come after this call, or the work file's removal is skipped on that
    // path.
    auto drop_work = [&] { work->remove(); };

    const std::string device = req.device && *req.device == "cpu" ? "cpu" : "cuda";
    // run_translation lets "auto" through, but it has no row in the language table, so the lookup
    // gives nullptr and the job ends with the message below.
    const Language* source = find_language(config.source_lang);
    const Language* target = find_language(config.target_lang);
    if (!source) {
        drop_work();
        return err("NLLB는 원문 언어를 자동 감지할 수 없습니다. 원문 언어를 선택하세요.");
    }
    if (!target) {
        drop_work();
        return err("알 수 없는 번역 대상 언어");
    }
    auto result = run_worker(sink, jobs, req.job_id, nllb_model(), "translate-progress",
                             {"--mode", "translate", "--segments", path_text(work->path()), "--device", device, "--src-lang",
                              std::string(source->nllb), "--tgt-lang", std::string(target->nllb)});
    drop_work();
    if (!result) return std::move(result).take_error();
    // Stands in when the worker's answer has no "segments" array: each cue then gets an error
    // item, and the call itself still succeeds.
    static const Json none = Json::array();
    const Json* segments = &none;
    if (result->is_object()) {
        auto s = result->find("segments");
        if (s != result->end() && s->is_array()) segments = &*s;
    }
    return collect_worker_translations(selected, *segments);
}

}  // namespace

// The result points into req.cues, so req must outlive it. Cues that share an id are each kept.
SelectedCues select_cues(const TranslateRequest& req) {
    SelectedCues out;
    for (const Cue& c : req.cues) {
        if (req.only_ids && std::find(req.only_ids->begin(), req.only_ids->end(), c.id) == req.only_ids->end()) continue;
        if (trim(c.text).empty()) continue;
        out.push_back(&c);
    }
    return out;
}

bool openai_base_allowed(std::string_view base) {
    if (starts_with(base, "https://")) return true;
    for (std::string_view host : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
        std::string prefix = "http://" + std::string(host);
        if (!starts_with(base, prefix)) continue;
        std::string_view rest = base.substr(prefix.size());
        // After the localhost prefix, a rest of ":8080/v1" goes on to the parser, while
        // ".example/v1" is refused because the host name continues.
        if (!rest.empty() && rest.front() != ':' && rest.front() != '/') return false;
        // A rest that starts with ":" may still be a password followed by "@" and another host, so
        // the parsed host and user decide. If the address cannot be parsed, the answer is false.
        auto url = parse_url(base);
        return url && !url->has_user && url->host == host;
    }
    return false;
}

std::string nllb_work_file_name(std::string_view job_id) { return "tr_" + file_name_part(job_id) + ".json"; }

// The result has the length and order of the selection, whatever order the segments have. A
// missing segment, a text that is no string and a blank text all end in the same error, so each
// item has either text or error.
std::vector<TranslateItem> collect_worker_translations(const SelectedCues& selected, const Json& segments) {
    std::vector<TranslateItem> items;
    items.reserve(selected.size());
    for (const Cue* c : selected) {
        const Json* match = first_with_id(segments, c->id);
        TranslateItem item{c->id, std::nullopt, std::nullopt};
        if (match) {
            auto t = match->find("text");
            if (t != match->end() && t->is_string()) {
                std::string_view tr = trim(t->get_ref<const std::string&>());
                if (!tr.empty()) item.text = std::string(tr);
            }
        }
        if (!item.text) item.error = "번역 결과 없음";
        items.push_back(std::move(item));
    }
    return items;
}

Result<std::vector<TranslateItem>> run_translation(const ProgressSink& sink, Jobs& jobs, const TranslateRequest& req) {
    const TranslationConfig config = load_settings().translation;
    const std::string& p = config.provider;
    if (!check_provider(p)) return err("알 수 없는 번역 제공자");
    // These checks come before the selection, so a bad language setting is reported even when
    // there is nothing to translate.
    if (!find_language(config.target_lang)) return err("알 수 없는 언어 코드");
    if (config.source_lang != "auto" && !find_language(config.source_lang)) return err("알 수 없는 언어 코드");
    // "auto" cannot trip this test, since the target was just found in the table.
    if (config.source_lang == config.target_lang) return err("원문 언어와 번역 언어가 같습니다.");

    const SelectedCues selected = select_cues(req);
    // An empty selection succeeds before the model, key or address is looked at.
    if (selected.empty()) return std::vector<TranslateItem>{};

    if (p == "nllb") {
        if (!model_status(nllb_model()).installed)
            return err("NLLB 모델이 설치되어 있지 않습니다. 모델 관리에서 설치하세요.");
        return run_nllb(sink, jobs, req, config, selected);
    }

    // Only deepl insists on a key; openai goes on without one.
    std::optional<std::string> key = get_api_key(p);
    if (p == "deepl" && !key) return err("DeepL API 키가 설정되지 않았습니다.");
    if (p == "openai" && !openai_base_allowed(config.base_url))
        return err("API 주소는 https:// 이거나 로컬(localhost) 주소여야 합니다.");

    // A stored size of 0 becomes 1, 25 stays 25 and 100 becomes 40.
    const std::uint64_t batch = std::clamp<std::uint64_t>(config.batch_size, 1, kMaxBatch);
    log_info("translate", config.source_lang + "→" + config.target_lang + " 제공자=" + p +
                              " 모델=" + (p == "openai" ? config.model : std::string("-")) + " 항목=" +
                              std::to_string(selected.size()) + "개 배치=" + std::to_string(batch));
    // The job is registered just for the batches. Errors come back as values, so the removal also
    // runs after a failed translation.
    jobs.insert(req.job_id, 0);
    auto answer = translate_batches(sink, jobs, req, config, std::move(key), selected, static_cast<std::size_t>(batch));
    jobs.remove(req.job_id);
    return answer;
}

}  // namespace vk
