// The batch loop and the two services' requests and replies.
#include <gtest/gtest.h>

#include "lib/log.h"
#include "lib/text.h"
#include "translate/batches.h"
#include "translate/post_json.h"
#include "translate_fixtures.h"

using namespace vk;
using namespace vk::test;

namespace {

// The result points into `cues`, so that vector must outlive it and must not grow meanwhile.
SelectedCues all(const std::vector<Cue>& cues) {
    SelectedCues out;
    for (const auto& c : cues) out.push_back(&c);
    return out;
}

// Wraps the content in the smallest reply that read_openai_reply accepts: the text at
// choices[0].message.content.
OJson reply_with(const std::string& content) {
    OJson r = OJson::object();
    r["choices"] = OJson::array({OJson{{"message", OJson{{"content", content}}}}});
    return r;
}

class BatchTest : public TranslateTest {
protected:
    ScriptedServer server;
    TranslationConfig openai() const {
        TranslationConfig c;
        c.provider = "openai";
        // The two trailing slashes are deliberate: BatchesProgressAndTrailingSlashes expects the
        // request path to come out as /v1/chat/completions.
        c.base_url = server.url("/v1//");
        c.model = "m-1";
        return c;
    }
    Result<std::vector<TranslateItem>> run(const TranslateRequest& r, const TranslationConfig& c, const SelectedCues& sel,
                                           std::size_t batch, std::optional<std::string> key = std::nullopt) {
        // The job has to be registered first, since translate_batches gives up as cancelled once
        // it finds the job gone, as CancelBetweenBatchesDropsEverything shows.
        jobs.insert(r.job_id, 0);
        return translate_batches(sink(), jobs, r, c, std::move(key), sel, batch);
    }
    TranslateRequest request(std::size_t n) const {
        TranslateRequest r;
        r.job_id = "tr-5";
        r.cues = numbered_cues(n);
        return r;
    }
};

}  // namespace

TEST(BatchParts, OpenAiBody) {
    TranslationConfig c;
    c.model = "gpt-x";
    std::vector<Cue> cues = {cue(1, "前", "앞"), cue(2, "  ね \n"), cue(3, "x")};
    cues[1].speaker = "A";
    // The first cue is left out of the batch and passed as context instead, so it must show up
    // under "context_before" and not under "items".
    SelectedCues batch = {&cues[1], &cues[2]};
    Json body = openai_body(c, {&cues[0]}, batch);
    const std::string system =
        "You are a professional subtitle translator. Translate each Japanese subtitle line (field \"src\") into "
        "natural, concise Korean suitable for on-screen subtitles. Use the context lines to keep names, tone, and "
        "speakers consistent. Keep the number of items identical and do not merge or split lines. Reply with ONLY a "
        "JSON array of objects: [{\"id\": <id>, \"tr\": \"<translation>\"}].";
    // The user message is itself JSON text. The source keeps its blanks and line break, a cue
    // without a speaker gets null, and only context lines carry their translation.
    const std::string user =
        R"({"context_before":[{"src":"前","tr":"앞"}],"items":[{"id":2,"speaker":"A","src":"  ね \n"},{"id":3,"speaker":null,"src":"x"}]})";
    EXPECT_EQ(to_json_text(body), to_json_text(Json{{"messages", Json::array({Json{{"content", system}, {"role", "system"}},
                                                                              Json{{"content", user}, {"role", "user"}}})},
                                                    {"model", "gpt-x"},
                                                    {"temperature", 0.2}}));
    c.source_lang = "auto";
    c.target_lang = "en";
    // Here the whole body is turned into text, so the quotes of the inner JSON come out escaped,
    // which is why the last check looks for backslashes.
    std::string text = to_json_text(openai_body(c, {}, batch));
    EXPECT_NE(text.find("Translate each source-language (auto-detect) subtitle line"), std::string::npos);
    EXPECT_NE(text.find("natural, concise English suitable"), std::string::npos);
    EXPECT_NE(text.find(R"(\"context_before\":[])"), std::string::npos);
}

