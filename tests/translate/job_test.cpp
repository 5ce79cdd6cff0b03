// The translation commands through the dispatcher: configuration, the job's checks, both roads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <regex>

#include "lib/log.h"
#include "lib/text.h"
#include "translate/batches.h"
#include "translate/job.h"
#include "translate/post_json.h"
#include "translate_fixtures.h"

using namespace vk;
using namespace vk::test;

namespace {

// The member order is part of the expectation: ConfigurationCommands compares this text with the
// command's answer as a string. Elsewhere it is parsed and serves as a valid base of which a test
// changes one or two members.
const char* kDefaults =
    R"({"source_lang":"ja","target_lang":"ko","provider":"deepl","base_url":"https://api.openai.com/v1","model":"gpt-4o-mini","deepl_free":true,"batch_size":12})";

// Drives the commands by name through call(), so argument parsing, logging and the job table take
// part in each run. settings() is the file that set_translation_config writes and that a test may
// also plant by hand.
class JobTest : public TranslateTest {
protected:
    fs::path settings() const { return data() / "settings.json"; }
    // Writes the file directly and so goes round the checks of set_translation_config; values that
    // the command refuses, such as the provider "OpenAI", can then reach the job's own checks. The
    // three strings are spliced in unescaped and must need no JSON escaping.
    void write_config(const std::string& provider, const std::string& src, const std::string& tgt) {
        write_file(settings(), R"({"translation":{"source_lang":")" + src + R"(","target_lang":")" + tgt +
                                   R"(","provider":")" + provider +
                                   R"(","base_url":"https://x","model":"m","deepl_free":true,"batch_size":12}})");
    }
    // The job id matters just to tests that cancel the job or look for its entry afterwards; those
    // pass their own.
    CommandResult translate(const std::vector<Cue>& cues, const std::string& job = "tr-1") {
        return call("translate_cues", {{"req", req(cues, job)}});
    }
};

}  // namespace

