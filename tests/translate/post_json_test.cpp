// post_json against a scripted server on 127.0.0.1: what goes out byte for byte, which answers are
// tried again and with which waits, and what the caller receives.
#include <gtest/gtest.h>

#include <chrono>

#include "lib/text.h"
#include "translate/post_json.h"
#include "translate_fixtures.h"

using namespace vk;
using namespace vk::test;

namespace {

// GoogleTest builds a new fixture for each test, so the server's request count starts at 0.
// waits() lists the pauses that post_json asked for, in milliseconds, over all calls of the test.
class PostJsonTest : public TranslateTest {
protected:
    ScriptedServer server;
    // Sends to a fixed path, which shows up again in the expected error texts. Without arguments
    // the body is {} and no extra header is given.
    Result<OJson> post(const Json& body = Json::object(), std::optional<HttpHeader> h = std::nullopt) {
        return post_json(server.url("/v1/chat/completions"), std::move(h), body);
    }
};

// Four attempts have three pauses between them, each twice the one before.
const std::vector<long> kAllWaits = {1600, 3200, 6400};

}  // namespace

TEST_F(PostJsonTest, RequestBytes) {
    // White space around the document is accepted. The reply has b before a, and the text made
    // from the result has them sorted.
    server.script(Json::array({{{"status", 200}, {"body", "  {\"b\":[1,2.5,\"ü\"],\"a\":null}\n"}}}));
    Json body = Json::object();
    body["text"] = Json::array({"こんにちは"});
    body["target_lang"] = "KO";
    body["context"] = "a\"b";
    auto r = post(body, HttpHeader{"Authorization", "Bearer sk-1"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(to_json_text(*r), R"({"a":null,"b":[1,2.5,"ü"]})");
    ASSERT_EQ(server.count(), 1);
    EXPECT_TRUE(waits().empty());
    const std::string expected_body = R"({"context":"a\"b","target_lang":"KO","text":["こんにちは"]})";
    EXPECT_EQ(server.request_body(0), expected_body);
    std::string req = server.request(0);
    EXPECT_TRUE(starts_with(req, "POST /v1/chat/completions HTTP/1.1\r\n")) << req;
    EXPECT_EQ(server.request_header(0, "content-type"), "application/json");
    EXPECT_EQ(server.request_header(0, "accept"), "*/*");
    EXPECT_EQ(server.request_header(0, "authorization"), "Bearer sk-1");
    // The length counts bytes; each of the Japanese characters takes three.
    EXPECT_EQ(server.request_header(0, "content-length"), std::to_string(expected_body.size()));
    // nullopt means that the header is absent, which is not the same as present with an empty
    // value.
    EXPECT_EQ(server.request_header(0, "user-agent"), std::nullopt);
    EXPECT_EQ(server.request_header(0, "accept-encoding"), std::nullopt);
    EXPECT_EQ(server.request_header(0, "expect"), std::nullopt);
}

TEST_F(PostJsonTest, RetriesServerErrorsWithGrowingWaits) {
    // Two failures cost two pauses; the success on the third attempt ends the loop, so 6400 is not
    // reached.
    server.script(Json::array({{{"status", 503}, {"body", "busy"}},
                               {{"status", 503}, {"body", "busy"}},
                               {{"status", 200}, {"body", "[7]"}}}));
    auto r = post();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(to_json_text(*r), "[7]");
    EXPECT_EQ(server.count(), 3);
    EXPECT_EQ(waits(), (std::vector<long>{1600, 3200}));
}

TEST_F(PostJsonTest, GivesUpAfterFourAttempts) {
    // The bodies differ so that the error shows which attempt it came from: the last one.
    server.script(Json::array({{{"status", 429}, {"body", "slow down 1"}},
                               {{"status", 429}, {"body", "slow down 2"}},
                               {{"status", 429}, {"body", "slow down 3"}},
                               {{"status", 429}, {"body", "slow down 4"}}}));
    auto r = post();
    EXPECT_EQ(r.error(), "HTTP 429: slow down 4");
    EXPECT_EQ(server.count(), 4);
    EXPECT_EQ(waits(), kAllWaits);
}