TEST(BatchParts, ContextComesFromTheWholeList) {
    TranslateRequest r;
    r.cues = {cue(1, "a"), cue(2, " "), cue(3, "c"), cue(4, "d"), cue(5, "e")};
    // The pair is a half-open range of positions in the request's list, reaching back at most
    // three cues. For the fifth cue, at position 4, it is {1, 4}: positions 1, 2 and 3, the blank
    // cue at 1 included.
    EXPECT_EQ(context_range(r, r.cues[0]), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(context_range(r, r.cues[1]), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(context_range(r, r.cues[4]), (std::pair<std::size_t, std::size_t>{1, 4}));
    // A cue that the request does not hold gets an empty range, not an error.
    Cue stranger = cue(99, "z");
    EXPECT_EQ(context_range(r, stranger), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(BatchParts, OpenAiReplies) {
    std::vector<Cue> cues = {cue(4, "a"), cue(5, "b")};
    SelectedCues batch = all(cues);
    const std::string missing = "응답에서 해당 항목이 누락되었습니다.";
    // The results follow the batch, not the reply: the first case answers 5 before 4 and still
    // yields 4, then 5. The array may stand within prose, and translations are trimmed. Ids must
    // be JSON integers, so "4" and 4.0 both leave cue 4 missing.
    struct Case {
        std::string content;
        std::vector<TranslateItem> items;
    } cases[] = {
        {R"(Here: [{"id":5,"tr":" 나 "},{"id":4,"tr":"가"}] done.)", {{4, "가", {}}, {5, "나", {}}}},
        {R"([{"id":"4","tr":"x"},{"id":4.0,"tr":"y"},{"id":5,"tr":"z"}])", {{4, {}, missing}, {5, "z", {}}}},
        {R"([{"id":4,"tr":"\u3000"},{"id":4,"tr":"late"},{"id":9,"tr":"other"}])", {{4, {}, missing}, {5, {}, missing}}},
        {R"([{"id":4},{"id":5,"tr":7},"x",null])", {{4, {}, missing}, {5, {}, missing}}},
    };
    // In the third case the first entry for id 4 decides: it is blank, so the later "late" is not
    // used, and the unknown id 9 is ignored. Entries that are no objects or lack a text for "tr"
    // leave their cue missing without failing the batch.
    for (const auto& c : cases) {
        auto r = read_openai_reply(reply_with(c.content), batch);
        ASSERT_TRUE(r.ok()) << c.content << r.error();
        EXPECT_EQ(*r, c.items) << c.content;
    }
    const std::string bad = "번역 응답을 JSON으로 해석할 수 없습니다.";
    // The JSON is taken from the first "[" to the last "]". For "[1] and [2]" that is the whole
    // text, which does not parse; the last content has an opening bracket but no closing one.
    for (const char* content : {"no brackets", "] before [", "[1] and [2]", "[{\"id\":4,}]", "{\"[\": 1}"})
        EXPECT_EQ(read_openai_reply(reply_with(content), batch).error(), bad) << content;
    // These replies are valid JSON without any content to read, so they get a message of their
    // own.
    for (const char* reply : {R"({})", R"({"choices":[]})", R"({"choices":[{"message":{}}]})",
                              R"({"choices":[{"message":{"content":null}}]})", R"([1])"})
        EXPECT_EQ(read_openai_reply(*parse_json_strict(reply), batch).error(), "응답에 번역 내용이 없습니다.") << reply;
}

TEST(BatchParts, DeepLBodyAndReply) {
    TranslationConfig c;
    std::vector<Cue> cues = {cue(1, "一"), cue(2, ""), cue(3, "三"), cue(4, "四")};
    SelectedCues batch = {&cues[3]};
    auto body = deepl_body(c, {&cues[0], &cues[1], &cues[2]}, batch);
    ASSERT_TRUE(body.ok());
    // Context lines are joined by line breaks, and the empty second cue leaves an empty line
    // between its neighbours.
    EXPECT_EQ(to_json_text(*body), R"({"context":"一\n\n三","source_lang":"JA","target_lang":"KO","text":["四"]})");
    c.source_lang = "auto";
    c.target_lang = "en";
    // With "auto" the source language is left out of the body, and so is the context when there is
    // none.
    EXPECT_EQ(to_json_text(*deepl_body(c, {}, batch)), R"({"target_lang":"EN-US","text":["四"]})");
    c.target_lang = "vi";
    // An unsupported language is refused while the body is being built, so no request is needed to
    // find out.
    EXPECT_EQ(deepl_body(c, {}, batch).error(), "DeepL이 지원하지 않는 번역 대상 언어입니다.");
    c.target_lang = "ko";
    c.source_lang = "th";
    EXPECT_EQ(deepl_body(c, {}, batch).error(), "DeepL이 지원하지 않는 원문 언어입니다.");

    // The reply carries no ids, so its texts are matched to the cues by position. Three cues meet
    // two texts here: the second is blank and the third is absent, and both count as missing. The
    // ids 1, 3 and 4 come from the cues themselves.
    SelectedCues three = {&cues[0], &cues[2], &cues[3]};
    auto items = read_deepl_reply(*parse_json_strict(R"({"translations":[{"text":" 일 "},{"text":" "}]})"), three);
    ASSERT_TRUE(items.ok());
    EXPECT_EQ(*items, (std::vector<TranslateItem>{{1, "일", {}}, {3, {}, "DeepL 응답 누락"}, {4, {}, "DeepL 응답 누락"}}));
    EXPECT_EQ(read_deepl_reply(*parse_json_strict(R"({"message":"x"})"), three).error(), "DeepL 응답 형식 오류");
}

TEST_F(BatchTest, BatchesProgressAndTrailingSlashes) {
    server.script(Json::array({{{"echo", "openai"}}}));
    TranslateRequest r = request(25);
    // 25 cues in batches of 12 make three requests, of 12, 12 and 1 cues.
    auto items = run(r, openai(), all(r.cues), 12);
    ASSERT_TRUE(items.ok()) << items.error();
    ASSERT_EQ(items->size(), 25u);
    EXPECT_EQ((*items)[24], (TranslateItem{25, "T:문장25", {}}));
    ASSERT_EQ(server.count(), 3);
    EXPECT_TRUE(starts_with(server.request(0), "POST /v1/chat/completions HTTP/1.1\r\n"));
    EXPECT_EQ(server.request_header(0, "authorization"), std::nullopt);
    // Parsed twice, because the message content is a JSON text inside the JSON body.
    auto last = Json::parse(Json::parse(server.request_body(2))["messages"][1]["content"].get<std::string>());
    EXPECT_EQ(last["items"].size(), 1u);
    // The last batch holds only cue 25, and its context reaches back into the batch before it:
    // cues 22, 23 and 24.
    EXPECT_EQ(last["context_before"].size(), 3u);
    EXPECT_EQ(last["context_before"][2]["src"], "문장24");
    auto p = progress();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].msg, "번역 중 12/25");
    // The share counts finished cues: 12 of 25 is 48 percent.
    EXPECT_DOUBLE_EQ(*p[0].pct, 48.0);
    EXPECT_EQ(p[1].msg, "번역 중 24/25");
    EXPECT_DOUBLE_EQ(*p[1].pct, 96.0);
    EXPECT_EQ(p[2].msg, "번역 중 25/25");
    EXPECT_DOUBLE_EQ(*p[2].pct, 100.0);
    EXPECT_EQ(p[2].event, "translate-progress");
    EXPECT_EQ(p[2].job_id, "tr-5");
}

TEST_F(BatchTest, NothingSelectedSendsNothing) {
    TranslateRequest r = request(2);
    auto items = translate_batches(sink(), jobs, r, openai(), std::nullopt, {}, 12);
    // An empty selection is a success with an empty list, and the sink is not called.
    ASSERT_TRUE(items.ok());
    EXPECT_TRUE(items->empty());
    EXPECT_EQ(server.count(), 0);
    EXPECT_TRUE(progress().empty());
}

TEST_F(BatchTest, OneFailedBatchAmongThree) {
    // One entry per request: only the second of the three batches, cues 4 to 6, is refused.
    server.script(Json::array({{{"echo", "openai"}}, {{"status", 400}, {"body", "bad batch"}}, {{"echo", "openai"}}}));
    TranslateRequest r = request(7);
    auto items = run(r, openai(), all(r.cues), 3, "sk-key");
    // A failed batch does not fail the call. Its error goes to each of its cues, and the batches
    // around it keep their translations.
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 7u);
    EXPECT_EQ((*items)[2], (TranslateItem{3, "T:문장3", {}}));
    for (int i = 3; i < 6; ++i) EXPECT_EQ((*items)[i], (TranslateItem{static_cast<std::uint32_t>(i + 1), {}, "HTTP 400: bad batch"}));
    EXPECT_EQ((*items)[6], (TranslateItem{7, "T:문장7", {}}));
    EXPECT_EQ(log_lines_from("translate"), (std::vector<std::string>{"배치 실패(3개): HTTP 400: bad batch"}));
    // The failed batch is reported as progress too, so the count still reaches the end.
    EXPECT_EQ(progress().size(), 3u);
    EXPECT_EQ(server.request_header(1, "authorization"), "Bearer sk-key");
}

TEST_F(BatchTest, CancelBetweenBatchesDropsEverything) {
    server.script(Json::array({{{"echo", "openai"}}}));
    TranslateRequest r = request(5);
    jobs.insert(r.job_id, 0);
    int calls = 0;
    ProgressSink cancel_after_first = [&](std::string_view, std::string_view, std::string_view, std::optional<double>) {
        // Removing the job is what cancels it. This happens in the report of the first batch, so
        // the loop must notice it before it sends the second.
        if (++calls == 1) jobs.remove("tr-5");
    };
    auto items = translate_batches(cancel_after_first, jobs, r, openai(), std::nullopt, all(r.cues), 2);
    // The two cues already translated are dropped: the caller gets the error and no partial list.
    EXPECT_EQ(items.error(), "취소되었습니다.");
    EXPECT_EQ(server.count(), 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(BatchTest, DeepLPlansAndMissingTranslations) {
    ScriptedServer free_host(true), paid_host(true);
    trust(free_host);
    set_deepl_bases_for_tests(free_host.url(), paid_host.url());
    // Two texts for three cues, so the last cue must come back as missing.
    free_host.script(Json::array({{{"body", R"({"translations":[{"text":"하나"},{"text":"둘"}]})"}}}));

    TranslateRequest r = request(3);
    TranslationConfig c;  // DeepL, free plan, ja -> ko
    auto items = run(r, c, all(r.cues), 12, "dk:fx");
    ASSERT_TRUE(items.ok()) << items.error();
    EXPECT_EQ(*items, (std::vector<TranslateItem>{{1, "하나", {}}, {2, "둘", {}}, {3, {}, "DeepL 응답 누락"}}));
    ASSERT_EQ(free_host.count(), 1);
    EXPECT_TRUE(starts_with(free_host.request(0), "POST /v2/translate HTTP/1.1\r\n"));
    EXPECT_EQ(free_host.request_header(0, "authorization"), "DeepL-Auth-Key dk:fx");
    // The first batch has no cues before it, so the body has no "context" field.
    EXPECT_EQ(free_host.request_body(0), R"({"source_lang":"JA","target_lang":"KO","text":["문장1","문장2","문장3"]})");

    // The paid plan goes to the other host; that host's certificate comes from another test CA, so
    // trust it instead.
    trust(paid_host);
    paid_host.script(Json::array({{{"echo", "deepl"}}}));
    c.deepl_free = false;
    // Batches of two make two requests. The second sends cue 3 alone, with cues 1 and 2 as its
    // context.
    items = run(r, c, all(r.cues), 2, "dk");
    ASSERT_TRUE(items.ok());
    EXPECT_EQ((*items)[2], (TranslateItem{3, "D:문장3", {}}));
    EXPECT_EQ(paid_host.count(), 2);
    // Still the one request from the first run: changing deepl_free moved the traffic completely.
    EXPECT_EQ(free_host.count(), 1);
    EXPECT_EQ(paid_host.request_body(1), R"({"context":"문장1\n문장2","source_lang":"JA","target_lang":"KO","text":["문장3"]})");
}

TEST_F(BatchTest, DeepLReplyWithoutTranslationsFailsTheBatch) {
    ScriptedServer host(true);
    use_deepl_host(host);
    host.script(Json::array({{{"body", R"({"message":"quota"})"}}}));
    TranslateRequest r = request(2);
    auto items = run(r, TranslationConfig{}, all(r.cues), 12, "dk");
    ASSERT_TRUE(items.ok());
    // Without a list of translations nothing can be matched, so both cues get the batch's error,
    // while the log has a single line for the batch.
    EXPECT_EQ(*items, (std::vector<TranslateItem>{{1, {}, "DeepL 응답 형식 오류"}, {2, {}, "DeepL 응답 형식 오류"}}));
    EXPECT_EQ(log_lines_from("translate"), (std::vector<std::string>{"배치 실패(2개): DeepL 응답 형식 오류"}));
}

// Expects the built-in addresses without a fixture, so bases set through set_deepl_bases_for_tests
// must not outlast the test that set them.
TEST(DeepLHosts, FreeAndPaid) {
    EXPECT_EQ(deepl_url(true), "https://api-free.deepl.com/v2/translate");
    EXPECT_EQ(deepl_url(false), "https://api.deepl.com/v2/translate");
}