TEST_F(JobTest, ConfigurationCommands) {
    // No settings file exists yet, so the answer must be the built-in defaults, byte for byte.
    EXPECT_EQ(*call("get_translation_config"), kDefaults);
    Json c = Json::parse(kDefaults);
    // Each row spoils one member of an otherwise valid configuration. Codes and provider names are
    // compared with case, so "JA" and "OpenAI" fail, and "auto" is refused as a target.
    struct Refusal {
        const char* key;
        Json value;
        const char* error;
    } refusals[] = {
        {"provider", "OpenAI", "알 수 없는 번역 제공자"}, {"provider", "", "알 수 없는 번역 제공자"},
        {"target_lang", "auto", "알 수 없는 언어 코드"},    {"source_lang", "AUTO", "알 수 없는 언어 코드"},
        {"source_lang", "JA", "알 수 없는 언어 코드"},
    };
    for (const auto& r : refusals) {
        Json bad = c;
        bad[r.key] = r.value;
        EXPECT_EQ(call("set_translation_config", {{"config", bad}}).error(), r.error) << r.key;
    }
    // With two wrong members the provider is the one reported, which fixes the order of the
    // checks.
    Json both = c;
    both["provider"] = "x";
    both["target_lang"] = "xx";
    EXPECT_EQ(call("set_translation_config", {{"config", both}}).error(), "알 수 없는 번역 제공자");
    // None of the refused calls above may have created the file; a check made after the write
    // would show up here.
    EXPECT_FALSE(fs::exists(settings()));

    Json odd = {{"provider", "nllb"}, {"base_url", "ftp://x"}, {"model", ""}, {"deepl_free", false},
                {"batch_size", 500}, {"api_key", "sk-not-stored"}};
    ASSERT_TRUE(call("set_translation_config", {{"config", odd}}).ok());
    EXPECT_EQ(*call("get_translation_config"),
              R"({"source_lang":"ja","target_lang":"ko","provider":"nllb","base_url":"ftp://x","model":"","deepl_free":false,"batch_size":500})");
    EXPECT_EQ(read_file(settings()).find("sk-not-stored"), std::string::npos);
    // rfind with start position 0 can match only at the front, so this tests a prefix; the rest of
    // the line is left open. Reading the configuration logs nothing, while saving it does.
    EXPECT_EQ(log_lines_from("set_translation_config").back().rfind("완료 (", 0), 0u);
    EXPECT_TRUE(log_lines_from("get_translation_config").empty());

    // Equal languages may be saved. The refusal comes from translate_cues, as ChecksBeforeAnyWork
    // shows.
    Json same = c;
    same["source_lang"] = "ko";
    EXPECT_TRUE(call("set_translation_config", {{"config", same}}).ok());

    // Unlike the languages, batch_size has no default. A missing member and a missing `config`
    // argument both fail while the arguments are read, with different endings to the message.
    Json no_batch = c;
    no_batch.erase("batch_size");
    EXPECT_EQ(call("set_translation_config", {{"config", no_batch}}).error(),
              "invalid args `config` for command `set_translation_config`: missing field `batch_size`");
    EXPECT_EQ(call("set_translation_config", Json::object()).error(),
              "invalid args `config` for command `set_translation_config`: command set_translation_config missing "
              "required key config");
}

TEST_F(JobTest, ConfigurationWriteFailureKeepsTheFile) {
    // A first successful save gives the failing one something to destroy: a write straight into
    // the file could leave it empty or cut short.
    ASSERT_TRUE(call("set_translation_config", {{"config", Json::parse(kDefaults)}}).ok());
    const std::string before = read_file(settings());
    Json c = Json::parse(kDefaults);
    c["provider"] = "openai";
    // The guard lives just as long as the lambda. It must be gone before the file is read back and
    // before the test reports, as those may write files themselves.
    auto r = [&] {
        NoFileGrowth full;
        return call("set_translation_config", {{"config", c}});
    }();
    ASSERT_FALSE(r.ok());
    // What follows the path is not compared, just the fixed part with the file's full path.
    EXPECT_TRUE(starts_with(r.error(), "파일 저장 실패 (" + (data() / "settings.json").string() + "): ")) << r.error();
    EXPECT_EQ(read_file(settings()), before);
    // The log line carries the same text that the caller receives.
    EXPECT_EQ(log_lines_from("set_translation_config").back(), "실패: " + r.error());
}

TEST_F(JobTest, ChecksBeforeAnyWork) {
    std::vector<Cue> cues = {cue(1, "こんにちは")};
    // Nothing is configured, so the default provider deepl applies, and no key is stored for it.
    EXPECT_EQ(translate(cues).error(), "DeepL API 키가 설정되지 않았습니다.");
    // An empty only_ids differs from an absent one: it selects no cue. The key is still missing,
    // yet the call succeeds, so an empty selection must end the job before the key is looked up.
    auto empty = call("translate_cues", {{"req", {{"job_id", "tr-2"}, {"cues", Json::parse(cues_to_json(cues))}, {"only_ids", Json::array()}}}});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "[]");
    // The last two lines belong to the empty run; the refused call before it has left its own. The
    // job's line under "translate", with languages and batch size, is written by neither.
    auto lines = log_lines_from("translate_cues");
    EXPECT_EQ(lines[lines.size() - 2], "시작");
    EXPECT_TRUE(starts_with(lines.back(), "완료 ("));
    EXPECT_TRUE(log_lines_from("translate").empty());

    // The settings are written by hand because the command would refuse the first three rows. In
    // the last row two things are wrong, the model is missing and the source is "auto"; the
    // missing model is reported first. With the model installed, the other message appears in
    // AutoSourceIsRefusedAndLeavesNoFile.
    struct Case {
        const char* provider;
        const char* src;
        const char* tgt;
        const char* error;
    } cases[] = {
        {"OpenAI", "ja", "ko", "알 수 없는 번역 제공자"},
        {"openai", "ja", "auto", "알 수 없는 언어 코드"},
        {"openai", "JA", "ko", "알 수 없는 언어 코드"},
        {"openai", "ko", "ko", "원문 언어와 번역 언어가 같습니다."},
        {"nllb", "auto", "ko", "NLLB 모델이 설치되어 있지 않습니다. 모델 관리에서 설치하세요."},
    };
    for (const auto& c : cases) {
        write_config(c.provider, c.src, c.tgt);
        EXPECT_EQ(translate(cues).error(), c.error) << c.provider << c.src << c.tgt;
    }
    // The same languages are refused even when nothing would be selected.
    write_config("deepl", "ko", "ko");
    // The text is all white space, with the ideographic space U+3000 among it, so select_cues
    // would drop the cue. If selection came first, the answer would be "[]" instead of this error.
    EXPECT_EQ(translate({cue(1, " \u3000\t\n")}).error(), "원문 언어와 번역 언어가 같습니다.");
    // The predicate accepts every entry, so an empty result means that no refused call has left a
    // job registered.
    EXPECT_TRUE(dispatcher.state().jobs.collect_remove([](const std::string&) { return true; }).empty());
}