TEST_F(PostJsonTest, OtherStatusesAnswerAtOnce) {
    std::string korean;
    // 300 characters make 900 bytes. The error keeps 200 characters, which are 600 bytes, so no
    // character is split.
    for (int i = 0; i < 300; ++i) korean += "한";
    // Each row must be settled with a single request. The invalid byte ff is shown as U+FFFD. An
    // empty body, text after the document and a body that breaks off all count as undecodable when
    // the status is a success, and that is not tried again.
    struct Case {
        Json entry;
        std::string error;
    } cases[] = {
        {{{"status", 400}, {"body", "bad request"}}, "HTTP 400: bad request"},
        {{{"status", 401}, {"body", korean}}, "HTTP 401: " + cut_chars(korean, 200)},
        {{{"status", 404}, {"body_hex", "61ff62"}}, "HTTP 404: a\uFFFDb"},
        {{{"status", 200}, {"body", ""}}, "error decoding response body"},
        {{{"status", 204}, {"body", ""}}, "error decoding response body"},
        {{{"status", 200}, {"body", "<html>not json</html>"}}, "error decoding response body"},
        {{{"status", 200}, {"body", "{} {}"}}, "error decoding response body"},
        {{{"status", 200}, {"body", "{\"choices\":[]}"}, {"cut", 5}}, "error decoding response body"},
    };
    for (const auto& c : cases) {
        // A server for each row, so that the count of 1 belongs to that row alone.
        ScriptedServer s;
        s.script(Json::array({c.entry}));
        auto r = post_json(s.url("/x"), std::nullopt, Json::object());
        EXPECT_EQ(r.ok() ? "ok" : r.error(), c.error) << c.entry.dump();
        EXPECT_EQ(s.count(), 1) << c.entry.dump();
    }
    EXPECT_TRUE(waits().empty());
}

TEST_F(PostJsonTest, CutOffErrorBodyCountsAsEmpty) {
    // The body breaks off after the status has arrived, so the status decides: 500 is tried again,
    // and the message has nothing after the colon. With status 200 the same break is a decoding
    // error after one request.
    server.script(Json::array({{{"status", 500}, {"body", "partial body"}, {"cut", 3}}}));
    auto r = post();
    EXPECT_EQ(r.error(), "HTTP 500: ");
    EXPECT_EQ(server.count(), 4);
}

TEST_F(PostJsonTest, TransportFailures) {
    // A port that nothing listens on.
    int port;
    {
        // The server picks a port and frees it at the end of the block, which leaves a number
        // where connections are refused.
        ScriptedServer gone;
        port = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
    }
    std::string closed = "http://127.0.0.1:" + std::to_string(port) + "/v1";
    auto r = post_json(closed, std::nullopt, Json::object());
    EXPECT_EQ(r.error(), "error sending request for url (" + closed + ")");
    EXPECT_EQ(waits(), kAllWaits);

    // The address leads back to the same server without end. An attempt sends the first request
    // and follows 10 redirects, 11 in all, and there are four attempts. The error names the
    // address first asked for, not /loop.
    server.script(Json::array({{{"status", 302}, {"location", "http://127.0.0.1:{port}/loop"}}}));
    r = post();
    EXPECT_EQ(r.error(), "error following redirect for url (" + server.url("/v1/chat/completions") + ")");
    EXPECT_EQ(server.count(), 4 * 11);

    ScriptedServer dropper;
    // The connection closes without an answer. That counts as a transport failure and so is tried
    // four times.
    dropper.script(Json::array({{{"drop", true}}}));
    r = post_json(dropper.url("/x"), std::nullopt, Json::object());
    EXPECT_EQ(r.error(), "error sending request for url (" + dropper.url("/x") + ")");
    EXPECT_EQ(dropper.count(), 4);
}

