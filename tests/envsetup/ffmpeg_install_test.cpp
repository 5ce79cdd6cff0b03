// The FFmpeg installer against the local HTTPS server, with archives of stand-in programs.
#include <algorithm>
#include <future>

#include "download/runtime_sources.h"
#include "envsetup/ffmpeg_local.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "support/runtime_fixtures.h"

namespace vk::test {
namespace {

const std::string kFfmpeg = "#!/bin/sh\necho stand-in ffmpeg \"$@\"\n";
const std::string kFfprobe = "#!/bin/sh\necho stand-in ffprobe \"$@\"\n";
const std::string kNotFound = "압축 파일에서 ffmpeg / ffprobe를 찾지 못했습니다.";

// Fixture that swaps the process-wide download table for one aimed at a local HTTPS server. Each
// test calls serve() before setup_ffmpeg, so that the URL and digest match the archive it just
// built.
class FfmpegInstallTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        // A proxy inherited from the environment could divert requests meant for the local server,
        // so all four spellings are blanked before any download.
        for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) env.set(v, "");
        server = std::make_unique<HttpsServer>(root / "srv");
        sources = default_runtime_sources();
        // The server's certificate is not signed by a public authority, so its own CA file has to
        // be in the table for the TLS check to pass.
        sources.extra_ca_file = server->ca_file().string();
        set_runtime_sources(sources);
    }
    void TearDown() override {
        // The table outlives the fixture; without this reset, later tests would inherit the URL of
        // a server that is gone.
        set_runtime_sources(default_runtime_sources());
        server.reset();
        InstallTest::TearDown();
    }

    // Serves an archive and points the table at it.
    void serve(const std::string& name, std::string_view format, const std::vector<Entry>& entries,
               const std::string& path_and_query = "") {
        make_archive(server->root / "files" / name, format, entries);
        // path_and_query changes only the requested URL. The archive is still written to
        // files/<name>, and the digest is taken from there.
        sources.ffmpeg_url = server->url(path_and_query.empty() ? "files/" + name : path_and_query);
        sources.ffmpeg_sha256 = file_sha256(server->root / "files" / name);
        set_runtime_sources(sources);
    }

    fs::path bin() const { return root / "ffmpeg" / "bin"; }
    Jobs& jobs() { return dispatcher.state().jobs; }

    ScopedEnv env;
    std::unique_ptr<HttpsServer> server;
    // Working copy of the table. An edit here has no effect until set_runtime_sources() is called
    // again.
    RuntimeSources sources;
};

// Builds a release-like archive in which only two entries should be installed. With '\\' as
// separator, the second entry becomes ffmpeg-n7.1-linux64\bin\ffmpeg; the top-level bin entry and
// the two escaping paths keep '/' in both forms.
std::vector<Entry> release_entries(char sep) {
    auto n = [sep](std::string s) {
        for (auto& c : s)
            if (c == '/') c = sep;
        return s;
    };
    return {
        file_entry("bin/ffmpeg", "top-level, not taken"),
        file_entry(n("ffmpeg-n7.1-linux64/bin/ffmpeg"), kFfmpeg),
        file_entry(n("ffmpeg-n7.1-linux64/bin/ffprobe"), kFfprobe),
        file_entry(n("ffmpeg-n7.1-linux64/bin/ffplay"), "not taken"),
        file_entry(n("ffmpeg-n7.1-linux64/doc/readme.txt"), "docs"),
        file_entry("../../escape/bin/ffmpegx", "evil"),
        file_entry("/tmp/vk-ffmpeg-evil/bin/ffmpeg.txt", "evil"),
    };
}

TEST_F(FfmpegInstallTest, InstallsTwoExecutableProgramsFromTarOrZip) {
    struct Case {
        std::string name, format;
        char sep;
    };
    for (const Case& c : std::vector<Case>{{"release.tar.xz", "tar.xz", '/'}, {"release.zip", "zip", '\\'}}) {
        // Programs left by the tar round would make the zip round return early without
        // downloading, as the end of this test shows.
        fs::remove_all(root / "ffmpeg");
        reset_log_buffer_for_tests();
        events->clear();
        serve(c.name, c.format, release_entries(c.sep));
        auto r = call("setup_ffmpeg");
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(*r, "null");
        EXPECT_TRUE(has_local_ffmpeg(local_ffmpeg_dir()));
        // The exact listing also proves that ffplay, the readme and the _download work directory
        // are not left behind.
        EXPECT_EQ(tree(root / "ffmpeg"), (std::vector<std::string>{"bin/", "bin/ffmpeg", "bin/ffprobe"})) << c.name;
        EXPECT_TRUE(is_executable(bin() / "ffmpeg"));
        EXPECT_TRUE(is_executable(bin() / "ffprobe"));
        auto out = run_program({(bin() / "ffprobe").string(), "-version"});
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out->out, "stand-in ffprobe -version\n");
        EXPECT_EQ(read_file(bin() / "ffmpeg"), kFfmpeg);
        EXPECT_FALSE(fs::exists("/tmp/vk-ffmpeg-evil"));
        EXPECT_FALSE(fs::exists(root.parent_path() / "escape"));
        EXPECT_EQ(log_lines_from("ffmpeg"), (std::vector<std::string>{"FFmpeg 다운로드 시작 -> " + path_text(bin()), "FFmpeg 설치 완료"}));
        auto progress = events->named("setup-progress");
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().payload, "{\"job_id\":\"setup-ffmpeg\",\"msg\":\"FFmpeg 압축 해제 중\",\"pct\":null}");
        EXPECT_FALSE(jobs().contains("setup-ffmpeg"));
    }
    EXPECT_TRUE(Json::parse(*call("app_info"))["ffmpeg_local"].get<bool>());

    // Installed: the next call does nothing at all.
    reset_log_buffer_for_tests();
    // Forget the requests of both installs, so that an empty list below means the repeated call
    // never reached the server.
    server->clear_requests();
    auto r = call("setup_ffmpeg");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(log_lines_from("ffmpeg").empty());
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(FfmpegInstallTest, BothProgramsAreRequired) {
    struct Case {
        std::string what;
        std::vector<Entry> entries;
    };
    // Each archive lacks one acceptable program. A bin directory needs a parent folder and a
    // lower-case name, two copies of ffmpeg do not make up for a missing ffprobe, and a symlink
    // does not count as a program.
    for (const Case& c : std::vector<Case>{
             {"top level only", {file_entry("ffmpeg", kFfmpeg), file_entry("bin/ffprobe", kFfprobe)}},
             {"upper-case BIN", {file_entry("x/BIN/ffmpeg", kFfmpeg), file_entry("x/BIN/ffprobe", kFfprobe)}},
             {"ffmpeg twice", {file_entry("a/bin/ffmpeg", kFfmpeg), file_entry("b/bin/ffmpeg", kFfmpeg)}},
             {"ffprobe a link", {file_entry("a/bin/ffmpeg", kFfmpeg), symlink_entry("a/bin/ffprobe", "ffmpeg")}},
         }) {
        fs::remove_all(root / "ffmpeg");
        reset_log_buffer_for_tests();
        serve("r.tar.xz", "tar.xz", c.entries);
        auto r = call("setup_ffmpeg");
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), kNotFound) << c.what;
        EXPECT_FALSE(has_local_ffmpeg(local_ffmpeg_dir()));
        EXPECT_FALSE(fs::exists(root / "ffmpeg" / "_download")) << c.what;
        EXPECT_EQ(log_lines_from("ffmpeg").back(), "FFmpeg 설치 실패: " + kNotFound);
        EXPECT_FALSE(jobs().contains("setup-ffmpeg"));
    }
}

