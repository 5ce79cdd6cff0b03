/*
 * Checks which model is recommended for a given machine, and how that choice and each model's fit
 * show up in the model list. Most tests pass hand-made hardware, and sometimes a small hand-made
 * catalogue, straight to the functions, so the real GPU plays no part. The command test takes no
 * hardware argument, so it injects the hardware globally and clears it again. The expected ids
 * follow two routes: nine tenths of the GPU memory picks a model directly, and otherwise a
 * preferred order is matched against the catalogue rows.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "worker/catalogue.h"
#include "lib/hardware.h"
#include "lib/json.h"
#include "models/model_list.h"
#include "models/model_status.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

HardwareInfo gpu(std::optional<std::uint64_t> vram, bool cuda = true) {
    HardwareInfo h;
    h.cpu_name = "test cpu";
    h.cuda = cuda;
    // Without cuda the name stays unset while the memory size is still filled in, so a test can
    // vary the two separately.
    if (cuda) h.gpu_name = "test gpu";
    h.vram_mb = vram;
    return h;
}

ModelSpec row(std::string_view id, std::string_view role, std::string_view cpu, bool enabled = true,
              std::uint64_t size_mb = 100, std::string_view repo = "org/x") {
    // The values are positional: they must follow the field order of ModelSpec, and two swapped
    // neighbouring strings would still compile. The order is the same as that of the first 17 keys
    // in the command test below.
    return ModelSpec{id, "name", repo, "main", role, size_mb, "MIT", "ja", "verified", true, cpu, "note",
                     2253, false, "VAD", enabled, "note"};
}

const ModelInfo& by_id(const std::vector<ModelInfo>& list, std::string_view id) {
    for (const auto& m : list)
        if (m.id == id) return m;
    // ADD_FAILURE records the failure but does not leave the function, so a reference still has to
    // be returned. The fallback needs a non-empty list, and the result points into the caller's
    // vector, which must outlive it.
    ADD_FAILURE() << "no model " << id;
    return list.front();
}

}  // namespace

class ModelListTest : public InstallTest {};

TEST_F(ModelListTest, RecommendationFollowsTheGpuMemory) {
    struct Case {
        HardwareInfo hw;
        std::string_view expected;
    };
    const Case cases[] = {
        {gpu(24576), "kotoba-whisper-v2.2"},
        {gpu(2504), "kotoba-whisper-v2.2"},  // 2504 * 9 / 10 = 2253: exactly the limit
        {gpu(2503), "sensevoice-small"},     // 2252: one below
        {gpu(1025), "sensevoice-small"},     // 922
        {gpu(1024), "kotoba-whisper-v2.2"},  // 921: the processor rule
        {gpu(std::nullopt), "kotoba-whisper-v2.2"},
        {gpu(24576, false), "kotoba-whisper-v2.2"},  // a memory size without a GPU name: processor rule
        {gpu(std::nullopt, false), "kotoba-whisper-v2.2"},
    };
    for (const auto& c : cases) {
        auto id = recommended_model_id(c.hw, MODEL_CATALOGUE);
        // Fatal because the next line reads the optional; a missing id ends the test and the
        // remaining cases do not run.
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(*id, c.expected) << c.hw.vram_mb.value_or(0) << " cuda " << c.hw.cuda;
    }
}

TEST_F(ModelListTest, ProcessorRuleTakesTheFirstQualifyingPreferredModel) {
    // Preferred order: kotoba-whisper-v2.2, whisper-large-v3, buzzasr-japanese, whisper-large-v3-turbo,
    // reazonspeech-nemo-v2, qwen3-asr-1.7b, ...
    const std::vector<ModelSpec> catalogue = {
        row("other-model", "asr", "가능"),                 // not preferred
        row("kotoba-whisper-v2.2", "asr", "가능", false),  // disabled
        row("whisper-large-v3", "aligner", "가능"),        // wrong role
        row("buzzasr-japanese", "asr", "불가"),            // not possible on the processor
        row("whisper-large-v3-turbo", "asr", "가"),        // shorter than the six bytes of 가능
        row("qwen3-asr-1.7b", "asr", "가능(느림)"),
        row("reazonspeech-nemo-v2", "asr", "가능"),
    };
    // The preferred order decides, not the row order. The first four preferred models drop out in
    // turn (disabled, wrong role, 불가, text too short), so reazonspeech-nemo-v2 is next and wins
    // although the qwen3 row stands before it.
    auto id = recommended_model_id(gpu(std::nullopt), catalogue);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, "reazonspeech-nemo-v2");

    // The two GPU choices are made without looking at the rows.
    id = recommended_model_id(gpu(2504), catalogue);
    ASSERT_TRUE(id.has_value());
    // 2504 MB reaches the limit, so this id comes back even though its row above is disabled.
    EXPECT_EQ(*id, "kotoba-whisper-v2.2");
}

// Each row fails a different condition: processor support, the enabled flag, the role.
TEST_F(ModelListTest, NoQualifyingModelRecommendsNothing) {
    const std::vector<ModelSpec> catalogue = {
        row("kotoba-whisper-v2.2", "asr", "불가"),
        row("whisper-large-v3", "asr", "가능", false),
        row("sensevoice-small", "translator", "가능"),
    };
    EXPECT_FALSE(recommended_model_id(gpu(std::nullopt), catalogue).has_value());
    // 1024 * 9 / 10 = 921 is too little for either GPU choice, so this machine ends at the
    // processor rule too.
    EXPECT_FALSE(recommended_model_id(gpu(1024), catalogue).has_value());
    for (const auto& m : list_model_infos(gpu(std::nullopt), catalogue)) EXPECT_FALSE(m.recommended) << m.id;
}

TEST_F(ModelListTest, StatusAndFitOverInjectedHardware) {
    auto at_limit = list_model_infos(gpu(2504), MODEL_CATALOGUE);
    ASSERT_EQ(at_limit.size(), 12u);
    EXPECT_EQ(by_id(at_limit, "kotoba-whisper-v2.2").fit, "gpu_ok");
    EXPECT_TRUE(by_id(at_limit, "kotoba-whisper-v2.2").recommended);

    // One megabyte less changes two results together: the kotoba row stops fitting, and the
    // recommendation moves to a model that still fits.
    auto below = list_model_infos(gpu(2503), MODEL_CATALOGUE);
    EXPECT_EQ(by_id(below, "kotoba-whisper-v2.2").fit, "vram_short");
    EXPECT_TRUE(by_id(below, "sensevoice-small").recommended);
    EXPECT_EQ(by_id(below, "sensevoice-small").fit, "gpu_ok");

    auto cpu_only = list_model_infos(gpu(std::nullopt), MODEL_CATALOGUE);
    int recommended = 0;
    for (const auto& m : cpu_only) {
        // This holds only while every catalogue row is enabled, because a disabled row reports
        // "disabled" even without a GPU.
        EXPECT_EQ(m.fit, "cpu_only") << m.id;
        EXPECT_FALSE(m.installed) << m.id;
        EXPECT_EQ(m.installed_mb, 0u) << m.id;
        EXPECT_FALSE(m.env_ready) << m.id;
        EXPECT_FALSE(m.runnable) << m.id;
        // The bool adds 0 or 1, so the total shows that exactly one record is flagged.
        recommended += m.recommended;
    }
    EXPECT_EQ(recommended, 1);
    EXPECT_TRUE(by_id(cpu_only, "kotoba-whisper-v2.2").recommended);

    // A memory size without a GPU name: the processor rule recommends, the fit still uses the size.
    auto nameless = list_model_infos(gpu(2503, false), MODEL_CATALOGUE);
    EXPECT_TRUE(by_id(nameless, "kotoba-whisper-v2.2").recommended);
    EXPECT_EQ(by_id(nameless, "kotoba-whisper-v2.2").fit, "vram_short");
    EXPECT_EQ(by_id(nameless, "sensevoice-small").fit, "gpu_ok");
}

TEST_F(ModelListTest, CommandAnswersTwelveRecordsInFieldOrder) {
    set_hardware_info_for_tests(gpu(2503));
    auto r = call("list_models");
    // Cleared before the first fatal check, which could otherwise leave the test early with the
    // injected GPU still set for later tests.
    set_hardware_info_for_tests(std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    auto parsed = parse_json_strict(*r);
    ASSERT_TRUE(parsed.ok());
    const OJson& arr = *parsed;
    ASSERT_TRUE(arr.is_array());
    ASSERT_EQ(arr.size(), 12u);
    // The catalogue fields come first, up to "note"; the seven after it are worked out for the
    // machine at hand.
    const std::vector<std::string> keys = {"id",       "name",       "repo",        "env",       "role",
                                           "size_mb",  "license",    "languages",   "japanese",  "gpu",
                                           "cpu",      "vram_note",  "vram_mb",     "diarization", "timestamps",
                                           "enabled",  "note",       "installed",   "installed_mb", "env_ready",
                                           "runnable", "fit",        "fit_note",    "recommended"};
    const std::set<std::string> flags = {"gpu", "diarization", "enabled", "installed", "env_ready", "runnable",
                                         "recommended"};
    const std::set<std::string> numbers = {"size_mb", "vram_mb", "installed_mb"};
    int recommended = 0;
    for (std::size_t i = 0; i < arr.size(); ++i) {
        EXPECT_EQ(arr[i]["id"], std::string(MODEL_CATALOGUE[i].id));
        std::vector<std::string> got;
        for (auto it = arr[i].begin(); it != arr[i].end(); ++it) {
            got.push_back(it.key());
            // A key in neither set must be a string, so a new boolean or numeric field has to be
            // added to its set as well as to keys.
            if (flags.count(it.key())) EXPECT_TRUE(it.value().is_boolean()) << it.key();
            else if (numbers.count(it.key())) EXPECT_TRUE(it.value().is_number_unsigned()) << it.key();
            else EXPECT_TRUE(it.value().is_string()) << it.key();
        }
        // Vector equality depends on order, so this catches a moved field as well as a missing or
        // extra one.
        EXPECT_EQ(got, keys);
        if (arr[i]["recommended"] == true) {
            ++recommended;
            EXPECT_EQ(arr[i]["id"], "sensevoice-small");
        }
    }
    EXPECT_EQ(recommended, 1);
    // Quiet: no start or completion lines.
    EXPECT_TRUE(log_lines_from("list_models").empty());
}
