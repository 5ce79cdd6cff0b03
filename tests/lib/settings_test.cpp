/*
 * Checks how settings.json is read, changed and written, mostly through the get_settings and
 * set_settings commands, so that the argument checks and the storage code are tested together.
 * Each test puts chosen text at file(), runs a command, then compares the answer or the raw bytes
 * left on disk. Reading falls back to the defaults as a whole when a file cannot be read and
 * leaves that file alone; a change moves such a file aside first. Two tests go below the commands:
 * one calls save_settings for the exact file layout, the other update_settings from several
 * threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lib/json.h"
#include "lib/log.h"
#include "lib/settings.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {
// Compared as text, so key order, the explicit nulls and the lack of spaces all count. The
// schema_version is 0 here because nothing has been stored yet; a saved file carries 1.
const char* kDefaultAnswer =
    R"({"translation":{"source_lang":"ja","target_lang":"ko","provider":"deepl","base_url":"https://api.openai.com/v1","model":"gpt-4o-mini","deepl_free":true,"batch_size":12},"schema_version":0,"ffmpeg_path":null,"ffprobe_path":null,"default_engine":null})";
// Leaves out source_lang and target_lang, which may be missing and then read as ja and ko. The
// five keys given here differ from the defaults, so a fallback to the defaults cannot pass for a
// successful read.
const char* kTranslation = R"({"provider":"openai","base_url":"u","model":"m","deepl_free":false,"batch_size":3})";
}  // namespace

class SettingsTest : public InstallTest {
protected:
    fs::path file() const { return data() / "settings.json"; }
    // Returns the raw answer text, not parsed JSON, so that tests can compare it exactly. A failed
    // call is recorded as a test failure and gives an empty string.
    std::string get() {
        auto r = call("get_settings");
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : "";
    }
};

TEST_F(SettingsTest, MissingFileAnswersDefaults) { EXPECT_EQ(get(), kDefaultAnswer); }

// One bad part discards the whole file: most cases carry a valid ffmpeg_path of /x, which would
// show up in the answer if the readable parts were kept.
TEST_F(SettingsTest, UnreadableFilesGiveTheDefaultsForEverything) {
    std::string tr = std::string(R"("translation":)") + kTranslation;
    // Among the less obvious refusals, 1.0 is no integer even though its value is whole, a
    // repeated key is an error, and an unknown key is tolerated only if its value is valid JSON.
    // The array form fails here with a null translation and a sixth element, where the readable
    // one has five.
    const std::string cases[] = {
        "",
        "   \n",
        "null",
        "5",
        "\xEF\xBB\xBF{}",
        R"({"ffmpeg_path":"/x","schema_version":-1})",
        R"({"ffmpeg_path":"/x","schema_version":1.0})",
        R"({"ffmpeg_path":"/x","ffmpeg_path":"/y"})",
        R"({"ffmpeg_path":"/x"} x)",
        R"({"ffmpeg_path":"/x","translation":{"source_lang":"ja","target_lang":"ko"}})",
        R"({"ffmpeg_path":"/x","unknown":[1,}})",
        R"({"ffmpeg_path":"/x","translation":null})",
        R"({"ffmpeg_path":"/x","schema_version":null})",
        R"({"ffmpeg_path":5})",
        R"([null,1,null,null,null,6])",
        R"({"ffmpeg_path":"/x",)" + tr + R"(,"default_engine":1})",
    };
    for (const auto& text : cases) {
        write_file(file(), text);
        EXPECT_EQ(get(), kDefaultAnswer) << text;
    }
}

// Something exists at the path but cannot be read as a file; the command must still succeed with
// the defaults.
TEST_F(SettingsTest, AFolderWhereTheFileShouldBeReadsAsTheDefaults) {
    fs::create_directories(file());
    EXPECT_EQ(get(), kDefaultAnswer);
}

TEST_F(SettingsTest, ReadableFormsAreReadAsStored) {
    write_file(file(), "{}");
    EXPECT_EQ(get(), kDefaultAnswer);
    write_file(file(), "[]");
    EXPECT_EQ(get(), kDefaultAnswer);
    // Values are checked for type, not for meaning: an unknown provider or engine, an empty model
    // and a batch size of 0 all come back as stored. Unknown keys and trailing white space do no
    // harm.
    write_file(file(), R"({"schema_version":7,"default_engine":"nope","x":{"y":[1,2]},)"
                       R"("translation":{"provider":"zz","base_url":"b","model":"","deepl_free":false,"batch_size":0}}  )"
                       "\n");
    auto j = Json::parse(get());
    EXPECT_EQ(j["schema_version"], 7);
    EXPECT_EQ(j["default_engine"], "nope");
    EXPECT_EQ(j["translation"]["source_lang"], "ja");
    EXPECT_EQ(j["translation"]["provider"], "zz");
    EXPECT_EQ(j["translation"]["batch_size"], 0);
    // The array form goes by position: translation, schema_version, ffmpeg_path, ffprobe_path,
    // default_engine. Here the third element, /f, becomes ffmpeg_path.
    write_file(file(), R"([["en","ko","nllb","b","m",true,40],1,"/f",null,"whisper"])");
    j = Json::parse(get());
    EXPECT_EQ(j["translation"]["source_lang"], "en");
    EXPECT_EQ(j["ffmpeg_path"], "/f");
    EXPECT_EQ(j["default_engine"], "whisper");
}

TEST_F(SettingsTest, SavedFileForm) {
    Settings s;
    s.ffmpeg_path = "C:\\ff\\ffmpeg.exe";
    s.default_engine = "한국";
    // Nothing sets schema_version on this object, yet the file must hold 1. The comparison also
    // fixes two-space indents, Korean text left unescaped and no newline at the end.
    ASSERT_TRUE(save_settings(s).ok());
    EXPECT_EQ(read_file(file()),
              "{\n"
              "  \"translation\": {\n"
              "    \"source_lang\": \"ja\",\n"
              "    \"target_lang\": \"ko\",\n"
              "    \"provider\": \"deepl\",\n"
              "    \"base_url\": \"https://api.openai.com/v1\",\n"
              "    \"model\": \"gpt-4o-mini\",\n"
              "    \"deepl_free\": true,\n"
              "    \"batch_size\": 12\n"
              "  },\n"
              "  \"schema_version\": 1,\n"
              "  \"ffmpeg_path\": \"C:\\\\ff\\\\ffmpeg.exe\",\n"
              "  \"ffprobe_path\": null,\n"
              "  \"default_engine\": \"한국\"\n"
              "}");
    EXPECT_TRUE(temporaries_of(data() / "settings.json").empty());
}

TEST_F(SettingsTest, SetSettingsChecksPathsAndKeepsTheRest) {
    fs::path tool = root / "bin" / "ffmpeg";
    write_script(tool, "#!/bin/sh\n");
    fs::create_directories(root / "dir.json");
    write_file(file(), std::string(R"({"translation":)") + kTranslation + R"(,"default_engine":"e1"})");
    std::string before = read_file(file());

    // When both paths are bad, the error names ffmpeg_path, the first one. A folder is refused
    // even though it exists at an absolute path.
    struct Bad {
        Json args;
        std::string error;
    } bad[] = {
        {{{"settings", {{"ffmpeg_path", "ffmpeg"}}}}, "올바른 실행 파일 경로가 아닙니다: ffmpeg"},
        {{{"settings", {{"ffmpeg_path", (root / "dir.json").string()}}}}, "올바른 실행 파일 경로가 아닙니다: " + (root / "dir.json").string()},
        {{{"settings", {{"ffmpeg_path", "/missing/a"}, {"ffprobe_path", "/missing/b"}}}}, "올바른 실행 파일 경로가 아닙니다: /missing/a"},
        {{{"settings", {{"ffprobe_path", "rel"}}}}, "올바른 실행 파일 경로가 아닙니다: rel"},
    };
    for (const auto& c : bad) {
        auto r = call("set_settings", c.args);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(read_file(file()), before);
    }
    // These two fail while the arguments are being decoded, so the message names the argument and
    // the command instead of a path. A translation must be complete to be decoded, even though
    // set_settings does not store it.
    auto arg_err = call("set_settings", {{"settings", {{"translation", {{"provider", "x"}}}}}});
    EXPECT_EQ(arg_err.error(), "invalid args `settings` for command `set_settings`: missing field `base_url`");
    arg_err = call("set_settings", {{"settings", {{"schema_version", -1}}}});
    EXPECT_EQ(arg_err.error(), "invalid args `settings` for command `set_settings`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_file(file()), before);

    // Differs from the stored translation in the provider alone, so finding openai afterwards
    // proves that set_settings ignored the one it was sent.
    Json other_translation = Json::parse(kTranslation);
    other_translation["provider"] = "deepl";
    auto ok = call("set_settings", {{"settings", {{"ffmpeg_path", tool.string()}, {"ffprobe_path", ""},
                                                  {"default_engine", "zzz"}, {"translation", other_translation}}}});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(*ok, "null");
    auto j = Json::parse(get());
    EXPECT_EQ(j["ffmpeg_path"], tool.string());
    // An empty path passes the check that refuses relative ones, and is stored as an empty string,
    // not as null.
    EXPECT_EQ(j["ffprobe_path"], "");
    EXPECT_EQ(j["default_engine"], "e1");
    EXPECT_EQ(j["translation"]["provider"], "openai");
    EXPECT_EQ(j["schema_version"], 1);

    // An empty object is not a request to change nothing: both tool paths left out become null,
    // while the engine and translation, which this command does not own, stay.
    ASSERT_TRUE(call("set_settings", {{"settings", Json::object()}}).ok());
    j = Json::parse(get());
    EXPECT_TRUE(j["ffmpeg_path"].is_null());
    EXPECT_TRUE(j["ffprobe_path"].is_null());
    EXPECT_EQ(j["default_engine"], "e1");
}

// Each update must read, change and save as one step. With 8 threads adding 1 ten times each to
// the default 12, the end value is 92; an update working from a stale read would leave it lower.
TEST_F(SettingsTest, ConcurrentUpdatesDoNotLoseEachOther) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(update_settings([&](Settings& s) -> Status {
                                s.translation.batch_size += 1;
                                return {};
                            }).ok());
            (void)t;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(load_settings().translation.batch_size, 12u + 80u);
}

TEST_F(SettingsTest, FailedSaveReportsTheTargetAndKeepsNothing) {
    // No room for the new file makes the write fail.
    auto r = [&] {
        // The limit lasts only for this lambda, so the checks below run with writing possible
        // again.
        NoFileGrowth full;
        return call("set_settings", {{"settings", Json::object()}});
    }();
    ASSERT_FALSE(r.ok());
    // The message names settings.json itself, the file the user knows, whatever file was being
    // written when the system refused.
    EXPECT_EQ(r.error(), "파일 저장 실패 (" + (data() / "settings.json").string() + "): File too large (os error 27)");
    EXPECT_FALSE(fs::exists(data() / "settings.json"));
    // rfind with position 0 matches only at the start of the name, so this refuses any entry that
    // begins with settings.json.
    for (const auto& e : fs::directory_iterator(data()))  // no temporary file either
        EXPECT_NE(e.path().filename().string().rfind("settings.json", 0), 0u) << e.path();
}

// A file the program cannot read is the user's work (tool paths, translation set-up): the next
// change of any kind moves it aside under a name that says so, and only then writes a fresh file.
TEST_F(SettingsTest, AnUnreadableFileIsMovedAsideBeforeTheNextChange) {
    // Has no braces, so each case below adds its own; the tool paths and translation in it are
    // valid, and only what surrounds them makes the file unreadable.
    const std::string tr = std::string(R"("translation":)") + kTranslation;
    const std::string kept = R"("ffmpeg_path":"/opt/ff/ffmpeg","ffprobe_path":"/opt/ff/ffprobe",)" + tr;
    const Json new_translation = {{"source_lang", "en"}, {"target_lang", "ko"}, {"provider", "nllb"},
                                  {"base_url", "b"},     {"model", "m"},        {"deepl_free", true},
                                  {"batch_size", 4}};
    struct Change {
        const char* command;
        Json args;
    } changes[] = {
        {"set_settings", {{"settings", Json::object()}}},
        {"set_default_engine", {{"engine", "whisper-large-v3"}}},
        {"set_translation_config", {{"config", new_translation}}},
    };
    const std::string unreadable[] = {
        "{" + kept,                                     // cut short
        "{" + kept + R"(,"schema_version":1.5})",       // a value of the wrong type
        "{" + kept + ",\"default_engine\":\"\xFF\"}",   // not UTF-8
        "{" + kept + "} // written by hand",            // a comment after the object
        "\xEF\xBB\xBF{" + kept + "}",                  // an editor's byte-order mark before it
    };
    for (const auto& change : changes) {
        for (const auto& text : unreadable) {
            // Starting from an empty folder and log for each of the 15 combinations keeps the
            // aside name unnumbered and the warning count at one.
            fs::remove_all(data());
            write_file(file(), text);
            reset_log_buffer_for_tests();
            EXPECT_EQ(get(), kDefaultAnswer) << text;  // reading alone moves nothing
            EXPECT_EQ(read_file(file()), text);

            auto r = call(change.command, change.args);
            ASSERT_TRUE(r.ok()) << change.command << ": " << r.error();
            fs::path aside = data() / "settings.unreadable.json";
            EXPECT_EQ(read_file(aside), text) << change.command;
            auto j = Json::parse(read_file(file()));
            EXPECT_EQ(j["schema_version"], 1);
            // The fresh file starts from the defaults; the tool path in the unreadable text is not
            // carried over.
            EXPECT_TRUE(j["ffmpeg_path"].is_null()) << change.command;
            // One warning for the whole change, naming both the old place and the new one so the
            // user can find the file.
            auto warn = log_lines_from("settings");
            ASSERT_EQ(warn.size(), 1u) << change.command;
            EXPECT_NE(warn[0].find(file().string()), std::string::npos) << warn[0];
            EXPECT_NE(warn[0].find(aside.string()), std::string::npos) << warn[0];
            for (const auto& e : log_snapshot())
                if (e.source == "settings") {
                    EXPECT_EQ(e.level, "WARN");
                }
        }
    }

    // An earlier moved-aside file is kept too; a change that is refused moves nothing.
    fs::remove_all(data());
    write_file(file(), "{" + kept);
    write_file(data() / "settings.unreadable.json", "first");
    // The path check comes before the move, so a refused change leaves even an unreadable file in
    // place.
    auto refused = call("set_settings", {{"settings", {{"ffmpeg_path", "relative"}}}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(read_file(file()), "{" + kept);
    ASSERT_TRUE(call("set_settings", {{"settings", Json::object()}}).ok());
    EXPECT_EQ(read_file(data() / "settings.unreadable.json"), "first");
    // The name is taken, so the second file gets -2 and the first keeps its content.
    EXPECT_EQ(read_file(data() / "settings.unreadable-2.json"), "{" + kept);

    // A readable file, and a missing one, are simply rewritten.
    fs::remove_all(data());
    reset_log_buffer_for_tests();
    // The first call finds no file and the second finds the one just written; neither may move
    // anything aside or log.
    ASSERT_TRUE(call("set_settings", {{"settings", Json::object()}}).ok());
    ASSERT_TRUE(call("set_settings", {{"settings", Json::object()}}).ok());
    EXPECT_FALSE(fs::exists(data() / "settings.unreadable.json"));
    EXPECT_TRUE(log_lines_from("settings").empty());
}
