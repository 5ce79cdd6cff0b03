// The program's command table as a whole.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "lib/dispatcher.h"
#include "lib/log.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

// Adds nothing to InstallTest but a suite name; the tests use the inherited dispatcher, call and
// call_text.
class CommandRegistrationTest : public InstallTest {};

// Repeated names fall together in the set, so a set smaller than the table reveals a duplicate.
std::set<std::string> table_names(const Dispatcher& d) {
    std::set<std::string> names;
    for (const auto& row : d.table()) names.emplace(row.name);
    return names;
}

// Every row of the table reaches the dispatcher: no two rows share a name.
TEST_F(CommandRegistrationTest, EveryRowOfTheTableIsRegisteredUnderItsOwnName) {
    auto rows = command_table();
    // The first comparison shows that no row was lost on registration, the second that the
    // registered names differ from each other.
    EXPECT_EQ(dispatcher.size(), rows.size());
    EXPECT_EQ(table_names(dispatcher).size(), rows.size());
    for (const auto& row : rows) EXPECT_TRUE(row.body) << row.name << " has no body";
}

// The light commands answer on the spot, the quiet ones leave out the wrapper's start and completion
// lines, cancel_job runs without the wrapper, and every other command is logged.
TEST_F(CommandRegistrationTest, EachCommandHasItsFixedMode) {
    using M = CommandMode;
    // Holds the exceptions alone. A new logged command needs no entry here, while a new command of
    // another mode must be added or the test fails.
    const std::map<std::string, CommandMode> not_logged = {
        {"get_logs", M::Sync},
        {"clear_logs", M::Sync},
        {"startup_project_path", M::Sync},
        {"log_message", M::Sync},
        {"log_file_path", M::Sync},
        {"translation_languages", M::Sync},
        {"app_info", M::Quiet},
        {"get_settings", M::Quiet},
        {"hardware_info", M::Quiet},
        {"list_envs", M::Quiet},
        {"read_model_log", M::Quiet},
        {"list_models", M::Quiet},
        {"autosave_project", M::Quiet},
        {"load_recovery", M::Quiet},
        {"translation_providers", M::Quiet},
        {"get_translation_config", M::Quiet},
        {"list_benchmarks", M::Quiet},
        {"cancel_job", M::Bare},
    };
    auto names = table_names(dispatcher);
    // The loop below starts from the table's rows, so an entry left here after its command was
    // renamed or removed would go unnoticed without this check.
    for (const auto& [name, mode] : not_logged) EXPECT_TRUE(names.count(name)) << name << " is not in the table";
    for (const auto& row : dispatcher.table()) {
        auto it = not_logged.find(std::string(row.name));
        // A name without an entry must be Logged: save_project is not in the map, so Logged is
        // expected, while cancel_job is found and must be Bare.
        EXPECT_EQ(row.mode, it == not_logged.end() ? M::Logged : it->second) << row.name;
    }
}

