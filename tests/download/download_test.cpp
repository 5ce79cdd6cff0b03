// Verified HTTPS downloads against a local HTTPS server whose CA is trusted as an extra root.
#include <algorithm>
#include <chrono>
#include <future>

#include "download/download.h"
#include "download/runtime_sources.h"
#include "lib/text.h"
#include "support/runtime_fixtures.h"

namespace vk::test {
namespace {

// Downloads files from a local HTTPS server and checks the saved bytes, the temporary part file,
// the error texts and the progress events. The fixture starts the server, has its CA trusted
// through the process-wide runtime sources and begins one job run, whose token goes with each
// fetch. The cancel tests run the download on a second thread and cancel it through the shared job
// table while the server holds back data. Where a failing test puts an older file at the
// destination, that file must survive.
std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    // A xorshift generator with a fixed start value gives the same bytes on every run. The start
    // value must not be zero, because shifts and xors would then yield zeros for ever. As both
    // test bodies start from it, small.bin equals the first 100 KiB of big.bin.
    std::uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// A cancelled download stops within a second, whatever the server does; the server here holds its
// answer for a minute.
constexpr auto kCancelBound = std::chrono::seconds(20);

class DownloadTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        // Proxy settings of the machine running the tests must not divert requests meant for the
        // local server.
        for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            env.set(v, "");
        server = std::make_unique<HttpsServer>(root / "srv");
        small = pattern_bytes(100 * 1024);
        big = pattern_bytes(1536 * 1024);
        write_file(server->root / "files" / "small.bin", small);
        write_file(server->root / "files" / "big.bin", big);
        // The runtime sources are shared by the whole process, so TearDown has to put the defaults
        // back. They can be set only once the server exists, because it supplies the CA file.
        RuntimeSources s = default_runtime_sources();
        s.extra_ca_file = server->ca_file().string();
        set_runtime_sources(s);
        // The token ties later fetches to this one run; the dereference relies on the key having
        // no run yet in the fresh job table.
        token = *jobs.begin_run(key);
        dest = root / "out" / "file.zip";
    }
    void TearDown() override {
        set_runtime_sources(default_runtime_sources());
        server.reset();
        InstallTest::TearDown();
    }

    // Each call uses the token stored by SetUp, so it speaks for the first run even after the key
    // has been removed or begun again. The default limit of 64 MiB lies well above both test
    // bodies.
    Status fetch(const std::string& url, std::string_view sha, std::string_view label = "FFmpeg 다운로드 중",
                 std::uint64_t max_bytes = 64 * 1024 * 1024) {
        JobRun run{jobs, key, token};
        return download_file(url, dest, events, run, "setup-progress", label, sha, max_bytes);
    }

    std::vector<Json> progress() const {
        std::vector<Json> out;
        for (const auto& e : events->named("setup-progress")) out.push_back(Json::parse(e.payload));
        return out;
    }

    ScopedEnv env;
    std::unique_ptr<HttpsServer> server;
    std::string small, big;
    Jobs jobs;
    std::string key = "setup-ffmpeg";
    std::uint64_t token = 0;
    fs::path dest;
};

TEST_F(DownloadTest, ReceivesVerifiesAndMovesIntoPlace) {
    // The leftover is 300 KiB and the new body 100 KiB, so appending to the old part file, or
    // overwriting it without truncating, would leave stray bytes and fail the digest check.
    write_file(part_path(dest), std::string(300 * 1024, 'x'));  // left by an earlier attempt
    ASSERT_TRUE(fetch(server->url("files/small.bin"), sha256_of(small)).ok());
    EXPECT_EQ(read_file(dest), small);
    EXPECT_FALSE(fs::exists(part_path(dest)));
    // The download does not end the run itself: the key is still in the job table afterwards.
    EXPECT_EQ(*jobs.get(key), 0u);
}

