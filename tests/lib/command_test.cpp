// Command rows whose bodies take typed arguments.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

#include "lib/command.h"
#include "lib/json.h"

using namespace vk;

namespace {

// A record with a reader over values and one over text, as the large arguments have.
struct Pair {
    std::string a, b;
};

// The error text becomes the tail of the command's answer, after "invalid args `p` for command
// `probe`: ".
Result<Pair> pair_from_value(const Json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string()) return err("expected a pair");
    return Pair{v[0].get<std::string>(), v[1].get<std::string>()};
}

// Takes one whole JSON value from the cursor, then applies the same checks as pair_from_value. The
// two must accept the same input and give the same error, as the tests expect one answer from both
// ways.
Result<Pair> pair_from_text(JsonCursor& in) {
    OJson v;
    if (!in.value(v)) return err("unreadable pair");
    if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string()) return err("expected a pair");
    return Pair{v[0].get<std::string>(), v[1].get<std::string>()};
}

// Folds success and failure into one string, so a table row can hold either outcome.
std::string answer_text(const CommandResult& r) { return r.ok() ? "ok " + *r : "error " + r.error(); }

// The answer comes through a callback that may run on another thread, so the promise makes this
// call wait for it. "unreadable" is the error handed back when the text is not JSON.
std::string call_text(Dispatcher& d, std::string_view name, std::string text) {
    std::promise<CommandResult> answer;
    d.dispatch_command_text(name, std::move(text), "unreadable", [&](const CommandResult& r) { answer.set_value(r); });
    return answer_text(answer.get_future().get());
}

// The body's echo of what it was handed.
std::string echo(const std::string& text, std::uint32_t n, const std::optional<std::string>& opt, const Pair& p) {
    // An absent optional shows as "(none)", which keeps it apart from an empty string.
    return json_quote(text + "|" + std::to_string(n) + "|" + opt.value_or("(none)") + "|" + p.a + "," + p.b);
}

}  // namespace

TEST(CommandRow, ReadersTakeTheArgumentsInOrderAndOnlyAFullSetReachesTheBody) {
    Dispatcher d;
    int ran = 0;
    // The readers are matched by position with the body's parameters after the Invocation, so both
    // lists must keep the same order and types.
    ASSERT_TRUE(d.add(command("probe", CommandMode::Sync,
                              reads(arg::text("t"), arg::u32("n"), arg::optional_text("o"), arg::record("p", pair_from_value)),
                              [&](Invocation&, std::string t, std::uint32_t n, std::optional<std::string> o, Pair p) {
                                  ++ran;
                                  return json_text(echo(t, n, o, p));
                              })));
    const std::string pre = "invalid args `";
    // The first failing reader decides the answer: with t missing, the bad n and p of the same
    // call go unmentioned. 4294967295 is the largest value a u32 holds, and a null optional counts
    // as absent.
    struct Case {
        std::string args, answer;
    } cases[] = {
        {R"({"t":"x","n":7,"p":["a","b"]})", R"(ok "x|7|(none)|a,b")"},
        {R"({"t":"x","n":7,"o":null,"p":["a","b"],"extra":1})", R"(ok "x|7|(none)|a,b")"},
        {R"({"t":"x","n":4294967295,"o":"y","p":["a","b"]})", R"(ok "x|4294967295|y|a,b")"},
        {R"({"n":"bad","p":5})", "error " + pre + "t` for command `probe`: command probe missing required key t"},
        {R"({"t":"x","n":-1,"o":5})", "error " + pre + "n` for command `probe`: invalid value: integer `-1`, expected u32"},
        {R"({"t":"x","n":1,"o":5})", "error " + pre + "o` for command `probe`: invalid type: integer `5`, expected a string"},
        {R"({"t":"x","n":1,"p":["a"]})", "error " + pre + "p` for command `probe`: expected a pair"},
        {R"({"t":"x","n":1})", "error " + pre + "p` for command `probe`: command probe missing required key p"},
    };
    // Counts the rows that should succeed. Each row is run twice, as a value and as text, so three
    // good rows must give six runs of the body; a higher count would mean a failed read still
    // reached it.
    int full = 0;
    for (const auto& c : cases) {
        full += c.answer.starts_with("ok");
        EXPECT_EQ(answer_text(*d.call("probe", Json::parse(c.args))), c.answer) << c.args;
        EXPECT_EQ(call_text(d, "probe", c.args), c.answer) << "as text: " << c.args;
    }
    EXPECT_EQ(ran, 2 * full);
}

// A row that reads from the text takes a plain text straight into its values, away from the caller's
// thread; any other text, and arguments given as a value, are read the general way, with the same
// values and the same answers.
TEST(CommandRow, ARowReadingFromTextAnswersAsTheGeneralWay) {
    Dispatcher d;
    // The plain way runs the record's text reader, the general way its value reader.
    static std::optional<std::thread::id> text_read_on;
    // The plus sign turns the lambda into a plain function pointer. That works only without
    // captures, which is why text_read_on is static.
    auto noting_from_text = +[](JsonCursor& in) {
        text_read_on = std::this_thread::get_id();
        return pair_from_text(in);
    };
    ASSERT_TRUE(d.add(command("probe", CommandMode::Sync,
                              reads_from_text(arg::text("t"), arg::record("p", pair_from_value, noting_from_text)),
                              [&](Invocation& inv, std::string t, Pair p) {
                                  // A null source_text here shows that the call's text was let go
                                  // once the arguments had been read from it.
                                  EXPECT_EQ(inv.args.source_text(), nullptr) << "the call's text is kept after the reads";
                                  return json_text(json_quote(t + "|" + p.a + "," + p.b));
                              })));
    // plain tells whether the record's text reader should have run. A repeated key makes the text
    // not plain, and the general way then takes the last value, so t is "y".
    struct Case {
        std::string args, answer;
        bool plain;
    } cases[] = {
        {R"({"t":"x","p":["a","b"]})", R"(ok "x|a,b")", true},
        {R"({"p":["a","b"],"extra":[1,{"z":null}],"t":"x"})", R"(ok "x|a,b")", true},
        {R"({"t":"x","t":"y","p":["a","b"]})", R"(ok "y|a,b")", false},
        {R"({"t":5,"p":["a","b"]})", "error invalid args `t` for command `probe`: invalid type: integer `5`, expected a string", false},
        {R"({"t":"x","p":["a"]})", "error invalid args `p` for command `probe`: expected a pair", false},
        {R"({"t":"x"})", "error invalid args `p` for command `probe`: command probe missing required key p", false},
        {R"({"t":"x",)", "error unreadable", false},
    };
    for (const auto& c : cases) {
        // Without the reset, a thread noted by an earlier row would pass for this one.
        text_read_on.reset();
        EXPECT_EQ(call_text(d, "probe", c.args), c.answer) << c.args;
        // Failing rows are not checked for the way taken: the text reader may have run and given
        // up before the general way produced the error.
        if (c.answer.starts_with("ok")) {
            EXPECT_EQ(text_read_on.has_value(), c.plain) << c.args;
        }
        // The answer has been waited for by now, so the thread id noted by the reader can be read
        // here.
        if (c.plain) {
            EXPECT_NE(text_read_on, std::this_thread::get_id()) << "read on the caller's thread: " << c.args;
        }
        // Text that is not JSON has no value form, and Json::parse would throw on it.
        if (c.answer != "error unreadable") {
            EXPECT_EQ(answer_text(*d.call("probe", Json::parse(c.args))), c.answer) << "as a value: " << c.args;
        }
    }
}
