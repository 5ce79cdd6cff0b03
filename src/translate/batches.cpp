/*
 * Sends the selected cues to one of two services in batches and returns one item per cue. For each
 * batch the loop in translate_batches finds the earlier cues that serve as context, and the
 * service's function builds a body, posts it and reads the reply back into items. Both reply
 * readers walk the batch and not the reply, so the result keeps the cues' order and number
 * whatever the service sends. A failed batch turns into error items and the loop goes on, while a
 * cancel ends the whole call with an error and drops the items gathered so far.
 */
#include "translate/batches.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "lib/log.h"
#include "lib/text.h"
#include "lib/unicode.h"
#include "translate/languages.h"
#include "translate/post_json.h"

namespace vk {

// Both "{}" must stay, source before target: fill_prompt replaces them in that order without
// checking that they were found, and string::replace throws when given npos.
const char* const SYSTEM_PROMPT =
    "You are a professional subtitle translator. Translate each {} subtitle line (field \"src\") into natural, "
    "concise {} suitable for on-screen subtitles. Use the context lines to keep names, tone, and speakers "
    "consistent. Keep the number of items identical and do not merge or split lines. Reply with ONLY a JSON array "
    "of objects: [{\"id\": <id>, \"tr\": \"<translation>\"}].";

namespace {

constexpr std::size_t kContextCues = 3;
constexpr const char* kDeeplFree = "https://api-free.deepl.com";
constexpr const char* kDeeplPaid = "https://api.deepl.com";

// Guards bases(); deepl_url builds its own string while holding the lock, so no reference to the
// shared pair gets out.
std::mutex& bases_mutex() {
    static std::mutex m;
    return m;
}
std::pair<std::string, std::string>& bases() {
    static std::pair<std::string, std::string> b;
    return b;
}

std::string fill_prompt(std::string_view source, std::string_view target) {
    std::string p = SYSTEM_PROMPT;
    auto at = p.find("{}");
    p.replace(at, 2, source);
    // The search resumes after the inserted source name, so that a "{}" inside that name could not
    // be taken for the target's placeholder.
    at = p.find("{}", at + source.size());
    p.replace(at, 2, target);
    return p;
}

std::string source_name(const std::string& code) {
    if (code == "auto") return "source-language (auto-detect)";
    const Language* l = find_language(code);
    return l ? std::string(l->english) : std::string();
}

// An unknown target code falls back to Korean, whereas an unknown source code leaves its place in
// the prompt empty.
std::string target_name(const std::string& code) {
    const Language* l = find_language(code);
    return l ? std::string(l->english) : std::string("Korean");
}

// The text of a string value, trimmed, when it is not blank.
std::optional<std::string> usable_text(const OJson& v) {
    if (!v.is_string()) return std::nullopt;
    std::string_view t = trim(v.get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

Result<std::vector<TranslateItem>> openai_batch(const TranslationConfig& config, const std::optional<std::string>& key,
                                                const std::vector<const Cue*>& context, const SelectedCues& batch,
                                                const std::function<bool()>& cancelled) {
    // All trailing slashes are dropped before the path is added, so a base ending in "/v1//" gives
    // "/v1/chat/completions" and not a doubled slash.
    std::string url = config.base_url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/chat/completions";
    std::optional<HttpHeader> auth;
    // Without a key the request carries no Authorization header at all, rather than an empty one.
    if (key) auth = HttpHeader{"Authorization", "Bearer " + *key};
    auto reply = post_json(url, std::move(auth), openai_body(config, context, batch), cancelled);
    if (!reply) return std::move(reply).take_error();
    return read_openai_reply(*reply, batch);
}

Result<std::vector<TranslateItem>> deepl_batch(const TranslationConfig& config, const std::optional<std::string>& key,
                                               const std::vector<const Cue*>& context, const SelectedCues& batch,
                                               const std::function<bool()>& cancelled) {
    // The body comes first because it can fail: a language DeepL does not take ends the batch
    // here, before a request is made.
    auto body = deepl_body(config, context, batch);
    if (!body) return std::move(body).take_error();
    auto reply = post_json(deepl_url(config.deepl_free), HttpHeader{"Authorization", "DeepL-Auth-Key " + key.value_or("")},
                           *body, cancelled);
    if (!reply) return std::move(reply).take_error();
    return read_deepl_reply(*reply, batch);
}

}  // namespace

std::string deepl_url(bool free_plan) {
    std::lock_guard lk(bases_mutex());
    const std::string& b = free_plan ? bases().first : bases().second;
    return (b.empty() ? std::string(free_plan ? kDeeplFree : kDeeplPaid) : b) + "/v2/translate";
}

void set_deepl_bases_for_tests(std::string free_base, std::string paid_base) {
    std::lock_guard lk(bases_mutex());
    bases() = {std::move(free_base), std::move(paid_base)};
}

// With the first cue at index 5 the range is [2, 5); at index 1 it is [0, 1), as the test before
// the subtraction keeps the unsigned index from wrapping. The first cue with a matching id counts,
// and an id that is not found leaves pos at 0, which gives an empty range.
std::pair<std::size_t, std::size_t> context_range(const TranslateRequest& req, const Cue& first) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < req.cues.size(); ++i) {
        if (req.cues[i].id == first.id) {
            pos = i;
            break;
        }
    }
    return {pos > kContextCues ? pos - kContextCues : 0, pos};
}

Json openai_body(const TranslationConfig& config, const std::vector<const Cue*>& context, const SelectedCues& batch) {
    Json ctx = Json::array();
    for (const Cue* c : context) {
        Json line = Json::object();
        line["src"] = c->text;
        // A context line without a translation gets an explicit null, so each line has the same
        // two members.
        line["tr"] = c->translation ? Json(*c->translation) : Json(nullptr);
        ctx.push_back(std::move(line));
    }
    Json items = Json::array();
    for (const Cue* c : batch) {
        Json item = Json::object();
        item["id"] = c->id;
        item["speaker"] = c->speaker ? Json(*c->speaker) : Json(nullptr);
        item["src"] = c->text;
        items.push_back(std::move(item));
    }
    Json user = Json::object();
    user["context_before"] = std::move(ctx);
    user["items"] = std::move(items);

    Json body = Json::object();
    // The user message is itself JSON, but it goes in as text: the items are serialised once here
    // and escaped again when the body is written.
    body["messages"] = Json::array({Json{{"content", fill_prompt(source_name(config.source_lang), target_name(config.target_lang))},
                                         {"role", "system"}},
                                    Json{{"content", to_json_text(user)}, {"role", "user"}}});
    body["model"] = config.model;
    body["temperature"] = 0.2;
    return body;
}

// Each level's type is checked before the next lookup, so an unexpected shape ends in an error
// text. Only the first choice is read. `content` points into `reply` and is not copied.
Result<std::vector<TranslateItem>> read_openai_reply(const OJson& reply, const SelectedCues& batch) {
    const OJson* content = nullptr;
    if (reply.is_object()) {
        auto ch = reply.find("choices");
        if (ch != reply.end() && ch->is_array() && !ch->empty() && (*ch)[0].is_object()) {
            auto msg = (*ch)[0].find("message");
            if (msg != (*ch)[0].end() && msg->is_object()) {
                auto ct = msg->find("content");
                if (ct != msg->end() && ct->is_string()) content = &*ct;
            }
        }
    }
    if (!content) return err("응답에 번역 내용이 없습니다.");
    const std::string& text = content->get_ref<const std::string&>();
    const std::string unreadable = "번역 응답을 JSON으로 해석할 수 없습니다.";
    // Taking the span from the first "[" to the last "]" tolerates words or a code fence around
    // the array. A stray bracket in those words widens the span, and if it then does not parse,
    // the whole batch fails.
    auto open = text.find('[');
    auto close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return err(unreadable);
    auto arr = parse_json_strict(std::string_view(text).substr(open, close - open + 1));
    if (!arr || !arr->is_array()) return err(unreadable);

    std::vector<TranslateItem> items;
    items.reserve(batch.size());
    // Items are matched by id, so the reply may be in another order. Ids outside the batch are
    // ignored, and of two elements with the same id the first decides, even when its "tr" is
    // blank: the cue then gets the error.
    for (const Cue* c : batch) {
        TranslateItem item{c->id, std::nullopt, std::nullopt};
        const OJson* match = first_with_id(*arr, c->id);
        std::optional<std::string> tr;
        if (match) {
            auto t = match->find("tr");
            if (t != match->end()) tr = usable_text(*t);
        }
        if (tr) item.text = std::move(tr);
        else item.error = "응답에서 해당 항목이 누락되었습니다.";
        items.push_back(std::move(item));
    }
    return items;
}

Result<Json> deepl_body(const TranslationConfig& config, const std::vector<const Cue*>& context, const SelectedCues& batch) {
    const Language* target = find_language(config.target_lang);
    if (!target || target->deepl_target.empty()) return err("DeepL이 지원하지 않는 번역 대상 언어입니다.");
    Json body = Json::object();
    Json texts = Json::array();
    for (const Cue* c : batch) texts.push_back(c->text);
    body["text"] = std::move(texts);
    body["target_lang"] = std::string(target->deepl_target);
    // For "auto" the member is left out of the body; a named source language must have a DeepL
    // code of its own.
    if (config.source_lang != "auto") {
        const Language* source = find_language(config.source_lang);
        if (!source || source->deepl_source.empty()) return err("DeepL이 지원하지 않는 원문 언어입니다.");
        body["source_lang"] = std::string(source->deepl_source);
    }
    if (!context.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < context.size(); ++i) {
            if (i) joined += '\n';
            // Only the original text of the earlier cues is joined here, while openai_body passes
            // their translations too.
            joined += context[i]->text;
        }
        body["context"] = std::move(joined);
    }
    return body;
}