TEST_F(DownloadTest, RefusesAnythingButHttpsBeforeAnyRequest) {
    for (std::string url : {std::string("HTTPS://127.0.0.1/files/small.bin"),
                            "http://127.0.0.1:" + std::to_string(server->port) + "/files/small.bin", std::string("https:/"),
                            std::string()}) {
        auto st = fetch(url, sha256_of(small));
        ASSERT_FALSE(st.ok()) << url;
        EXPECT_EQ(st.error(), "https 주소만 허용됩니다.") << url;
    }
    EXPECT_TRUE(server->requests().empty());
    // Refusal comes before the destination's folder is created, not just before the request.
    EXPECT_FALSE(fs::exists(dest.parent_path()));
}

TEST_F(DownloadTest, FinalStatusDecides) {
    struct Case {
        std::string path;
        std::string error;  // empty: success
    };
    for (const Case& c : std::vector<Case>{{"status/404", "다운로드 실패: HTTP 404"},
                                           {"status/500", "다운로드 실패: HTTP 500"},
                                           {"status/200", ""},
                                           {"status/206", ""}}) {
        // Starting without the folder lets the error cases prove that a refused status creates
        // nothing, and keeps a file from an earlier case from passing as this one's result.
        fs::remove_all(root / "out");
        auto st = fetch(server->url(c.path), sha256_of("status body"));
        if (c.error.empty()) {
            EXPECT_TRUE(st.ok()) << c.path << ": " << st.error();
            EXPECT_EQ(read_file(dest), "status body");
        } else {
            ASSERT_FALSE(st.ok()) << c.path;
            EXPECT_EQ(st.error(), c.error);
            EXPECT_FALSE(fs::exists(root / "out")) << c.path;
        }
    }
}

TEST_F(DownloadTest, FollowsRedirectsOnlyToHttps) {
    ASSERT_TRUE(fetch(server->url("redirect/files/small.bin"), sha256_of(small)).ok());
    EXPECT_EQ(read_file(dest), small);

    fs::remove_all(root / "out");
    auto st = fetch(server->url("redirect-http/files/small.bin"), sha256_of(small));
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(starts_with(st.error(), "다운로드 실패: ")) << st.error();
    EXPECT_FALSE(fs::exists(root / "out"));
    auto reqs = server->requests();
    EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "/files/small.bin"), 1);  // only the https redirect arrived
}

TEST_F(DownloadTest, BodyWithoutLengthReportsUnknownTotal) {
    // The server pauses 0.6 s after the first kilobyte, so at least one report is due.
    ASSERT_TRUE(fetch(server->url("chunked/files/small.bin?split=1024&pause=0.6"), sha256_of(small), "pip 다운로드 중").ok());
    EXPECT_EQ(read_file(dest), small);
    auto p = progress();
    ASSERT_FALSE(p.empty());
    for (const auto& e : p) {
        EXPECT_EQ(e["job_id"], "setup-ffmpeg");
        // Sizes are cut down to whole mebibytes, so 1024 bytes of a 100 KiB body show as 0.
        // Without a stated length the total is "?" and the percentage null, not a guess.
        EXPECT_EQ(e["msg"], "pip 다운로드 중 0 / ? MB");
        EXPECT_TRUE(e["pct"].is_null());
    }
}

TEST_F(DownloadTest, StatedLengthReportsWholeMebibytesAndPercentage) {
    // The pause falls after 1,100,000 bytes, just past one mebibyte (1,048,576), so a report made
    // then reads 1. The total of 1.5 MiB is also cut to 1, giving "1 / 1 MB" at about 70 percent;
    // the percentage is therefore not worked out from the rounded figures.
    ASSERT_TRUE(fetch(server->url("slow/files/big.bin?split=1100000&pause=0.6"), sha256_of(big)).ok());
    auto p = progress();
    ASSERT_FALSE(p.empty());
    bool saw_one = false;
    for (const auto& e : p) {
        std::string msg = e["msg"];
        EXPECT_TRUE(msg == "FFmpeg 다운로드 중 0 / 1 MB" || msg == "FFmpeg 다운로드 중 1 / 1 MB") << msg;
        saw_one |= msg == "FFmpeg 다운로드 중 1 / 1 MB";
        ASSERT_TRUE(e["pct"].is_number());
        EXPECT_GT(e["pct"].get<double>(), 0.0);
        EXPECT_LT(e["pct"].get<double>(), 100.0);
    }
    EXPECT_TRUE(saw_one);
}