TEST(JobParts, BaseAddresses) {
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://api.openai.com/v1", true},
        {"https://anything at all", true},
        {"http://localhost", true},
        {"http://localhost:11434/v1", true},
        {"http://localhost/v1", true},
        {"http://127.0.0.1", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1/v1", true},
        {"http://192.168.0.5:8080/v1", false},
        {"http://[::1]:8080/v1", false},
        {"http://localhost.evil", false},
        {"http://localhost.evil.com/v1", false},
        {"http://localhostx", false},
        {"http://127.0.0.12", false},
        {"http://127.0.0.1.nip.io", false},
        {"http://localhost:@x", false},
        {"http://localhost:80@evil.com/v1", false},
        {"http://localhost@127.0.0.1", false},
        {"HTTPS://api.openai.com", false},
        {"HTTP://localhost", false},
        {"http://LOCALHOST", false},
        {"", false},
        {"ftp://localhost", false},
        {"http://localhost:abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(openai_base_allowed(c.address), c.allowed) << c.address;
}

TEST(JobParts, WorkFileNamesAndSelection) {
    // A character outside the permitted set becomes one underscore, counted by character and not
    // by byte: the three UTF-8 bytes of 한 give a single "_".
    EXPECT_EQ(nllb_work_file_name("tr-1734567890123"), "tr_tr_1734567890123.json");
    EXPECT_EQ(nllb_work_file_name("a/b c한d"), "tr_a_b_c_d.json");
    TranslateRequest r;
    // Cues 2 and 3 are blank or empty and are left out, so 1, 4 and 5 remain.
    r.cues = {cue(1, "a"), cue(2, " \u3000\t\r\n"), cue(3, ""), cue(4, "d"), cue(5, "e")};
    EXPECT_EQ(select_cues(r).size(), 3u);
    // The ids filter but do not order: the result follows the cue list, so 1 comes before 5. Id 2
    // is dropped because its text is blank, and 77, which no cue has, is passed over without an
    // error.
    r.only_ids = std::vector<std::uint32_t>{5, 2, 77, 1};
    auto sel = select_cues(r);
    ASSERT_EQ(sel.size(), 2u);
    // The selection holds pointers to the request's cues, so the request must outlive it and its
    // cue list must not be changed meanwhile.
    EXPECT_EQ(sel[0]->id, 1u);
    EXPECT_EQ(sel[1]->id, 5u);
}

TEST(JobParts, WorkerTranslations) {
    std::vector<Cue> cues = {cue(1, "a"), cue(2, "b"), cue(3, "c"), cue(1, "dup")};
    // Two cues share id 1, to show that the answer is built per selected cue and not per id.
    SelectedCues sel = {&cues[0], &cues[1], &cues[2], &cues[3]};
    // Entries without an integer id are skipped: the string "2", the bare 5 and the floating 3.0.
    // Id 1 is trimmed to "하나". For id 2 the first entry is blank and decides; "late" does not
    // replace it.
    Json segs = Json::parse(R"([{"id":"2","text":"no"},{"id":1,"text":" 하나 "},{"id":2,"text":" "},{"id":2,"text":"late"},5,{"id":3.0,"text":"x"}])");
    auto items = collect_worker_translations(sel, segs);
    // One item per cue, in selection order. Cue 3 has no usable entry and gets the error, and both
    // cues with id 1 receive the same text.
    EXPECT_EQ(items, (std::vector<TranslateItem>{{1, "하나", {}}, {2, {}, "번역 결과 없음"}, {3, {}, "번역 결과 없음"}, {1, "하나", {}}}));
    // Without any worker output each cue still gets its item, so the caller can match answers to
    // cues.
    EXPECT_EQ(collect_worker_translations(sel, Json::array()).size(), 4u);
}

TEST_F(JobTest, OpenAiThroughTheCommand) {
    ScriptedServer server;
    // One entry serves both requests below: the last entry of a script answers whatever comes
    // after it.
    server.script(Json::array({{{"echo", "openai"}}}));
    // A batch size of 0 is raised to 1, so the two cues that are not blank make two requests and
    // two progress events.
    configure({{"provider", "openai"}, {"base_url", server.url("/v1")}, {"batch_size", 0}, {"model", "local-m"}});
    auto r = translate({cue(1, "一"), cue(2, " "), cue(3, "三")}, "tr-9");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, R"([{"id":1,"text":"T:一","error":null},{"id":3,"text":"T:三","error":null}])");
    EXPECT_EQ(server.count(), 2);
    // The item count is taken after the selection (2 of 3 cues), and the batch size is the one in
    // use, not the 0 from the settings.
    EXPECT_EQ(log_lines_from("translate"), (std::vector<std::string>{"ja→ko 제공자=openai 모델=local-m 항목=2개 배치=1"}));
    // The job takes itself out of the table when it ends; an entry left behind would stay known to
    // cancel_job.
    EXPECT_FALSE(jobs.contains("tr-9"));
    EXPECT_EQ(events->named("translate-progress").size(), 2u);

    // Saving accepts such an address, so the job must check it before it sends anything.
    configure({{"provider", "openai"}, {"base_url", "http://localhost.evil"}});
    EXPECT_EQ(translate({cue(1, "x")}).error(), "API 주소는 https:// 이거나 로컬(localhost) 주소여야 합니다.");
    // The upper limit is 40: the configured 100 is logged as 40. The model is back at its default
    // because configure does not carry over values from the earlier call.
    configure({{"provider", "openai"}, {"base_url", server.url("/v1")}, {"batch_size", 100}});
    (void)translate({cue(1, "x")});
    EXPECT_EQ(log_lines_from("translate").back(), "ja→ko 제공자=openai 모델=gpt-4o-mini 항목=1개 배치=40");
}

TEST_F(JobTest, MigratedKeyWithLineBreaksNeverReachesTheWire) {
    ScriptedServer host(true);
    use_deepl_host(host);
    host.script(Json::array({{{"echo", "deepl"}}}));
    // In the raw string \r\n are JSON escapes, so the key read from the file holds a real carriage
    // return and line feed. Writing the file directly goes round set_api_key.
    write_file(data() / "api-keys.json", R"({"deepl":"dk\r\nX-Injected: yes"})");
    auto r = translate({cue(1, "一"), cue(2, "二")});
    // A batch that cannot be sent does not fail the command: the call succeeds and each cue of the
    // batch carries the error.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, R"([{"id":1,"text":null,"error":"builder error"},{"id":2,"text":null,"error":"builder error"}])");
    EXPECT_EQ(host.count(), 0);
    // The message for the refused header must not quote its value, or the key would end up in the
    // log.
    for (const auto& e : log_snapshot()) EXPECT_EQ(e.msg.find("X-Injected"), std::string::npos) << e.msg;

    // A clean key goes out in its header.
    ASSERT_TRUE(call("set_api_key", {{"provider", "deepl"}, {"key", "dk-clean"}}).ok());
    r = translate({cue(1, "一")});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, R"([{"id":1,"text":"D:一","error":null}])");
    EXPECT_EQ(host.request_header(0, "authorization"), "DeepL-Auth-Key dk-clean");
}

