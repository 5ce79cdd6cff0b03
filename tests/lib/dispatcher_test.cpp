/*
 * Checks how a Dispatcher finds a command by name, reads its arguments, runs its body and logs the
 * run. Some tests call the real commands through the fixture's dispatcher; others fill a local
 * Dispatcher with small bodies under real command names, to force a given result, error or
 * exception. Arguments go in as a parsed value through call() or as text through
 * dispatch_command_text(), and both ways end in a CommandResult. Log entries gather in a shared
 * buffer that the tests read back, so what an earlier call logged counts until the buffer is
 * reset. The last test drives the plain argument reader directly.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <stdexcept>

#include "lib/dispatcher.h"
#include "lib/log.h"
#include "support/test_support.h"

using namespace vk;
using vk::test::InstallTest;
using vk::test::log_lines_from;

class DispatcherTest : public InstallTest {};

TEST_F(DispatcherTest, UnknownNamesAreCaseSensitive) {
    // An unknown name gives an empty optional, not a failed result, so callers can tell it from a
    // command that ran and failed.
    EXPECT_FALSE(dispatcher.call("Get_logs").has_value());
    EXPECT_FALSE(dispatcher.call("no_such_command").has_value());
    EXPECT_EQ(unknown_command_text("Get_logs"), "Command Get_logs not found");
}

// A name is given one body: a second row of the same name is refused and the first keeps answering.
TEST_F(DispatcherTest, ASecondRowOfANameIsRefused) {
    Dispatcher d;
    ASSERT_TRUE(d.add({"get_logs", CommandMode::Sync, [](Invocation&) { return json_text("1"); }}));
    EXPECT_FALSE(d.add({"get_logs", CommandMode::Sync, [](Invocation&) { return json_text("2"); }}));
    // An empty name is refused as well, so the size below stays at 1.
    EXPECT_FALSE(d.add({"", CommandMode::Sync, [](Invocation&) { return json_text("3"); }}));
    EXPECT_EQ(d.size(), 1u);
    // The first star opens the optional (the name is known), the second the result.
    EXPECT_EQ(**d.call("get_logs"), "1");
}

// The real extract_subtitle: its arguments are read in the table's order (path, then streamIndex),
// and a failing one ends the call before the work starts and before any log line.
TEST_F(DispatcherTest, ArgumentErrorsComeBeforeAnyWorkAndAreNotLogged) {
    // Where both arguments are wrong, the error names path, which shows the reading order. For
    // streamIndex, 2.5 and "1" are of the wrong type, while -1 is an integer outside the range and
    // gets "invalid value" instead.
    struct Case {
        Json args;
        const char* error;
    } cases[] = {
        {Json::object(), "invalid args `path` for command `extract_subtitle`: command extract_subtitle missing required key path"},
        {{{"streamIndex", 2.5}}, "invalid args `path` for command `extract_subtitle`: command extract_subtitle missing required key path"},
        {{{"path", 3}, {"streamIndex", 1}}, "invalid args `path` for command `extract_subtitle`: invalid type: integer `3`, expected a string"},
        {{{"path", 3}, {"streamIndex", "1"}}, "invalid args `path` for command `extract_subtitle`: invalid type: integer `3`, expected a string"},
        {{{"path", "/x"}, {"streamIndex", 2.5}}, "invalid args `streamIndex` for command `extract_subtitle`: invalid type: floating point `2.5`, expected u32"},
        {{{"path", "/x"}, {"streamIndex", -1}}, "invalid args `streamIndex` for command `extract_subtitle`: invalid value: integer `-1`, expected u32"},
        {{{"path", "/x"}, {"streamIndex", "1"}}, "invalid args `streamIndex` for command `extract_subtitle`: invalid type: string \"1\", expected u32"},
        {{{"path", "/x"}}, "invalid args `streamIndex` for command `extract_subtitle`: command extract_subtitle missing required key streamIndex"},
    };
    for (const auto& c : cases) {
        auto r = dispatcher.call("extract_subtitle", c.args);
        ASSERT_TRUE(r.has_value());
        ASSERT_FALSE(r->ok());
        EXPECT_EQ(r->error(), c.error) << c.args.dump();
    }
    // Not even a start line may be there, since every call so far failed while its arguments were
    // read.
    EXPECT_TRUE(log_snapshot().empty());
    // An extra key is ignored: the arguments are taken and the work runs (and fails on the path).
    auto r = dispatcher.call("extract_subtitle", {{"path", "/x.mkv"}, {"streamIndex", 4294967295u}, {"extra", true}});
    // 4294967295 is the largest u32, so this call also covers the upper end of the range; the
    // error now comes from the work itself.
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error(), "파일을 찾을 수 없습니다: /x.mkv");
    EXPECT_EQ(log_lines_from("extract_subtitle"),
              (std::vector<std::string>{"시작", "실패: 파일을 찾을 수 없습니다: /x.mkv"}));
}

TEST_F(DispatcherTest, WrapperLinesForLoggedQuietFailingAndCrashingWork) {
    Dispatcher d;
    // The lines around the work are written by inv.run, so a body has to pass its work through it
    // to be logged. The inner log_info shows that they enclose whatever the work logs.
    d.add({"save_project", CommandMode::Logged, [](Invocation& inv) {
               return inv.run([] {
                   log_info("inner", "work");
                   return json_text("1");
               });
           }});
    // Quiet drops the start and completion lines but not the failure line.
    d.add({"load_recovery", CommandMode::Quiet,
           [](Invocation& inv) { return inv.run([]() -> CommandResult { return err("망가짐"); }); }});
    d.add({"app_info", CommandMode::Quiet, [](Invocation& inv) { return inv.run([]() -> CommandResult { return json_null(); }); }});
    // The message holds quotes and a newline to show that it is escaped when it is put into the
    // error text.
    d.add({"load_project", CommandMode::Logged, [](Invocation& inv) {
               return inv.run([]() -> CommandResult { throw std::runtime_error("bad \"thing\"\n"); });
           }});
    // An int is not a std::exception, so there is no message to report and the error ends after
    // "panicked".
    d.add({"clear_recovery", CommandMode::Logged, [](Invocation& inv) { return inv.run([]() -> CommandResult { throw 42; }); }});

    auto ok = d.call("save_project");
    ASSERT_TRUE(ok->ok());
    EXPECT_EQ(**ok, "1");
    auto entries = log_snapshot();
    // Start line, the work's own line and the completion line, in that order.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].source, "save_project");
    EXPECT_EQ(entries[0].msg, "시작");
    EXPECT_EQ(entries[1].source, "inner");
    // The time has exactly one decimal, as in "완료 (0.0s)"; the digits vary, hence the pattern.
    EXPECT_TRUE(std::regex_match(entries[2].msg, std::regex(R"(완료 \(\d+\.\ds\))"))) << entries[2].msg;
    EXPECT_EQ(entries[2].level, "INFO");

    // Empties the buffer so that the checks for no entry and for a single entry below do not count
    // the three from save_project.
    reset_log_buffer_for_tests();
    EXPECT_TRUE(d.call("app_info")->ok());
    EXPECT_TRUE(log_snapshot().empty());

    auto failed = d.call("load_recovery");
    EXPECT_EQ(failed->error(), "망가짐");
    // Only the failure is logged: a start line would make this 2.
    ASSERT_EQ(log_snapshot().size(), 1u);
    EXPECT_EQ(log_snapshot()[0].level, "ERROR");
    EXPECT_EQ(log_snapshot()[0].msg, "실패: 망가짐");

    auto crashed = d.call("load_project");
    ASSERT_FALSE(crashed->ok());
    // Within the raw string, \\" matches a backslash followed by a quote and \\n a backslash
    // followed by the letter n, so the newline must arrive escaped. The task number varies and is
    // matched by \d+.
    EXPECT_TRUE(std::regex_match(crashed->error(), std::regex(R"(task \d+ panicked with message "bad \\"thing\\"\\n")")))
        << crashed->error();
    auto crashed2 = d.call("clear_recovery");
    EXPECT_TRUE(std::regex_match(crashed2->error(), std::regex(R"(task \d+ panicked)"))) << crashed2->error();
    // The log carries the same text as the caller's error, task number included.
    EXPECT_EQ(log_lines_from("clear_recovery").back(), "실패: " + crashed2->error());
}

TEST_F(DispatcherTest, CompletionLineKeepsItsPointUnderACommaDecimalLocale) {
    // The locale holds until the end of the test. A number formatted by its rules would read
    // "0,0s" and miss the \. in the pattern.
    vk::test::CommaDecimalLocale comma;
    Dispatcher d;
    d.add({"save_project", CommandMode::Logged, [](Invocation& inv) { return inv.run([] { return json_null(); }); }});
    ASSERT_TRUE(d.call("save_project")->ok());
    auto lines = log_lines_from("save_project");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(완료 \(\d+\.\ds\))"))) << lines[1];
}

TEST_F(DispatcherTest, LogMessageReadsItsArgumentsInOrder) {
    auto r = call("log_message", {{"source", 1}});
    // source is wrong here too, but level is read first and its absence ends the reading.
    EXPECT_EQ(r.error(), "invalid args `level` for command `log_message`: command log_message missing required key level");
    r = call("log_message", {{"level", "warn"}, {"source", 1}});
    EXPECT_EQ(r.error(), "invalid args `source` for command `log_message`: invalid type: integer `1`, expected a string");
    r = call("log_message", {{"level", "warn"}, {"source", "page"}, {"msg", "hello"}});
    ASSERT_TRUE(r.ok());
    // A command with nothing to return answers the JSON text null, not an empty string.
    EXPECT_EQ(*r, "null");
}

// Arguments that come as text are read as a whole before a body, unless the body takes the text:
// then it gets the text unread, and its reads through the arguments object parse it on first use
// (text that is not JSON failing every read with the bridge's answer).
TEST_F(DispatcherTest, ABodyThatTakesTheTextGetsItUnreadAndReadsTheRestAsUsual) {
    Dispatcher d;
    std::string seen;
    d.add({"save_project", CommandMode::Logged,
           [&](Invocation& inv) -> CommandResult {
               // source_text is null when the arguments came parsed. It is noted before the first
               // read, because that read is what parses the text.
               seen = inv.args.source_text() ? *inv.args.source_text() : "(parsed)";
               auto path = inv.args.text("path");
               if (!path) return std::move(path).take_error();
               return json_text(json_quote(*path));
           },
           ArgsText::Handed});
    // No ArgsText is given here, so the text is parsed before the body and broken text never
    // reaches it.
    d.add({"load_project", CommandMode::Logged, [&](Invocation& inv) -> CommandResult {
               seen = inv.args.source_text() ? *inv.args.source_text() : "(parsed)";
               return json_null();
           }});
    // Waits for the callback, which may come from another thread, and hands its result back as a
    // plain return value.
    auto text_call = [&](const char* name, std::string text) {
        std::promise<CommandResult> answer;
        d.dispatch_command_text(name, std::move(text), "unreadable", [&](const CommandResult& r) { answer.set_value(r); });
        return answer.get_future().get();
    };
    // The two "{not json" rows differ in seen: save_project's body runs and fails at its read,
    // while load_project's never runs. Empty text counts as no arguments, so it gives a missing
    // key and not "unreadable".
    struct Case {
        const char* name;
        std::string text, seen, answer;
    } cases[] = {
        {"save_project", R"({"path":"/a.json"})", R"({"path":"/a.json"})", "ok: \"/a.json\""},
        {"save_project", R"({"path":5})", R"({"path":5})", "error: invalid args `path` for command `save_project`: invalid type: integer `5`, expected a string"},
        {"save_project", "", "", "error: invalid args `path` for command `save_project`: command save_project missing required key path"},
        {"save_project", "{not json", "{not json", "error: unreadable"},
        {"load_project", R"({"path":"/a.json"})", "(parsed)", "ok: null"},
        {"load_project", "{not json", "", "error: unreadable"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so an empty seen means that the body did not run or was handed
        // empty text.
        seen.clear();
        auto r = text_call(c.name, c.text);
        EXPECT_EQ(seen, c.seen) << c.text;
        EXPECT_EQ(r.ok() ? "ok: " + r.value() : "error: " + r.error(), c.answer) << c.text;
    }
    // Parsed arguments reach such a body parsed.
    ASSERT_TRUE(d.call("save_project", {{"path", "/b.json"}})->ok());
    EXPECT_EQ(seen, "(parsed)");
}

// The reader of plain argument text takes one object of well-formed UTF-8 with distinct keys, and
// leaves everything else to the general reader.
TEST(PlainArgs, ReadsOnlyThePlainCase) {
    // The refused rows include a byte order mark, a stray 0xFF byte, a surrogate both as raw bytes
    // and as a lone escape, 1e400, which overflows a double, and 130 nested arrays. Several of
    // these sit under "e", a key the callback does not take, so skipped values are checked too.
    struct Case {
        std::string text;
        bool plain;
    } cases[] = {
        {R"({"a":"x","b":[1,{"c":null}],"d":"y"})", true},
        {" \t\r\n{\"a\":\"x\",\"d\":\"y\"} \n", true},
        {R"({"a":"x\u00e9\ud83d\ude00","d":"y"})", true},
        {R"({"a":"x","a":"x","d":"y"})", false},
        {R"({"a":"x","d":"y"} x)", false},
        {R"({"a":"x","d":"y")", false},
        {R"([{"a":"x","d":"y"}])", false},
        {"\xef\xbb\xbf{\"a\":\"x\",\"d\":\"y\"}", false},
        {"{\"a\":\"\xff\",\"d\":\"y\"}", false},
        {"{\"a\":\"x\",\"d\":\"y\",\"e\":\"\xed\xa0\x80\"}", false},
        {R"({"a":"x","d":"y","e":"\ud800"})", false},
        {R"({"a":"x","d":"y","e":1e400})", false},
        {R"({"a":5,"d":"y"})", false},
        {"{\"a\":\"x\",\"d\":\"y\",\"e\":" + std::string(130, '[') + std::string(130, ']') + "}", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::string a, d;
        // The callback answers true when it has read the value, false when the key is not its own
        // and the value is still to be skipped, and an error when the value does not fit, as with
        // the number 5 for a.
        bool read = read_plain_args(c.text, [&](std::string_view key, JsonCursor& in) -> Result<bool> {
            std::string* dst = key == "a" ? &a : key == "d" ? &d : nullptr;
            if (!dst) return false;
            if (auto st = read_text_string(in, *dst); !st) return std::move(st).take_error();
            return true;
        });
        EXPECT_EQ(read, c.plain) << c.text;
        // Getting d right shows that reading resumed at the proper place after a skipped value.
        // After a refusal, a and d may be partly filled, so they are not compared.
        if (c.plain) EXPECT_EQ(d, "y") << c.text;
    }
}
