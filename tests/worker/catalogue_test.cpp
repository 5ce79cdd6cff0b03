#include <gtest/gtest.h>

#include <set>

#include "worker/catalogue.h"
#include "lib/json.h"
#include "platform/process.h"

using namespace vk;

TEST(Catalogue, TwelveRowsInListOrder) {
    const char* ids[] = {"whisper-large-v3-turbo", "whisper-large-v3", "kotoba-whisper-v2.1", "sensevoice-small",
                         "qwen3-asr-1.7b", "qwen3-forced-aligner-0.6b", "nllb-200-distilled-600m",
                         "reazonspeech-nemo-v2", "buzzasr-japanese", "kana-whisper", "kotoba-whisper-v2.2",
                         "parakeet-tdt-0.6b-ja"};
    ASSERT_EQ(MODEL_CATALOGUE.size(), 12u);
    std::set<std::string_view> roles;
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& m = MODEL_CATALOGUE[i];
        EXPECT_EQ(m.id, ids[i]);
        EXPECT_TRUE(m.gpu && m.enabled && !m.diarization) << m.id;
        EXPECT_EQ(m.japanese, "verified");
        EXPECT_TRUE(m.env == "main" || m.env == "qwen" || m.env == "nemo") << m.id;
        roles.insert(m.role);
    }
    EXPECT_EQ(roles, (std::set<std::string_view>{"asr", "aligner", "translator"}));
    // A few cells checked in full.
    const auto& k = MODEL_CATALOGUE[2];
    EXPECT_EQ(k.size_mb, 2886u);
    EXPECT_EQ(k.vram_mb, 2253u);
    EXPECT_EQ(k.vram_note, "fp16 약 2.2GB 측정");
    const auto& n = MODEL_CATALOGUE[6];
    EXPECT_EQ(n.name, "NLLB-200 distilled 600M (번역)");
    EXPECT_EQ(n.license, "CC-BY-NC-4.0 (비상업)");
    EXPECT_EQ(n.timestamps, "-");
    EXPECT_EQ(&translator_model(), &n);
    EXPECT_EQ(MODEL_CATALOGUE[11].repo, "nvidia/parakeet-tdt_ctc-0.6b-ja");
    EXPECT_EQ(MODEL_CATALOGUE[9].note,
              "가나만 출력하는 일본어 모델(한자 없음). 한자 정답과 비교할 때는 '읽기 CER'로 보는 것이 정확합니다. "
              "일본어 음성으로 실제 실행 확인.");
}

TEST(Catalogue, LookupIsExact) {
    struct Case {
        std::string_view id;
        int row;  // -1: none
    } cases[] = {
        {"whisper-large-v3", 1},
        {"whisper-large-v3-turbo", 0},
        {"Whisper-large-v3", -1},
        {" whisper-large-v3", -1},
        {"whisper-large-v3 ", -1},
        {"", -1},
        {"nllb-200-distilled-600m", 6},
        {"parakeet-tdt-0.6b-ja", 11},
    };
    for (const auto& c : cases) {
        const ModelSpec* m = find_model(c.id);
        if (c.row < 0) EXPECT_EQ(m, nullptr) << c.id;
        else EXPECT_EQ(m, &MODEL_CATALOGUE[c.row]) << c.id;
    }
    EXPECT_EQ(find_model("nllb-200-distilled-600m")->role, "translator");
}

// The worker keeps its own table of ids and repositories; both must agree.
TEST(Catalogue, AgreesWithTheWorkersTable) {
    std::string script =
        "import ast, json, sys\n"
        "tree = ast.parse(open(sys.argv[1], encoding='utf-8').read())\n"
        "for node in tree.body:\n"
        "    if isinstance(node, ast.Assign) and any(getattr(t, 'id', None) == 'REPOS' for t in node.targets):\n"
        "        print(json.dumps(ast.literal_eval(node.value)))\n";
    platform::SpawnOptions o;
    o.argv = {"/usr/bin/python3", "-c", script, std::string(VELKORA_SOURCE_DIR) + "/worker/asr_worker.py"};
    auto out = platform::run_capture(o);
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_TRUE(out->status.success()) << out->err;
    auto table = parse_json_strict(out->out);
    ASSERT_TRUE(table.ok()) << out->out;
    ASSERT_TRUE(table->is_object());
    EXPECT_EQ(table->size(), MODEL_CATALOGUE.size());
    for (const auto& m : MODEL_CATALOGUE) {
        auto it = table->find(std::string(m.id));
        ASSERT_NE(it, table->end()) << m.id;
        EXPECT_EQ(it->get<std::string>(), m.repo) << m.id;
    }
}