TEST_F(JobTest, CancelledHttpRunLeavesNoEntry) {
    ScriptedServer server;
    // The half second holds the first answer back while the cancel goes in. With a batch size of
    // 1, three cues would need three requests.
    server.script(Json::array({{{"echo", "openai"}, {"delay", 0.5}}}));
    configure({{"provider", "openai"}, {"base_url", server.url("/v1")}, {"batch_size", 1}});
    // Lets the canceller leave its loop if translate ends without having sent a request; otherwise
    // join would wait for ever. It must therefore be set before the join.
    std::atomic<bool> ended{false};
    std::thread canceller([&] {
        while (server.count() == 0 && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // This command names its argument jobId, whereas the translate request has job_id.
        EXPECT_TRUE(call("cancel_job", {{"jobId", "tr-c"}}).ok());
    });
    auto r = translate(numbered_cues(3), "tr-c");
    ended = true;
    canceller.join();
    EXPECT_EQ(r.error(), "취소되었습니다.");
    // The two remaining batches were not sent once the cancel was seen.
    EXPECT_EQ(server.count(), 1);
    EXPECT_FALSE(jobs.contains("tr-c"));
}

TEST_F(JobTest, CancelStopsTheRequestUnderWay) {
    // A cancel is seen within a second; a request that does not look for it runs to its time-out,
    // which is far beyond the time allowed here.
    constexpr auto kCancelBound = std::chrono::seconds(20);
    PostJsonTestHooks hooks;  // real waits between attempts
    // Thirty times the bound, so a request that ends within the bound has not ended by its
    // time-out.
    hooks.timeout = std::chrono::seconds(600);
    set_post_json_hooks_for_tests(hooks);
    // The first case is cancelled during a request, the second around the wait before the next
    // attempt. Left alone, the busy case would end after waits of 1.6 + 3.2 + 6.4 = 11.2 s, inside
    // the bound, so there the compared message and the log reveal a missed cancel, not the time.
    struct Case {
        const char* what;
        Json entry;
    } cases[] = {
        {"a service that never answers", {{"status", 200}, {"body", "{}"}, {"delay", 3600}}},
        {"a busy service, between attempts", {{"status", 503}, {"body", "busy"}}},
    };
    for (const auto& c : cases) {
        // An optional, so that the server can be destroyed early and its connection closed while
        // the test still runs.
        std::optional<ScriptedServer> server(std::in_place);
        server->script(Json::array({c.entry}));
        configure({{"provider", "openai"}, {"base_url", server->url("/v1")}, {"batch_size", 40}});
        // The future of std::async waits in its destructor, so leaving this scope with the request
        // still open would block until it ends. The failing branch below therefore drops the
        // server first.
        auto result = std::async(std::launch::async, [&] { return translate(numbered_cues(3), "tr-h"); });
        // Ends on the first request or when the job finishes without one; the assertion after it
        // tells the two apart. The wait_for is also the pause between looks.
        while (server->count() == 0 && result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        }
        ASSERT_GE(server->count(), 1) << c.what;
        EXPECT_TRUE(call("cancel_job", {{"jobId", "tr-h"}}).ok()) << c.what;
        if (result.wait_for(kCancelBound) != std::future_status::ready) {
            server.reset();  // the request ends with its connection
            result.wait();
            FAIL() << "translate_cues still waited for " << c.what << " " << kCancelBound.count()
                   << " s after cancel_job: the request under way did not stop for the cancel";
        }
        auto r = result.get();
        // If the job succeeded against expectation, its answer is compared and so appears in the
        // failure message.
        EXPECT_EQ(r.ok() ? *r : r.error(), "취소되었습니다.") << c.what;
        EXPECT_FALSE(jobs.contains("tr-h"));
        // A cancel is no failed batch.
        for (const auto& line : log_lines_from("translate")) EXPECT_FALSE(starts_with(line, "배치 실패")) << line;
    }
}

TEST_F(JobTest, ProvidersReportStoredKeysAndInstalledModels) {
    auto r = call("translation_providers");
    ASSERT_TRUE(r.ok());
    // openai is ready without a key, since local servers need none, though needs_key is true.
    // deepl is not ready until it has one. The order is fixed, and the indexes below rely on it.
    EXPECT_EQ(*r,
              R"J([{"id":"openai","name":"OpenAI 호환 API (OpenAI/OpenRouter/Ollama/LM Studio 등)","needs_key":true,"has_key":false,"local":false,"ready":true,"note":"키 없이도 로컬 서버(Ollama 등)는 사용 가능"},)J"
              R"J({"id":"deepl","name":"DeepL API","needs_key":true,"has_key":false,"local":false,"ready":false,"note":"일본어→한국어 지원"},)J"
              R"J({"id":"nllb","name":"로컬: NLLB-200 distilled 600M","needs_key":false,"has_key":false,"local":true,"ready":false,"note":"오프라인 실행, 라이선스 CC-BY-NC-4.0(비상업)"}])J");
    store->put("api-key:deepl", "d");
    // A key stored under the name of a provider that needs none is not reported: has_key stays
    // false for nllb.
    store->put("api-key:nllb", "n");
    install_model(*find_model("nllb-200-distilled-600m"));
    auto j = Json::parse(*call("translation_providers"));
    EXPECT_TRUE(j[1]["has_key"].get<bool>());
    EXPECT_TRUE(j[1]["ready"].get<bool>());
    EXPECT_FALSE(j[0]["has_key"].get<bool>());
    EXPECT_FALSE(j[2]["has_key"].get<bool>());
    EXPECT_TRUE(j[2]["ready"].get<bool>());
    // An installed model is not enough: without the folder envs/main nllb is no longer ready,
    // although the model was not touched.
    fs::remove_all(root / "envs" / "main");
    EXPECT_FALSE(Json::parse(*call("translation_providers"))[2]["ready"].get<bool>());
    EXPECT_TRUE(log_lines_from("translation_providers").empty());
}

TEST_F(JobTest, ReadsTheRequestAsObjectOrArrayAndRefusesABadOneWithoutLogging) {
    // The first missing required field is named, in the order job_id, cues: with job_id given it
    // is cues, with an empty object job_id.
    auto r = call("translate_cues", {{"req", {{"job_id", "x"}}}});
    EXPECT_EQ(r.error(), "invalid args `req` for command `translate_cues`: missing field `cues`");
    r = call("translate_cues", {{"req", Json::object()}});
    EXPECT_EQ(r.error(), "invalid args `req` for command `translate_cues`: missing field `job_id`");
    r = call("translate_cues", {{"req", 5}});
    EXPECT_EQ(r.error(), "invalid args `req` for command `translate_cues`: invalid type: integer `5`, expected struct TranslateRequest");
    // As an array the fields go by position. There are four, so a fifth element is refused; the
    // last two are optional, as the array of two further down is accepted.
    r = call("translate_cues", {{"req", Json::array({"tr-a", Json::array(), nullptr, nullptr, 1})}});
    EXPECT_TRUE(starts_with(r.error(), "invalid args `req` for command `translate_cues`: invalid length 5")) << r.error();
    // A request that cannot be read leaves neither a start nor a failure line, unlike one that the
    // job refuses.
    EXPECT_TRUE(log_lines_from("translate_cues").empty());
    r = call("translate_cues", {{"req", Json::array({"tr-a", Json::array()})}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "[]");
}

// The local model through the real worker with its fake packages.
class NllbTest : public JobTest {
protected:
    // The base goes first because the paths below lie under its root. The variables belong to the
    // whole process and are inherited by workers started later, so TearDown has to unset them, or
    // they would reach other tests.
    void SetUp() override {
        JobTest::SetUp();
        fs::path fakes = fs::path(VELKORA_SOURCE_DIR) / "worker" / "tests" / "fakes";
        setenv("PYTHONPATH", fakes.c_str(), 1);
        setenv("FAKE_LOG", (root / "calls.jsonl").c_str(), 1);
        install_model(*find_model("nllb-200-distilled-600m"));
    }
    void TearDown() override {
        unsetenv("PYTHONPATH");
        unsetenv("FAKE_LOG");
        JobTest::TearDown();
    }
    fs::path tmp() const { return data() / "tmp"; }
};

TEST_F(NllbTest, TranslatesThroughTheWorker) {
    configure({{"provider", "nllb"}, {"source_lang", "ja"}, {"target_lang", "ko"}});
    // The space and the Hangul in the job id have to be replaced for the work file's name, and the
    // blank cue 2 must not reach the worker.
    Json r = req({cue(1, " 一 "), cue(2, "  "), cue(3, "三")}, "tr-77 한");
    r["device"] = "cpu";
    auto out = call("translate_cues", {{"req", r}});
    ASSERT_TRUE(out.ok()) << out.error() << read_file(data() / "logs" / "nllb-200-distilled-600m.log");
    // The first answer has two spaces after [ko]: one from the fake model, one from the cue. Cue
    // texts thus go to the worker untrimmed, and just the ends of the answer are trimmed.
    EXPECT_EQ(*out, R"([{"id":1,"text":"[ko]  一","error":null},{"id":3,"text":"[ko] 三","error":null}])");
    std::string calls = read_file(root / "calls.jsonl");
    EXPECT_NE(calls.find("jpn_Jpan"), std::string::npos);
    EXPECT_NE(calls.find("kor_Hang"), std::string::npos);
    // The work file is gone after the run.
    EXPECT_TRUE(!fs::exists(tmp()) || fs::is_empty(tmp()));
    EXPECT_FALSE(events->named("translate-progress").empty());
}

TEST_F(NllbTest, WorkFileAndArgumentsWithAFakeWorker) {
    configure({{"provider", "nllb"}, {"source_lang", "en"}, {"target_lang", "ar"}});
    // The script copies the work file to root/work.json, because the job deletes the original
    // before the test could read it.
    fake_worker(R"PY(
seg = arg("--segments")
with open(seg, encoding="utf-8") as f:
    items = json.load(f)
with open(os.path.join(HERE, "..", "work.json"), "w", encoding="utf-8") as f:
    f.write(open(seg, encoding="utf-8").read())
out({"type": "progress", "msg": "번역 중 1/1", "pct": 100})
out({"type": "result", "segments": [{"id": it["id"], "text": "ok " + it["text"]} for it in items]})
)PY");
    // A link planted at the name the work file once had is never written through.
    const fs::path victim = root / "home" / ".bashrc";
    write_file(victim, "the user's own file");
    fs::create_directories(tmp());
    // nllb_work_file_name gives exactly this name for the job id "tr/1 x" used below. Opening it
    // for writing would follow the link and overwrite the target.
    fs::create_symlink(victim, tmp() / "tr_tr_1_x.json");
    // Lists directory entries by name without following links, so the planted link counts as an
    // entry of its own.
    auto work_files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp()))
            if (e.path().filename().string().rfind("tr_", 0) == 0) names.push_back(e.path().filename().string());
        return names;
    };
    auto out = call("translate_cues", {{"req", req({cue(4, "a\"b"), cue(9, "c")}, "tr/1 x")}});
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(read_file(root / "work.json"), R"([{"id":4,"text":"a\"b"},{"id":9,"text":"c"}])");
    auto argv = worker_argv();
    // What stands before --mode is how the worker is started, and is not compared here.
    auto at = std::find(argv.begin(), argv.end(), "--mode");
    ASSERT_NE(at, argv.end());
    std::vector<std::string> tail(at, argv.end());
    // Five options with a value each. The check has to stop the test on failure, since tail[3] is
    // read next.
    ASSERT_EQ(tail.size(), 10u);
    // A file of its own in tmp, named after the job with a random part before the extension.
    EXPECT_EQ(fs::path(tail[3]).parent_path(), tmp());
    EXPECT_TRUE(std::regex_match(fs::path(tail[3]).filename().string(), std::regex(R"(tr_tr_1_x\.[0-9a-f]{16}\.json)")))
        << tail[3];
    // The random name was checked on its own; a fixed text in its place lets the rest be compared
    // as a whole.
    tail[3] = "work file";
    // The request names no device, so cuda is the default. The codes en and ar from the settings
    // arrive in the model's own form.
    EXPECT_EQ(tail, (std::vector<std::string>{"--mode", "translate", "--segments", "work file", "--device", "cuda",
                                              "--src-lang", "eng_Latn", "--tgt-lang", "arb_Arab"}));
    EXPECT_EQ(work_files(), std::vector<std::string>{"tr_tr_1_x.json"});  // the planted link alone
    EXPECT_EQ(read_file(victim), "the user's own file");

    // A worker failure is the job's error, and the work file still goes.
    fake_worker(R"PY(
out({"type": "error", "msg": "모델 오류"})
sys.exit(1)
)PY");
    EXPECT_EQ(call("translate_cues", {{"req", req({cue(1, "a")}, "tr-f")}}).error(), "모델 오류");
    EXPECT_EQ(work_files(), std::vector<std::string>{"tr_tr_1_x.json"});
}

TEST_F(NllbTest, AutoSourceIsRefusedAndLeavesNoFile) {
    configure({{"provider", "nllb"}, {"source_lang", "auto"}});
    EXPECT_EQ(translate({cue(1, "a")}).error(), "NLLB는 원문 언어를 자동 감지할 수 없습니다. 원문 언어를 선택하세요.");
    // fs::is_empty throws for a path that does not exist, so this also relies on the tmp folder
    // being there when the job is refused.
    EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(NllbTest, TmpFolderThatCannotBeMade) {
    configure({{"provider", "nllb"}});
    // A plain file at the folder's path makes creating the folder fail, whatever rights the test
    // runs with.
    write_file(tmp(), "a file where the folder goes");
    auto r = translate({cue(1, "a")});
    ASSERT_FALSE(r.ok());
    // Just the common mark of a system error is looked for, not its wording or number.
    EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
}