TEST_F(FfmpegInstallTest, WrongDigestUnpacksNothing) {
    serve("r.tar.xz", "tar.xz", release_entries('/'));
    // This must follow serve(), which stores the true digest. The value has the length of a
    // SHA-256 in hex, so the comparison fails rather than the format.
    sources.ffmpeg_sha256 = std::string(64, 'a');
    set_runtime_sources(sources);
    auto r = call("setup_ffmpeg");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "다운로드 파일의 SHA-256 검증에 실패했습니다.");
    // The work directory remains but is empty: the rejected archive was deleted and bin was never
    // created.
    EXPECT_EQ(tree(root / "ffmpeg"), (std::vector<std::string>{"_download/"}));
    EXPECT_EQ(log_lines_from("ffmpeg").back(), "FFmpeg 설치 실패: 다운로드 파일의 SHA-256 검증에 실패했습니다.");
}

TEST_F(FfmpegInstallTest, OneProgramMissingMeansAFullInstallReplacingTheOther) {
    // Only ffmpeg exists, so the install is incomplete and must run; the old script's content then
    // shows whether it was overwritten.
    write_script(bin() / "ffmpeg", "#!/bin/sh\necho old\n");
    serve("r.tar.xz", "tar.xz", release_entries('/'));
    ASSERT_TRUE(call("setup_ffmpeg").ok());
    EXPECT_EQ(read_file(bin() / "ffmpeg"), kFfmpeg);
    EXPECT_TRUE(has_local_ffmpeg(local_ffmpeg_dir()));
}

TEST_F(FfmpegInstallTest, SecondInstallRefusedCancelThenRetry) {
    std::vector<Entry> entries = release_entries('/');
    // Random bytes hardly compress, which keeps the archive well above the 100000 given as split
    // in the URL.
    entries.push_back(random_entry("ffmpeg-n7.1-linux64/lib/padding", 600000));
    serve("r.tar.xz", "tar.xz", entries, "hold/files/r.tar.xz?split=100000");
    auto first = std::async(std::launch::async, [&] { return call("setup_ffmpeg"); });
    // Wait until the server reports the held transfer, so that the first install is certainly
    // under way when the second is tried.
    ASSERT_TRUE(server->wait_for("held-r.tar.xz"));

    auto second = call("setup_ffmpeg");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "FFmpeg 설치가 이미 진행 중입니다. 완료될 때까지 기다려 주세요.");
    // Only the install that went ahead announced a download.
    auto started = log_lines_from("ffmpeg");
    EXPECT_EQ(std::count(started.begin(), started.end(), "FFmpeg 다운로드 시작 -> " + path_text(bin())), 1);

    EXPECT_TRUE(cancel(jobs(), "setup-ffmpeg"));
    // Collect the result before looking at logs and files, since the first install runs on another
    // thread until then.
    auto r = first.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "취소되었습니다.");
    EXPECT_EQ(log_lines_from("ffmpeg").back(), "FFmpeg 설치 실패: 취소되었습니다.");
    EXPECT_FALSE(fs::exists(root / "ffmpeg" / "_download" / "ffmpeg.tar.part"));
    EXPECT_FALSE(fs::exists(bin()));

    // The retry gets a run of its own and completes.
    sources.ffmpeg_url = server->url("files/r.tar.xz");
    set_runtime_sources(sources);
    r = call("setup_ffmpeg");
    // Released only after the retry has returned, so the retry cannot depend on the first, held
    // request being let go.
    server->release("r.tar.xz");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(has_local_ffmpeg(local_ffmpeg_dir()));
    EXPECT_FALSE(jobs().contains("setup-ffmpeg"));
}

}  // namespace
}  // namespace vk::test