TEST_F(DownloadTest, WrongDigestDeletesTheFileAndKeepsTheOldOne) {
    write_file(dest, "old");
    // The right digest in upper case is refused as well, since the comparison minds letter case.
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    std::string upper = sha256_of(small);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& sha : {upper, std::string(64, '0'), std::string()}) {
        auto st = fetch(server->url("files/small.bin"), sha);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), "다운로드 파일의 SHA-256 검증에 실패했습니다.");
        EXPECT_FALSE(fs::exists(part_path(dest)));
        EXPECT_EQ(read_file(dest), "old");
    }
}

TEST_F(DownloadTest, CancelledRunStopsBeforeReadingTheBody) {
    write_file(dest, "old");
    // Removing the key ends the run that the stored token belongs to, so the fetch finds itself
    // cancelled.
    jobs.remove(key);
    auto st = fetch(server->url("files/small.bin"), sha256_of(small));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_FALSE(fs::exists(part_path(dest)));
    EXPECT_EQ(read_file(dest), "old");

    // A later run of the same key does not revive the earlier one.
    auto later = jobs.begin_run(key);
    ASSERT_TRUE(later);
    st = fetch(server->url("files/small.bin"), sha256_of(small));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    // The stale fetch must also leave the newer run under the same key untouched.
    EXPECT_TRUE(jobs.run_current(key, *later));
}

TEST_F(DownloadTest, CancelDuringTheBodyDeletesThePartFile) {
    write_file(dest, "old");
    // The server sends 300,000 bytes and then holds the rest, which leaves a part file on disk for
    // the cancel to clean up.
    auto result = std::async(std::launch::async, [&] { return fetch(server->url("hold/files/big.bin?split=300000"), sha256_of(big)); });
    ASSERT_TRUE(server->wait_for("held-big.bin"));
    // The server has sent the first part; the client opens its file when that part reaches it.
    EXPECT_TRUE(wait_for_path(part_path(dest)));
    EXPECT_TRUE(cancel(jobs, key));
    const bool stopped = result.wait_for(kCancelBound) == std::future_status::ready;
    // The outcome is recorded before the release, so a download that ends only because the body
    // arrived does not count as stopped. The release must come before the assertion: a future from
    // std::async waits for its task when destroyed, so an early return would hang on the held
    // body.
    server->release("big.bin");
    ASSERT_TRUE(stopped) << "the download still received the body " << kCancelBound.count()
                         << " s after its cancel";
    auto st = result.get();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_FALSE(fs::exists(part_path(dest)));
    EXPECT_EQ(read_file(dest), "old");
}

TEST_F(DownloadTest, CancelWhileTheServerHasNotAnsweredStopsAtOnce) {
    write_file(dest, "old");
    // Here no byte of the answer has arrived, so the cancel has to take effect while the client is
    // only waiting, without incoming data to prompt a check.
    auto result = std::async(std::launch::async, [&] { return fetch(server->url("simple/stall"), sha256_of(small)); });
    ASSERT_TRUE(server->wait_for("held-stall"));
    EXPECT_TRUE(cancel(jobs, key));
    // The server answers only when released (or after a minute): the cancel must not wait for it.
    const bool stopped = result.wait_for(kCancelBound) == std::future_status::ready;
    server->release("stall");
    ASSERT_TRUE(stopped) << "the download still waited for the server's answer " << kCancelBound.count()
                         << " s after its cancel";
    auto st = result.get();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "취소되었습니다.");
    EXPECT_FALSE(fs::exists(part_path(dest)));
    EXPECT_EQ(read_file(dest), "old");
}

