/*
 * Runs the project commands save_project, load_project and autosave_project with JSON arguments
 * and checks what a caller can observe: the answer or exact error text, the file on disk, and the
 * log lines. The tests follow a command's path in order: arguments are decoded first and fail
 * without a log line, then the work starts, logs its beginning and its end, and reads or writes
 * the file. Temporary files count as part of the result, so several tests check that none stay
 * behind. The last tests put the file access itself under stress, with overlapping writers and
 * with names that are not regular files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

#include "lib/log.h"
#include "lib/file_io.h"
#include "project/project_file.h"
#include "project/save_load.h"
#include "project_support.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

// A record as the page sends it.
Json sent(const Project& p) { return Json::parse(project_to_json(p)); }

// Adds nothing to InstallTest; it only gives these tests a suite name of their own.
class SaveLoadTest : public InstallTest {};

}  // namespace

// Checks the rule on its own, without a command around it. A path passes when it is absolute and
// ends in .json, with ASCII letters in either case; a trailing space, a further extension or
// full-width letters make it fail.
TEST_F(SaveLoadTest, ProjectPathRule) {
    const std::string refused = "프로젝트 경로는 절대 경로의 .json 파일이어야 합니다.";
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
        {"/work/a.velkora.json", true},
        {"/work/A.VELKORA.JSON", true},
        {"/work/mixed.JsOn", true},
        {"/work/.json", true},
        {"/work/x.json/../y.json", true},
        {"/", false},
        {"/work/a.json ", false},
        {"/work/a.json.bak", false},
        {"/work/a.jsonx", false},
        {"work/a.json", false},
        {"a.json", false},
        {"./a.json", false},
        {"", false},
        {"C:\\work\\a.json", false},
        {"/work/a.ＪＳＯＮ", false},
    };
    // An accepted path comes back exactly as given: "/work/x.json/../y.json" is answered with its
    // ".." still in it, so callers must not expect a normalised path.
    for (const auto& c : cases) {
        auto r = check_project_path(c.path);
        if (c.accepted) {
            ASSERT_TRUE(r.ok()) << c.path;
            EXPECT_EQ(*r, c.path);
        } else {
            ASSERT_FALSE(r.ok()) << c.path;
            EXPECT_EQ(r.error(), refused);
        }
    }
}

// Covers the round trip through both commands, with Hangul in the directory name and capitals in
// the extension.
TEST_F(SaveLoadTest, SaveThenLoadAnswersTheRecordSentAndLogsTwoLinesEach) {
    fs::path file = root / "작업" / "My.VELKORA.JSON";
    fs::create_directories(file.parent_path());
    Project p = golden_project_read_back();
    auto saved = call("save_project", {{"path", file.string()}, {"project", sent(p)}});
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, "null");
    // The file holds the pretty form while load_project answers the compact one, so the two are
    // compared with different serialisers.
    EXPECT_EQ(read_file(file), project_to_pretty_json(p));
    EXPECT_TRUE(temporaries_of(file).empty());

    auto loaded = call("load_project", {{"path", file.string()}});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, project_to_json(p));
    EXPECT_EQ(*call("load_project", {{"path", file.string()}}), *loaded);  // loading changes nothing

    for (const char* source : {"save_project", "load_project"}) {
        std::vector<LogEntry> lines;
        for (const auto& e : log_snapshot())
            if (e.source == source) lines.push_back(e);
        // At least two, not exactly two: load_project was called twice above, so its entries go on
        // after the first pair. Only the first call's start and end are looked at.
        ASSERT_GE(lines.size(), 2u) << source;
        EXPECT_EQ(lines[0].msg, "시작");
        EXPECT_EQ(lines[0].level, "INFO");
        // The end line carries the elapsed time in seconds with exactly one decimal, as in "완료
        // (0.1s)"; the pattern leaves the digits open because the time varies.
        EXPECT_TRUE(std::regex_match(lines[1].msg, std::regex(R"(완료 \(\d+\.\ds\))"))) << lines[1].msg;
        EXPECT_EQ(lines[1].level, "INFO");
    }
}

// A long title (Hangul or kana episode titles reach the limit) is saved as long as the file system
// takes the name itself.
TEST_F(SaveLoadTest, ANameAsLongAsTheFileSystemTakesIsSaved) {
    // 255 bytes is the usual limit for one name on Linux file systems. At 250 bytes a temporary
    // name formed by adding more than 5 bytes to the target's name would already be refused,
    // although the target itself fits.
    for (std::size_t bytes : {234u, 250u, 255u}) {
        fs::path file = root / "작업" / long_file_name(".velkora.json", bytes);
        fs::create_directories(file.parent_path());
        Project p = sample_project("긴 제목");
        auto saved = call("save_project", {{"path", file.string()}, {"project", sent(p)}});
        ASSERT_TRUE(saved.ok()) << bytes << ": " << saved.error();
        EXPECT_EQ(*call("load_project", {{"path", file.string()}}), project_to_json(p)) << bytes;
        // The second save meets an existing file, so replacing is tested at each length as well as
        // creating.
        ASSERT_TRUE(call("save_project", {{"path", file.string()}, {"project", sent(p)}}).ok()) << bytes;
        // One entry in the directory means that the second save replaced the first file and that
        // no temporary file was left, whatever its name would be.
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1) << bytes;
        fs::remove_all(file.parent_path());
    }
}

// Once the arguments are decoded, a failing command logs a start line and then the same error text
// that it answers, at level ERROR.
TEST_F(SaveLoadTest, FailuresAfterTheArgumentsAreLoggedAndLeaveFilesAlone) {
    Project v2 = sample_project("v2");
    v2.schema_version = 2;
    // Written directly, since save_project refuses this schema version and could not produce the
    // file that the load case needs.
    write_file(root / "v2.json", project_to_pretty_json(v2));
    const std::string refused = "프로젝트 경로는 절대 경로의 .json 파일이어야 합니다.";
    fs::path nowhere = root / "nowhere" / "p.json";
    // The first case is wrong twice, with a relative .txt path and schema version 2, and expects
    // the version error: save_project checks the version before the path. Changing that order
    // changes the answer.
    struct Case {
        const char* command;
        Json args;
        std::string error;
    } cases[] = {
        {"save_project", {{"path", "relative.txt"}, {"project", sent(v2)}}, "프로젝트 스키마 버전 불일치"},
        {"save_project", {{"path", "relative.json"}, {"project", sent(sample_project("a"))}}, refused},
        {"save_project", {{"path", (root / "a.json.bak").string()}, {"project", sent(sample_project("a"))}}, refused},
        {"save_project", {{"path", nowhere.string()}, {"project", sent(sample_project("a"))}},
         "파일 저장 실패 (" + nowhere.string() + "): No such file or directory (os error 2)"},
        {"load_project", {{"path", "C:/p.json"}}, refused},
        {"load_project", {{"path", (root / "v2.json").string()}}, "지원하지 않는 프로젝트 스키마 버전: 2 (현재 1)"},
        {"load_project", {{"path", (root / "none.json").string()}}, "읽기 실패: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the exact count of two lines below belongs to this call
        // alone.
        reset_log_buffer_for_tests();
        auto r = call(c.command, c.args);
        ASSERT_FALSE(r.ok()) << c.args.dump();
        EXPECT_EQ(r.error(), c.error);
        auto lines = log_lines_from(c.command);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "시작");
        EXPECT_EQ(lines[1], "실패: " + c.error);
        EXPECT_EQ(log_snapshot().back().level, "ERROR");
    }
    // A save into a missing directory must fail without creating that directory.
    EXPECT_FALSE(fs::exists(root / "nowhere"));
    EXPECT_FALSE(fs::exists(root / "relative.txt"));
    EXPECT_FALSE(fs::exists(root / "a.json.bak"));
}

// Pins the decoding errors word for word and the order in which they are found. A wrong type is
// reported before a missing field: name 5 without schema_version gives the type error. Of two
// missing fields, schema_version is named before updated_at_ms. The numbers sit just outside their
// types: 4294967296 is one above the largest u32, 9223372036854775808 one above the largest i64.
TEST_F(SaveLoadTest, ProjectArgumentErrorsFailBeforeTheWorkAndLogNothing) {
    // The four fields that a project cannot do without; each case changes a copy of it, so the
    // cases do not affect each other.
    const Json head = {{"schema_version", 1}, {"name", "n"}, {"created_at_ms", 0}, {"updated_at_ms", 0}};
    auto with = [&](const char* key, Json v) {
        Json o = head;
        o[key] = std::move(v);
        return o;
    };
    auto without = [&](std::initializer_list<const char*> keys) {
        Json o = head;
        for (auto k : keys) o.erase(k);
        return o;
    };
    const Json video = {{"path", "/v.mkv"}, {"file_name", "v.mkv"}, {"size_bytes", 1}, {"streams", Json::array()}};
    // Changes one key of a valid video and puts the result into a valid project, so that the error
    // can only come from that key.
    auto video_with = [&](const char* key, Json v) {
        Json o = video;
        o[key] = std::move(v);
        return with("video", o);
    };
    struct Case {
        Json project;  // discarded when missing_project
        // Here {} stands for the command's name, which is filled in below because the same table
        // serves two commands.
        std::string message;
        bool missing_project = false;
    } cases[] = {
        {nullptr, "command {} missing required key project", true},
        {nullptr, "invalid type: null, expected struct Project"},
        {"x", "invalid type: string \"x\", expected struct Project"},
        {without({"name"}), "missing field `name`"},
        {[&] { Json o = without({"name"}); o["Name"] = "n"; return o; }(), "missing field `name`"},
        {without({"schema_version", "updated_at_ms"}), "missing field `schema_version`"},
        {with("name", nullptr), "invalid type: null, expected a string"},
        {with("schema_version", nullptr), "invalid type: null, expected u32"},
        {with("schema_version", 1.0), "invalid type: floating point `1.0`, expected u32"},
        {with("schema_version", -1), "invalid value: integer `-1`, expected u32"},
        {with("schema_version", 4294967296ull), "invalid value: integer `4294967296`, expected u32"},
        {with("created_at_ms", 9223372036854775808ull), "invalid value: integer `9223372036854775808`, expected i64"},
        {[&] { Json o = with("name", 5); o["created_at_ms"] = "x"; return o; }(),
         "invalid type: string \"x\", expected i64"},
        {[&] { Json o = with("name", 5); o.erase("schema_version"); return o; }(),
         "invalid type: integer `5`, expected a string"},
        {with("cues", nullptr), "invalid type: null, expected a sequence"},
        {with("cues", Json::array({{{"id", 1}, {"start_ms", 0}, {"end_ms", 0}}})), "missing field `text`"},
        {with("video", Json::object()), "missing field `path`"},
        {video_with("streams", Json::object()), "invalid type: map, expected a sequence"},
        {video_with("streams", Json::array({{{"index", 0}, {"kind", "audio"}, {"codec", "aac"}, {"is_default", 1},
                                             {"is_forced", false}, {"text_based", false}}})),
         "invalid type: integer `1`, expected a boolean"},
        {Json::array({1, "n", 0}), "invalid length 3, expected struct Project with 8 elements"},
        {Json::array({1, "n", 0, 0, nullptr, nullptr, nullptr, Json::array(), 9}),
         "invalid length 9, expected fewer elements in array"},
    };
    for (const char* command : {"save_project", "autosave_project"}) {
        for (const auto& c : cases) {
            reset_log_buffer_for_tests();
            Json args = {{"path", (root / "p.json").string()}};
            // A missing key and an explicit null are different errors: the first says that the
            // required key is missing, the second that null has the wrong type.
            if (!c.missing_project) args["project"] = c.project;
            auto r = call(command, args);
            ASSERT_FALSE(r.ok()) << command << " " << args.dump();
            std::string msg = std::regex_replace(c.message, std::regex(R"(\{\})"), command);
            EXPECT_EQ(r.error(), "invalid args `project` for command `" + std::string(command) + "`: " + msg) << args.dump();
            // Not even the start line may appear, since decoding comes before the logged work.
            EXPECT_TRUE(log_snapshot().empty()) << args.dump();
        }
    }
    // Neither the target of save_project nor the recovery directory of autosave_project may have
    // been created by the refused calls.
    EXPECT_FALSE(fs::exists(root / "p.json"));
    EXPECT_FALSE(fs::exists(data() / "recovery"));

    // The path is read first: without it, the project is never looked at.
    auto r = call("save_project", {{"project", nullptr}});
    // The project here is null, which is an error too, yet only the missing path is reported.
    EXPECT_EQ(r.error(), "invalid args `path` for command `save_project`: command save_project missing required key path");
    r = call("load_project", {{"path", 5}});
    EXPECT_EQ(r.error(), "invalid args `path` for command `load_project`: invalid type: integer `5`, expected a string");
    EXPECT_TRUE(log_snapshot().empty());
}

// Shows how lenient decoding is. An array of the four leading fields is enough, and the rest
// become empty. Unknown keys such as ui_flag and foo are ignored, and the integer 120 is read as
// 120.0. Values are not judged: a cue ending at 3000 before its start at 5000, two cues with id 9,
// an empty name and the limits of the integer types all pass unchanged.
TEST_F(SaveLoadTest, ProjectArgumentFormsThatAreAccepted) {
    struct Case {
        Json project;
        Project want;
    } cases[] = {
        {Json::array({1, "n", 0, 0}), Project{1, "n", 0, 0, std::nullopt, std::nullopt, std::nullopt, {}}},
        {{{"schema_version", 4294967295u}, {"name", ""}, {"created_at_ms", INT64_MIN}, {"updated_at_ms", -1},
          {"ui_flag", {{"name", 5}}}, {"cues", Json::array({Json::array({9, 5000, 3000, " x "}),
                                                            {{"id", 9}, {"start_ms", -1}, {"end_ms", 0}, {"text", ""}, {"foo", 1}}})},
          {"video", {{"path", "/v"}, {"file_name", "v"}, {"size_bytes", 0}, {"duration_sec", 120}, {"streams", Json::array()}}}},
         Project{4294967295u, "", INT64_MIN, -1, VideoInfo{"/v", "v", 0, 120.0, std::nullopt, std::nullopt, {}},
                 std::nullopt, std::nullopt,
                 {Cue{9, 5000, 3000, " x ", std::nullopt, std::nullopt}, Cue{9, -1, 0, "", std::nullopt, std::nullopt}}}},
    };
    for (const auto& c : cases) {
        auto r = project_from_value(Json{{"project", c.project}}, "autosave_project");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.want);
    }
}

// A plain project is read straight from the call's text; every other form of the arguments is read
// the general way. Whatever the text, the answer and the file are those of reading it whole first.
TEST_F(SaveLoadTest, SavesFromTheCallsTextAnswerAsFromParsedArguments) {
    fs::path file = root / "p.velkora.json";
    std::string path = json_quote(file.string());
    std::string project = project_to_json(golden_project_read_back());
    std::string plain = "{\"path\":" + path + ",\"project\":" + project + "}";
    std::string head = "{\"path\":" + path + ",\"project\":{\"schema_version\":1,\"name\":\"n\",\"created_at_ms\":1,";
    // Beside the plain text these vary the key order, put a UTF-8 byte order mark in front, repeat
    // keys, use arrays for objects, and include a lone surrogate and a cut-off UTF-8 sequence.
    // Some are meant to fail: what counts is that both ways of reading agree, errors included.
    std::vector<std::string> texts = {
        plain,
        "{\"project\":" + project + ",\"path\":" + path + "}",
        "\xef\xbb\xbf" + plain,
        head + R"("updated_at_ms":2})",
        head + R"("updated_at_ms":2,"name":"again"})",
        head + R"("updated_at_ms":2,"video":null,"cues":[[1,0,5,"a"]],"x":{"y":[]}})",
        head + R"("updated_at_ms":2,"video":{"path":"/v","file_name":"v","size_bytes":1,"streams":[],"path":"/w"}})",
        head + R"("updated_at_ms":2,"video":[1]})",
        head + R"("updated_at_ms":2.0})",
        head + R"("updated_at_ms":2,"cues":null})",
        head + R"("updated_at_ms":2,"cues":[{"id":1,"start_ms":0,"end_ms":5,"text":"\udc00"}]})",
        head + "\"updated_at_ms\":2,\"source_language\":\"\xc3\"}}",
        "{\"path\":" + path + ",\"project\":[1,\"n\",1,2]}",
        "{\"path\":" + path + ",\"project\":{\"schema_version\":2,\"name\":\"n\",\"created_at_ms\":1,\"updated_at_ms\":2}}",
        "{\"path\":\"relative.json\",\"project\":" + project + "}",
        "{\"path\":" + path + "}",
    };
    auto varied = argument_text_variants(plain, 300, path, 11);
    texts.insert(texts.end(), varied.begin(), varied.end());
    expect_text_answers_as_parsed("save_project", texts, file);

    // The autosave reads its one argument the same way.
    fs::path recovery = data() / "recovery" / "autosave.velkora.json";
    // The autosave has no path argument, so its file is the fixed one in the recovery directory. A
    // repeated project key and an additional path of the wrong type are tried as well.
    std::vector<std::string> autosaves = {"{\"project\":" + project + "}", "{\"project\":" + project + ",\"project\":null}",
                                          "{\"project\":" + project + ",\"path\":3}"};
    auto more = argument_text_variants(autosaves[0], 150, "{\"project\":", 13);
    autosaves.insert(autosaves.end(), more.begin(), more.end());
    expect_text_answers_as_parsed("autosave_project", autosaves, recovery);
}

// Six writers save different projects to one file, 15 times each, while a reader keeps loading it.
// Each read must give exactly one of the six projects, never a mixture, a part or an error.
TEST_F(SaveLoadTest, OverlappingSavesToOneFileAlwaysLeaveAWholeProject) {
    // Three spellings of one file share one temporary file, so they must not overlap.
    fs::create_directories(root / "d");
    std::vector<std::string> spellings = {(root / "d" / "p.json").string(), root.string() + "/d//p.json",
                                          root.string() + "/d/./p.json"};
    std::vector<Project> projects;
    // The full text of each project that may be found in the file. Comparing whole texts also
    // catches a file that parses but mixes two writers.
    std::set<std::string> answers;
    for (int t = 0; t < 6; ++t) {
        projects.push_back(sample_project("writer " + std::to_string(t), 400 + 50 * t));
        answers.insert(project_to_json(projects.back()));
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            // Before the first save there is nothing to read. From then on the read below must
            // succeed, so a save may not remove the old file before the new one is in place.
            if (!fs::exists(root / "d" / "p.json")) continue;
            auto r = read_project(root / "d" / "p.json");
            // A failed ASSERT leaves only this lambda: the reader ends early, and the test still
            // joins its threads.
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_TRUE(answers.count(project_to_json(*r)));
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([&, t] {
            // With three spellings, writers 0 and 3 share the first, 1 and 4 the second, 2 and 5
            // the third, so both equal and different spellings compete.
            Json args = {{"path", spellings[t % spellings.size()]}, {"project", sent(projects[t])}};
            for (int i = 0; i < 15; ++i) {
                auto r = dispatcher.call("save_project", args);
                EXPECT_TRUE(r->ok()) << r->error();
            }
        });
    for (auto& w : writers) w.join();
    // Set after the writers are joined, so that the reader watches all 90 saves, and before the
    // reader is joined, since it would otherwise loop forever.
    done = true;
    reader.join();
    auto last = call("load_project", {{"path", spellings[0]}});
    ASSERT_TRUE(last.ok()) << last.error();
    // Which writer comes last is left to the scheduler, so any of the six projects is right.
    EXPECT_TRUE(answers.count(*last));
    EXPECT_TRUE(temporaries_of(root / "d" / "p.json").empty());
}

// Only a regular file is read: a FIFO would never end (nor, before a writer comes, even open) and a
// device like /dev/zero would grow the read until memory runs out. The answer comes at once.
// Runs `read` on another thread and answers what it gives. The read opens the name for a moment to
// look at what it is, so a writer may get in then; only a read still waiting after two minutes, far
// beyond a busy machine's moment, waits on the FIFO. A writer then lets it go, so that the test ends.
template <typename Read>
static auto answer_without_waiting_on(const fs::path& fifo, const fs::path& p, Read read) {
    // Launched as async so that it really runs on its own thread; a deferred task would not start
    // until get() and would then block the test itself.
    auto answer = std::async(std::launch::async, read);
    if (answer.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "reading " << p << " still waited on it after two minutes";
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            // Opening a FIFO for writing with O_NONBLOCK fails at once while nobody has it open
            // for reading, hence the repeated tries. When it succeeds, closing it again gives the
            // waiting reader an end of file.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    return answer.get();
}

TEST_F(SaveLoadTest, LoadingSomethingThatIsNotARegularFileFailsAtOnce) {
    fs::path fifo = root / "waiting.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path zero = root / "zero.json";
    // The link's own name ends in .json and passes the path rule, so the refusal must come from
    // looking at what the link points to.
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& p : {fifo, zero}) {
        auto r = answer_without_waiting_on(fifo, p, [&] { return call("load_project", {{"path", p.string()}}); });
        ASSERT_FALSE(r.ok()) << p;
        EXPECT_EQ(r.error(), "읽기 실패: not a regular file") << p;
    }
    // The same holds for every whole-file read, the subtitle import among them.
    fs::path srt = root / "pipe.srt";
    ASSERT_EQ(::mkfifo(srt.c_str(), 0600), 0);
    // Called directly, the read gives the bare reason; the prefix "읽기 실패: " seen above is added on
    // the way through load_project.
    EXPECT_EQ(answer_without_waiting_on(srt, srt, [&] { return read_file_bytes(srt); }).error(), "not a regular file");
}
