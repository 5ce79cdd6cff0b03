// The real runner against the real worker (deployed from the copy embedded in the program), with the
// worker's fake engine packages first on the module path and a real video through real extraction.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/worker_fixture.h"
#include "lib/file_io.h"
#include "lib/text.h"

using namespace vk;
using namespace vk::test;

namespace {

class RealWorkerTest : public AsrTest {
protected:
    void SetUp() override {
        AsrTest::SetUp();
        fakes = fs::path(VELKORA_SOURCE_DIR) / "worker" / "tests" / "fakes";
        setenv("PYTHONPATH", fakes.c_str(), 1);
        setenv("FAKE_LOG", (root / "calls.jsonl").c_str(), 1);
        video = make_video("clip.mkv", 3.0);
    }
    void TearDown() override {
        for (auto* v : {"PYTHONPATH", "FAKE_LOG", "FAKE_VAD", "FAKE_TEXTS", "FAKE_ALIGN"}) unsetenv(v);
        AsrTest::TearDown();
    }
    Json req(const std::string& engine, const std::string& job) const {
        return {{"job_id", job}, {"engine", engine}, {"device", "cpu"}, {"language", "ja"},
                {"video_path", video.string()}, {"start_sec", 1}};
    }
    fs::path fakes, video;
};

}  // namespace

TEST_F(RealWorkerTest, TranscribeAndAlign) {
    install_model(*find_model("kana-whisper"));
    // Speech regions relative to the range from 1 s on; the second region's text is blank.
    setenv("FAKE_VAD", "[[0.5, 1.0], [1.1, 1.2], [0.25, 0.5]]", 1);
    setenv("FAKE_TEXTS", R"([" こんにちは ", "  ", "世界"])", 1);
    auto r = call("asr_transcribe", {{"req", req("kana-whisper", "asr-e2e")}});
    ASSERT_TRUE(r.ok()) << r.error() << read_file(data() / "logs" / "kana-whisper.log");
    auto j = Json::parse(*r);
    ASSERT_EQ(j["cues"].size(), 2u);
    EXPECT_EQ(j["cues"][0]["text"], "世界");
    EXPECT_EQ(j["cues"][0]["start_ms"], 1250);
    EXPECT_EQ(j["cues"][0]["end_ms"], 1500);
    EXPECT_EQ(j["cues"][1]["text"], "こんにちは");
    EXPECT_EQ(j["cues"][1]["id"], 2);
    EXPECT_EQ(j["cues"][1]["start_ms"], 1500);
    EXPECT_EQ(j["cues"][1]["end_ms"], 2000);
    const auto& meta = j["meta"];
    EXPECT_EQ(meta["device"], "cpu");
    EXPECT_EQ(meta["timestamps"], "vad-segment");
    EXPECT_NEAR(meta["audio_s"].get<double>(), 2.0, 0.1);  // the 3-second track from 1 s on
    std::vector<std::string> keys;
    for (auto it = meta.begin(); it != meta.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_TRUE(exists_as_file(data() / "worker" / "asr_worker.py"));
    EXPECT_TRUE(exists_as_file(data() / "worker" / "engines_extra.py"));
    EXPECT_TRUE(fs::exists(data() / "logs" / "kana-whisper.log"));

    // The aligner of the qwen environment re-times the cues; translations stay with their cues.
    install_env("qwen");
    install_model(*find_model("qwen3-forced-aligner-0.6b"));
    // The first cue's words come out later than the second's, so the answer is re-ordered.
    setenv("FAKE_ALIGN", R"([[["a", 0.5, 0.6]], [["b", 0.0, 0.1]]])", 1);
    Json cues = Json::parse(R"([
        {"id":1,"start_ms":1000,"end_ms":1500,"text":"a","translation":"A"},
        {"id":2,"start_ms":1500,"end_ms":2000,"text":"b","translation":"B"}
    ])");
    r = call("asr_align", {{"req", req("qwen3-forced-aligner-0.6b", "align-e2e")}, {"cues", cues}});
    ASSERT_TRUE(r.ok()) << r.error() << read_file(data() / "logs" / "qwen3-forced-aligner-0.6b.log");
    j = Json::parse(*r);
    ASSERT_EQ(j["cues"].size(), 2u);
    // Clips start 0.3 s before each cue (from 1 s on); word times are added to the clip's start.
    EXPECT_EQ(j["cues"][0], Json::parse(R"({"id":1,"start_ms":1200,"end_ms":1300,"text":"b","translation":"B","speaker":null})"));
    EXPECT_EQ(j["cues"][1], Json::parse(R"({"id":2,"start_ms":1500,"end_ms":1600,"text":"a","translation":"A","speaker":null})"));
    EXPECT_EQ(j["meta"]["timestamps"], "word");
    EXPECT_FALSE(fs::exists(data() / "tmp" / "align_align_e2e.json"));
    bool progress_seen = false;
    for (const auto& e : events->named("asr-progress"))
        if (Json::parse(e.payload)["msg"] == "정렬 중 2/2") progress_seen = true;
    EXPECT_TRUE(progress_seen);
}