TEST_F(DownloadTest, BodyLargerThanTheArtefactIsStopped) {
    const std::uint64_t mib = 1024 * 1024;
    const std::string too_big = "다운로드 중 오류: 파일이 예상 크기(1 MB)보다 큽니다.";
    struct Case {
        std::string path;
        std::uint64_t max_bytes;
        std::string error;  // empty: success with big.bin
    };
    // The 1.5 MiB body breaks a 1 MiB limit whether or not its length is stated. A limit equal to
    // the body's size still passes, so the bound is inclusive. In the last case the million extra
    // bytes must be left out, or the digest would not match.
    for (const Case& c : std::vector<Case>{
             {"chunked/files/big.bin?split=1024", mib, too_big},  // no stated length
             {"files/big.bin", mib, too_big},                     // a stated length past the size
             {"files/big.bin", big.size(), ""},
             {"chunked/files/big.bin?split=1024", big.size(), ""},
             // A body that runs on past its stated length ends where the length says.
             {"overlong/files/big.bin?extra=1000000", 64 * mib, ""},
         }) {
        // Restored for each case, because a successful one replaces it with the new body.
        write_file(dest, "old");
        auto st = fetch(server->url(c.path), sha256_of(big), "FFmpeg 다운로드 중", c.max_bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(st.ok()) << c.path << ": " << st.error();
            EXPECT_EQ(read_file(dest), big) << c.path;
        } else {
            ASSERT_FALSE(st.ok()) << c.path;
            EXPECT_EQ(st.error(), c.error) << c.path;
            EXPECT_EQ(read_file(dest), "old") << c.path;
        }
        EXPECT_FALSE(fs::exists(part_path(dest))) << c.path;
    }
}

TEST_F(DownloadTest, ServerCertificateIsVerified) {
    RuntimeSources s = default_runtime_sources();  // without the test server's CA
    set_runtime_sources(s);
    auto st = fetch(server->url("files/small.bin"), sha256_of(small));
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(starts_with(st.error(), "다운로드 실패: ")) << st.error();
    // The certificate is rejected before any body arrives, so not even the destination's folder is
    // made.
    EXPECT_FALSE(fs::exists(root / "out"));
}

TEST_F(DownloadTest, ProxiesComeFromTheEnvironmentInUpperCase) {
    env.set("HTTPS_PROXY", "http://127.0.0.1:1");  // nothing listens there
    auto st = fetch(server->url("files/small.bin"), sha256_of(small));
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(starts_with(st.error(), "다운로드 실패: ")) << st.error();
    // The error must show that the connection went to the proxy's port. The trailing space keeps a
    // longer number that starts with 1, such as 18080, from matching.
    EXPECT_NE(st.error().find("port 1 "), std::string::npos) << st.error();
    EXPECT_TRUE(server->requests().empty());

    // HTTPS_PROXY is still set to the dead port, so success here proves that the exemption wins.
    env.set("NO_PROXY", "127.0.0.1");
    EXPECT_TRUE(fetch(server->url("files/small.bin"), sha256_of(small)).ok());
}

// Only the text after the last dot is exchanged, so "archive.tar.gz" keeps its ".tar"; a name
// without an extension gains ".part". Names that differ only in their last extension therefore
// share one part file.
TEST(PartPath, ReplacesOnlyTheLastExtension) {
    EXPECT_EQ(part_path("/x/ffmpeg.zip"), fs::path("/x/ffmpeg.part"));
    EXPECT_EQ(part_path("/x/get-pip.py"), fs::path("/x/get-pip.part"));
    EXPECT_EQ(part_path("/x/archive.tar.gz"), fs::path("/x/archive.tar.part"));
    EXPECT_EQ(part_path("/x/README"), fs::path("/x/README.part"));
}

// These are published SHA-256 values. They check the helper that supplies the expected digests to
// the download tests independently of any download.
TEST(Sha256, HexOfKnownDigests) {
    EXPECT_EQ(sha256_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vk::test