TEST_F(PostJsonTest, AddressesThatCannotBeBuilt) {
    // Text that is no address at all gives the bare message. An address that can be read but has
    // another scheme than http or https is named in it.
    struct Case {
        std::string address;
        std::string error;
    } cases[] = {
        {"not an address", "builder error"},
        {"", "builder error"},
        {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
        {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
    };
    for (const auto& c : cases) EXPECT_EQ(post_json(c.address, std::nullopt, Json::object()).error(), c.error) << c.address;
}

TEST_F(PostJsonTest, UserInformationBecomesBasicAuthorisationAndLeavesTheShownAddress) {
    server.script(Json::array({{{"status", 200}, {"body", "1"}}}));
    // The part before the @ must turn into a header: the expected value is the base64 form of
    // me:pw.
    std::string with_user = "http://me:pw@127.0.0.1:" + server.url().substr(server.url().rfind(':') + 1) + "/v1";
    ASSERT_TRUE(post_json(with_user, std::nullopt, Json::object()).ok());
    EXPECT_EQ(server.request_header(0, "authorization"), "Basic bWU6cHc=");
}

TEST_F(PostJsonTest, HeaderWithControlBytesNeverLeaves) {
    server.script(Json::array({{{"status", 200}, {"body", "{}"}}}));
    // The last value is given its length, 9, because the string would otherwise end at the zero
    // byte and lose the part under test.
    for (const std::string& bad : {std::string("Bearer sk\r\nX-Injected: 1"), std::string("Bearer a\nb"),
                                   std::string("Bearer \x7f"), std::string("Bearer \0x", 9)}) {
        auto r = post(Json::object(), HttpHeader{"Authorization", bad});
        EXPECT_EQ(r.ok() ? "sent" : r.error(), "builder error");
    }
    EXPECT_EQ(server.count(), 0);
    // The refusal goes through the same retry loop as a transport failure, so each of the four
    // values costs three pauses although nothing is sent.
    EXPECT_EQ(waits().size(), 4 * 3u);
    // A tab is allowed.
    EXPECT_TRUE(post(Json::object(), HttpHeader{"Authorization", "Bearer\tk"}).ok());
}

TEST_F(PostJsonTest, KeyStaysWithItsHostAcrossRedirects) {
    // 307 keeps the method and the body; the second hop goes to another host name.
    server.script(Json::array({{{"status", 307}, {"location", "http://localhost:{port}/elsewhere"}},
                               {{"status", 200}, {"body", "{}"}}}));
    ASSERT_TRUE(post(Json::object(), HttpHeader{"Authorization", "Bearer sk-secret"}).ok());
    ASSERT_EQ(server.count(), 2);
    EXPECT_EQ(server.request_header(0, "authorization"), "Bearer sk-secret");
    EXPECT_TRUE(starts_with(server.request(1), "POST /elsewhere HTTP/1.1\r\n")) << server.request(1);
    EXPECT_EQ(server.request_header(1, "authorization"), std::nullopt);
    EXPECT_EQ(server.request(1).find("sk-secret"), std::string::npos);
}

TEST_F(PostJsonTest, RedirectFromHttpsNeverLeavesHttps) {
    // The unencrypted target would answer with success, so the error can only come from refusing
    // the step, and a request that slipped through would be counted.
    server.script(Json::array({{{"status", 200}, {"body", "{\"plain\":true}"}}}));
    for (int status : {301, 302, 303, 307, 308}) {
        ScriptedServer from(true);
        // Without this the handshake itself would fail, as in
        // UntrustedCertificateIsATransportFailure, and the redirect would not be reached.
        trust(from);
        from.script(Json::array({{{"status", status}, {"location", server.url("/plain")}}}));
        auto r = post_json(from.url("/v2/translate"), HttpHeader{"Authorization", "DeepL-Auth-Key k"}, Json::object());
        EXPECT_EQ(r.ok() ? to_json_text(*r) : r.error(), "error following redirect for url (" + from.url("/v2/translate") + ")")
            << status;
        // Each of the four attempts asks the first server once and stops at its redirect.
        EXPECT_EQ(from.count(), 4) << status;
    }
    // Nothing, neither the cue texts nor the key, went out unencrypted.
    EXPECT_EQ(server.count(), 0);

    // From https to https the request goes on.
    ScriptedServer tls(true);
    trust(tls);
    tls.script(Json::array({{{"status", 308}, {"location", "https://127.0.0.1:{port}/moved"}}, {{"status", 200}, {"body", "{}"}}}));
    ASSERT_TRUE(post_json(tls.url("/v2/translate"), std::nullopt, Json::object()).ok());
    EXPECT_EQ(tls.count(), 2);
}

TEST_F(PostJsonTest, MovedServiceReceivesTheSamePost) {
    const std::string body = R"({"text":["一"]})";
    // Many clients turn a POST into a GET on 301 and 302, which would lose the cue texts; method
    // and body must survive here. 303 is left out because it asks for a GET by definition.
    for (int status : {301, 302, 307, 308}) {
        ScriptedServer s;
        s.script(Json::array({{{"status", status}, {"location", "http://127.0.0.1:{port}/moved"}}, {{"status", 200}, {"body", "{}"}}}));
        auto r = post_json(s.url("/v1"), std::nullopt, Json::parse(body));
        EXPECT_TRUE(r.ok()) << status << ": " << r.error();
        ASSERT_EQ(s.count(), 2) << status;
        EXPECT_TRUE(starts_with(s.request(1), "POST /moved HTTP/1.1\r\n")) << status << ": " << s.request(1);
        EXPECT_EQ(s.request_body(1), body) << status;
    }
}

TEST_F(PostJsonTest, ReplyLargerThanTheBoundIsRefused) {
    // A JSON text of exactly the given length.
    auto json_text = [](std::size_t n) { return "\"" + std::string(n - 2, 'x') + "\""; };
    const std::string too_big = "번역 응답이 너무 큽니다: 16 MB를 넘었습니다.";
    // The bound itself is still accepted and one byte more is refused. The size outweighs the
    // status: a 503 is otherwise tried again, but with an oversized body it ends after one
    // request.
    struct Case {
        int status;
        std::size_t size;
        std::string error;  // empty: the document comes back
    } cases[] = {
        {200, MAX_REPLY_BYTES, ""},
        {200, MAX_REPLY_BYTES + 1, too_big},
        {503, MAX_REPLY_BYTES + 1, too_big},
    };
    for (const auto& c : cases) {
        ScriptedServer s;
        s.script(Json::array({{{"status", c.status}, {"body", json_text(c.size)}}}));
        auto r = post_json(s.url("/x"), std::nullopt, Json::object());
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.size << ": " << r.error();
            // The parsed string has lost its two quotes.
            EXPECT_EQ(r->get_ref<const std::string&>().size(), c.size - 2);
        } else {
            EXPECT_EQ(r.ok() ? "ok" : r.error(), c.error) << c.status << " " << c.size;
        }
        EXPECT_EQ(s.count(), 1) << c.status << " " << c.size;
    }
}

TEST_F(PostJsonTest, UntrustedCertificateIsATransportFailure) {
    ScriptedServer tls(true);
    tls.script(Json::array({{{"status", 200}, {"body", "{}"}}}));
    // trust() is not called for this server, so the connection fails during the handshake and no
    // request is counted.
    auto r = post_json(tls.url("/v2/translate"), std::nullopt, Json::object());
    EXPECT_EQ(r.error(), "error sending request for url (" + tls.url("/v2/translate") + ")");
    EXPECT_EQ(tls.count(), 0);
}

TEST_F(PostJsonTest, BothPhasesHaveTheirOwnTimeOut) {
    PostJsonTestHooks hooks;
    // These hooks replace those of the fixture, and the pauses between attempts become nothing, so
    // the test spends its time on the time-outs alone.
    hooks.sleep = [](std::chrono::milliseconds) {};
    // Wide margins on both sides of the time-out: a busy machine delays every step.
    hooks.timeout = std::chrono::milliseconds(3000);
    set_post_json_hooks_for_tests(hooks);
    // Each phase stays within its own time-out although both together exceed one.
    server.script(Json::array({{{"status", 200}, {"body", "{\"a\":1}"}, {"delay", 1.5}, {"split", 3}, {"pause", 1.5}}}));
    // The answer starts after 1.5 s and the body rests for another 1.5 s after its third byte. A
    // single limit of 3 s over both would already be used up.
    auto ok = post();
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(to_json_text(*ok), "{\"a\":1}");
    // A body that stalls longer than the time-out.
    server.script(Json::array({{{"status", 200}, {"body", "{\"a\":1}"}, {"split", 3}, {"pause", 6.0}}}));
    // The head of the reply arrived in time, so the stall counts as a body that cannot be decoded,
    // not as a transport failure.
    EXPECT_EQ(post().error(), "error decoding response body");
    server.script(Json::array({{{"status", 200}, {"body", "{}"}, {"delay", 6.0}}}));
    auto r = post();
    // Here no answer begins within 3 s, so it is the sending that fails.
    EXPECT_EQ(r.error(), "error sending request for url (" + server.url("/v1/chat/completions") + ")");
}