Result<std::vector<TranslateItem>> read_deepl_reply(const OJson& reply, const SelectedCues& batch) {
    const OJson* list = nullptr;
    if (reply.is_object()) {
        auto t = reply.find("translations");
        if (t != reply.end() && t->is_array()) list = &*t;
    }
    if (!list) return err("DeepL 응답 형식 오류");
    std::vector<TranslateItem> items;
    items.reserve(batch.size());
    // This reply is matched by position: the n-th translation belongs to the n-th text sent, so
    // deepl_body must add the texts in batch order. A list that is too short gives errors for the
    // cues at the end, and surplus entries are ignored.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        TranslateItem item{batch[i]->id, std::nullopt, std::nullopt};
        std::optional<std::string> text;
        if (i < list->size() && (*list)[i].is_object()) {
            auto t = (*list)[i].find("text");
            if (t != (*list)[i].end()) text = usable_text(*t);
        }
        if (text) item.text = std::move(text);
        else item.error = "DeepL 응답 누락";
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<TranslateItem> batch_failure_items(const SelectedCues& batch, const std::string& error) {
    std::vector<TranslateItem> items;
    items.reserve(batch.size());
    for (const Cue* c : batch) items.push_back(TranslateItem{c->id, std::nullopt, error});
    return items;
}

Result<std::vector<TranslateItem>> translate_batches(const ProgressSink& sink, Jobs& jobs, const TranslateRequest& req,
                                                     const TranslationConfig& config, std::optional<std::string> api_key,
                                                     const SelectedCues& selected, std::size_t batch_size) {
    std::vector<TranslateItem> result;
    if (selected.empty()) return result;
    // A size of 0 would never advance `start`, and the loop would not end.
    batch_size = std::max<std::size_t>(batch_size, 1);
    const bool deepl = config.provider == "deepl";
    const std::size_t total = selected.size();
    result.reserve(total);
    for (std::size_t start = 0, number = 0; start < total; start += batch_size, ++number) {
        if (!jobs.contains(req.job_id)) return err(CANCELLED_TEXT);
        SelectedCues batch(selected.begin() + static_cast<std::ptrdiff_t>(start),
                           selected.begin() + static_cast<std::ptrdiff_t>(std::min(total, start + batch_size)));
        // The context comes from all of the request's cues, not just the selected ones, so a line
        // that is not being translated can still serve as context.
        auto [from, to] = context_range(req, *batch.front());
        std::vector<const Cue*> context;
        for (std::size_t i = from; i < to; ++i) context.push_back(&req.cues[i]);

        // A cancel while the batch's request is under way stops that request at once.
        bool stopped = false;
        // `stopped` latches: once the job's key has been seen missing, the answer stays true even
        // if the key were to appear again. It also tells the code below that a cancel was seen
        // during the request.
        const std::function<bool()> cancelled = [&] { return stopped = stopped || !jobs.contains(req.job_id); };
        auto items = deepl ? deepl_batch(config, api_key, context, batch, cancelled)
                           : openai_batch(config, api_key, context, batch, cancelled);
        // Tested before `items`, so that a request ended by a cancel is not logged and reported as
        // a failed batch.
        if (stopped) return err(CANCELLED_TEXT);
        if (!items) {
            log_warn("translate", "배치 실패(" + std::to_string(batch.size()) + "개): " + items.error());
            items = batch_failure_items(batch, items.error());
        }
        for (auto& it : *items) result.push_back(std::move(it));

        // Batches before this one were all full, so for 25 cues in batches of 10 the third pass
        // gives 2 * 10 + 5 = 25, or 100 %. Failed batches count as done too.
        std::size_t done = number * batch_size + batch.size();
        double pct = std::min(100.0, static_cast<double>(done) / static_cast<double>(total) * 100.0);
        sink("translate-progress", req.job_id, "번역 중 " + std::to_string(done) + "/" + std::to_string(total), pct);
    }
    return result;
}

}  // namespace vk