// The names of the commands that the page's bridge module calls, each from its call of `invoke`.
std::vector<std::string> page_command_names() {
    // Reads the page's source from the source tree, not a built bundle, so the test needs that
    // tree at run time. If the file cannot be opened the text stays empty, and the caller then
    // also reports each backend command as having no call.
    std::ifstream in(std::string(VELKORA_SOURCE_DIR) + "/ui/src/api.ts");
    EXPECT_TRUE(in) << "ui/src/api.ts cannot be read";
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Takes an optional type argument without parentheses, then a quoted literal as the first
    // argument. In `invoke<string>("app_info")` group 1 is `<string>`, group 2 the quote and group
    // 3 app_info; `\2` demands the same quote at the end. The leading `\b` keeps longer
    // identifiers that end in invoke out.
    const std::regex call(R"(\binvoke\s*(<[^()]*>)?\s*\(\s*(['"])([^'"]*)\2)");
    std::vector<std::string> names;
    // A default-constructed iterator marks the end. The iterators refer to the text and the
    // pattern without copying them, so both must outlive the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[3]);
    // A call written in a form the pattern does not take would drop out unseen: count every call.
    const std::regex any_call(R"(\binvoke\s*[<(])");
    // This pattern stops at the first `<` or `(`, so `invoke(name)` with a variable counts here
    // but yields no name above, and the two numbers differ. Comments in the TypeScript are not
    // skipped: an `invoke(` inside one counts as well.
    auto calls = std::distance(std::sregex_iterator(text.begin(), text.end(), any_call), std::sregex_iterator());
    EXPECT_EQ(static_cast<std::size_t>(calls), names.size())
        << "ui/src/api.ts calls invoke in a form whose command name this test cannot read";
    return names;
}

TEST_F(CommandRegistrationTest, ThePageCallsEveryCommandOfTheTableOnceAndNoOther) {
    auto page = page_command_names();
    std::set<std::string> page_names(page.begin(), page.end());
    // The set drops repeats, so a smaller size means that one command is called in several places.
    EXPECT_EQ(page_names.size(), page.size()) << "ui/src/api.ts calls a command from two places";
    auto backend = table_names(dispatcher);
    // The two loops together demand equal sets, but checking name by name lets the failure text
    // tell which side lacks which command.
    for (const auto& n : page_names) EXPECT_TRUE(backend.count(n)) << "the page calls " << n << ", which the backend lacks";
    for (const auto& n : backend) EXPECT_TRUE(page_names.count(n)) << "the page has no call of " << n;
}

// Each command reads its arguments in its own order, and the first that cannot be read is the answer,
// whether the arguments come as a value or as the page's JSON text; no work runs and nothing is logged.
TEST_F(CommandRegistrationTest, TheFirstUnreadableArgumentIsTheAnswer) {
    // Builds the answer for an absent key. The key appears twice and the command twice: for
    // set_api_key without key it is "invalid args `key` for command `set_api_key`: command
    // set_api_key missing required key key".
    auto missing = [](std::string_view command, std::string_view key) {
        return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
               std::string(command) + " missing required key " + std::string(key);
    };
    // Builds the answer for a key that is present but holds the wrong JSON type; the last part is
    // the reader's own wording.
    auto type = [](std::string_view command, std::string_view key, std::string_view msg) {
        return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(msg);
    };
    // A cue with the members a reader needs and no optional ones, so that the cases using it get
    // past cues and fail at the next key.
    const Json cue = {{"id", 1}, {"start_ms", 0}, {"end_ms", 10}, {"text", "a"}};
    // The rows prove the reading order by leaving out several keys at once. log_message with just
    // a level lacks both source and msg, and the answer names source, so source is read first; the
    // next row supplies it and msg is named. An empty object shows which key comes first of all.
    struct Case {
        const char* command;
        Json args;
        std::string error;
    } cases[] = {
        {"log_message", {{"level", "x"}}, missing("log_message", "source")},
        {"log_message", {{"level", "x"}, {"source", "y"}}, missing("log_message", "msg")},
        {"set_settings", Json::object(), missing("set_settings", "settings")},
        {"cancel_job", Json::object(), missing("cancel_job", "jobId")},
        {"probe_video", {{"path", nullptr}}, type("probe_video", "path", "invalid type: null, expected a string")},
        {"extract_subtitle", {{"path", "/v.mkv"}}, missing("extract_subtitle", "streamIndex")},
        {"dump_subtitle", Json::object(), missing("dump_subtitle", "videoPath")},
        {"dump_subtitle", {{"videoPath", "/v.mkv"}, {"outPath", "/o.srt"}}, missing("dump_subtitle", "streamIndex")},
        {"dump_subtitle", {{"videoPath", "/v.mkv"}, {"streamIndex", 1}}, missing("dump_subtitle", "outPath")},
        {"import_subtitle", {{"path", true}}, type("import_subtitle", "path", "invalid type: boolean `true`, expected a string")},
        {"export_subtitle", {{"cues", Json::array()}, {"mode", "source"}}, missing("export_subtitle", "path")},
        {"export_subtitle", {{"path", "/o.srt"}, {"mode", "source"}}, missing("export_subtitle", "cues")},
        {"export_subtitle", {{"path", "/o.srt"}, {"cues", {cue}}}, missing("export_subtitle", "mode")},
        {"prepare_preview", {{"videoPath", "/v.mkv"}}, missing("prepare_preview", "jobId")},
        {"prepare_preview", {{"jobId", "pv-1"}}, missing("prepare_preview", "videoPath")},
        {"burn_subtitles", Json::object(), missing("burn_subtitles", "jobId")},
        {"burn_subtitles", {{"jobId", "b"}}, missing("burn_subtitles", "videoPath")},
        {"burn_subtitles", {{"jobId", "b"}, {"videoPath", "/v.mkv"}}, missing("burn_subtitles", "cues")},
        {"burn_subtitles", {{"jobId", "b"}, {"videoPath", "/v.mkv"}, {"cues", {cue}}}, missing("burn_subtitles", "mode")},
        {"burn_subtitles",
         {{"jobId", "b"}, {"videoPath", "/v.mkv"}, {"cues", {cue}}, {"mode", "source"}},
         missing("burn_subtitles", "output")},
        {"asr_transcribe", Json::object(), missing("asr_transcribe", "req")},
        {"asr_align", {{"cues", Json::array()}}, missing("asr_align", "req")},
        {"setup_env", {{"id", 1}}, type("setup_env", "id", "invalid type: integer `1`, expected a string")},
        {"read_model_log", Json::object(), missing("read_model_log", "id")},
        {"set_default_engine", {{"engine", 5}}, type("set_default_engine", "engine", "invalid type: integer `5`, expected a string")},
        {"download_model", Json::object(), missing("download_model", "id")},
        {"delete_model", Json::object(), missing("delete_model", "id")},
        {"save_project", Json::object(), missing("save_project", "path")},
        {"save_project", {{"path", "/p.json"}}, missing("save_project", "project")},
        {"load_project", Json::object(), missing("load_project", "path")},
        {"autosave_project", Json::object(), missing("autosave_project", "project")},
        {"set_translation_config", Json::object(), missing("set_translation_config", "config")},
        {"set_api_key", {{"key", "k"}}, missing("set_api_key", "provider")},
        {"set_api_key", {{"provider", "deepl"}}, missing("set_api_key", "key")},
        {"delete_api_key", Json::object(), missing("delete_api_key", "provider")},
        {"translate_cues", Json::object(), missing("translate_cues", "req")},
        {"run_benchmark", Json::object(), missing("run_benchmark", "req")},
        {"export_benchmark", Json::object(), missing("export_benchmark", "path")},
        {"export_benchmark", {{"path", "/o.json"}}, missing("export_benchmark", "run")},
        {"load_benchmark", {{"file", Json::array()}}, type("load_benchmark", "file", "invalid type: sequence, expected a string")},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, c.args);
        // The prefix puts an unexpected success into the failure message and keeps it from being
        // equal to an expected error.
        EXPECT_EQ(r.ok() ? "answered " + *r : r.error(), c.error) << c.command << " " << c.args.dump();
        // The same arguments go in once more as JSON text, since the two entries must give
        // identical errors.
        auto t = call_text(c.command, c.args.dump());
        EXPECT_EQ(t.ok() ? "answered " + *t : t.error(), c.error) << c.command << " as text " << c.args.dump();
    }
    // Logged commands such as save_project are among the cases, so an empty log shows that
    // arguments are read before the wrapper writes its start line.
    EXPECT_TRUE(log_snapshot().empty());
}

}  // namespace
}  // namespace vk::test
