/*
 * Drives the set_default_engine command and reads settings.json back from disk, so the file counts
 * as well as the answer. An accepted engine is merged into the stored settings, a null, absent or
 * empty one clears the choice, and a refused one must leave the bytes alone. The check of a model
 * row is also called directly with made-up rows. The last test lets two threads save at once, each
 * changing its own setting.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lib/json.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "models/default_engine.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

// Parses the raw file instead of going through load_settings, so the tests see what was written,
// not what loading makes of it.
class DefaultEngineTest : public InstallTest {
protected:
    fs::path file() const { return data() / "settings.json"; }
    Json stored() { return Json::parse(read_file(file())); }
};

TEST_F(DefaultEngineTest, RefusedEnginesLeaveTheFileByteIdentical) {
    // Deliberately not in the form the application writes, so any rewrite would show.
    const std::string original = "{ \"schema_version\": 7, \"default_engine\": \"kana-whisper\",\n\"extra\": [1] }\n";
    write_file(file(), original);
    struct Case {
        Json engine;
        std::string error;
    };
    // Ids match exactly: another case or a trailing space makes one unknown, and a single space
    // does not count as empty. The last two rows name known models with another role, so they get
    // as far as the second message.
    const Case cases[] = {
        {" ", "알 수 없는 엔진"},
        {"KOTOBA-WHISPER-V2.2", "알 수 없는 엔진"},
        {"kotoba-whisper-v2.2 ", "알 수 없는 엔진"},
        {"../settings", "알 수 없는 엔진"},
        {"qwen3-forced-aligner-0.6b", "음성인식 엔진만 기본값으로 지정할 수 있습니다."},
        {"nllb-200-distilled-600m", "음성인식 엔진만 기본값으로 지정할 수 있습니다."},
    };
    for (const auto& c : cases) {
        auto r = call("set_default_engine", Json{{"engine", c.engine}});
        ASSERT_FALSE(r.ok()) << c.engine;
        EXPECT_EQ(r.error(), c.error) << c.engine;
        EXPECT_EQ(read_file(file()), original) << c.engine;
    }
    auto lines = log_lines_from("set_default_engine");
    // Each refused call logs a start and a failure, so the six cases give twelve lines.
    ASSERT_EQ(lines.size(), 2 * std::size(cases));
    EXPECT_EQ(lines[0], "시작");
    EXPECT_EQ(lines[1], "실패: 알 수 없는 엔진");

    // An argument of another type is refused before the body runs.
    auto r = call("set_default_engine", Json{{"engine", 5}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "invalid args `engine` for command `set_default_engine`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_file(file()), original);
}

TEST_F(DefaultEngineTest, RowChecksInOrder) {
    auto row = [](std::string_view role, bool enabled) {
        return ModelSpec{"x", "X", "o/x", "main", role, 1, "", "", "", true, "가능", "", 1, false, "", enabled, ""};
    };
    const auto asr_off = row("asr", false);
    const auto aligner_off = row("aligner", false);
    const auto asr_on = row("asr", true);
    EXPECT_EQ(check_default_engine(nullptr).error(), "알 수 없는 엔진");
    // This row is both of the wrong role and disabled. Getting the role message shows that the
    // role is checked before the enabled flag.
    EXPECT_EQ(check_default_engine(&aligner_off).error(), "음성인식 엔진만 기본값으로 지정할 수 있습니다.");
    EXPECT_EQ(check_default_engine(&asr_off).error(), "비활성화된 엔진은 기본값으로 지정할 수 없습니다.");
    EXPECT_TRUE(check_default_engine(&asr_on).ok());
}

TEST_F(DefaultEngineTest, SetKeepsOtherSettingsAndClearWritesNull) {
    write_file(file(), R"({"schema_version":3,"ffmpeg_path":"/opt/ff","translation":{"provider":"openai","base_url":"u","model":"m","deepl_free":false,"batch_size":3}})");
    // Not installed and no environment: still accepted.
    auto r = call("set_default_engine", Json{{"engine", "parakeet-tdt-0.6b-ja"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
    Json j = stored();
    EXPECT_EQ(j["default_engine"], "parakeet-tdt-0.6b-ja");
    // The file said 3, but the version is not carried over as the other settings are: saving
    // writes 1.
    EXPECT_EQ(j["schema_version"], 1);
    EXPECT_EQ(j["ffmpeg_path"], "/opt/ff");
    EXPECT_EQ(j["translation"]["provider"], "openai");
    // Loading and formatting again gives the same bytes, so the file is in the application's own
    // form.
    EXPECT_EQ(read_file(file()), settings_file_text(load_settings()));

    for (const Json& args : {Json{{"engine", nullptr}}, Json::object(), Json{{"engine", ""}}}) {
        // Sets an engine before each way of clearing; otherwise the second and third rounds would
        // pass on the null left by the first.
        ASSERT_TRUE(call("set_default_engine", Json{{"engine", "kana-whisper"}}).ok());
        r = call("set_default_engine", args);
        ASSERT_TRUE(r.ok()) << args.dump();
        j = stored();
        // The key has to stay in the file with null as its value. The subscript below could not
        // tell that from an absent key.
        EXPECT_TRUE(j.contains("default_engine"));
        EXPECT_TRUE(j["default_engine"].is_null()) << args.dump();
        EXPECT_EQ(j["ffmpeg_path"], "/opt/ff");
    }
    auto lines = log_lines_from("set_default_engine");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "시작");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the line open.
    EXPECT_EQ(lines[1].rfind("완료 (", 0), 0u);
}

TEST_F(DefaultEngineTest, CorruptFileGivesDefaultsAndWriteFailureIsTheError) {
    write_file(file(), "{not json");
    ASSERT_TRUE(call("set_default_engine", Json{{"engine", "sensevoice-small"}}).ok());
    // Settings that cannot be parsed count as defaults, so the command succeeds and replaces the
    // whole file.
    Settings expected;
    expected.default_engine = "sensevoice-small";
    EXPECT_EQ(read_file(file()), settings_file_text(expected));

    // No room for the new file: the write fails and the file stays as it was.
    const std::string before = read_file(file());
    // The lambda ends the life of NoFileGrowth with this one call, before the checks below run.
    auto r = [&] {
        NoFileGrowth full;
        return call("set_default_engine", Json{{"engine", "kana-whisper"}});
    }();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("파일 저장 실패 (" + path_text(file()) + "): ", 0), 0u) << r.error();
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(log_lines_from("set_default_engine").back(), "실패: " + r.error());
}

TEST_F(DefaultEngineTest, ConcurrentSettingsWritersLoseNoChange) {
    // Every load-change-save runs under the one settings lock: the default engine written by one
    // thread and the FFmpeg path written by another both survive.
    write_file(root / "ffmpeg", "");
    const std::string ffmpeg = path_text(root / "ffmpeg");
    std::thread a([&] {
        for (int i = 0; i < 40; ++i) EXPECT_TRUE(set_default_engine(std::string("kana-whisper")).ok());
    });
    std::thread b([&] {
        for (int i = 0; i < 40; ++i) {
            // These settings name no default engine, so storing them whole would wipe the other
            // thread's choice.
            Settings s;
            s.ffmpeg_path = ffmpeg;
            EXPECT_TRUE(set_settings(s).ok());
        }
    });
    a.join();
    b.join();
    Json j = stored();
    EXPECT_EQ(j["default_engine"], "kana-whisper");
    EXPECT_EQ(j["ffmpeg_path"], ffmpeg);
}
