// Environment listing and set-up: a relocatable Python made from /usr/bin/python3, real pip, and a
// local package index of wheels made here, all served over HTTPS from 127.0.0.1.
#include <future>
#include <thread>

#include "download/download.h"
#include "download/runtime_sources.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "support/runtime_fixtures.h"

namespace vk::test {
namespace {

// Drives the list_envs and setup_env commands and checks what each run leaves behind: the reply,
// the files under envs/, the log lines of "env" and the job named env- plus the id. The first
// tests stop before any download, while EnvSetupTest adds a local HTTPS server and lets setup run
// to its end, fail or be cancelled. Its helpers put files on the server and pass their addresses
// and digests to set_runtime_sources, so they must run before the setup_env call that uses them.
// kStart is the fixed head of the start line that start_line completes.
constexpr const char* kStart = "환경 설치 시작: ";

// The raw reply is compared before anything is parsed, so the key order and the form of numbers
// such as 7.0 are pinned as well as the values.
TEST_F(InstallTest, ListEnvsAnswersTheThreeRowsFromTheDisk) {
    auto r = call("list_envs");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r,
              "[{\"id\":\"main\",\"name\":\"기본 환경 (Whisper/Kotoba/SenseVoice/NLLB)\",\"ready\":false,"
              "\"python_hint\":\"Python 자동 설치(시스템 Python 불필요)\",\"approx_gb\":6.5,"
              "\"note\":\"PyTorch CUDA 12.8 + transformers 5\"},"
              "{\"id\":\"qwen\",\"name\":\"Qwen 환경 (Qwen3-ASR/ForcedAligner)\",\"ready\":false,"
              "\"python_hint\":\"Python 자동 설치(시스템 Python 불필요)\",\"approx_gb\":5.5,"
              "\"note\":\"qwen-asr가 transformers 4.57.6을 요구하여 분리\"},"
              "{\"id\":\"nemo\",\"name\":\"NeMo 환경 (ReazonSpeech)\",\"ready\":false,"
              "\"python_hint\":\"Python 자동 설치(시스템 Python 불필요)\",\"approx_gb\":7.0,"
              "\"note\":\"NeMo 툴킷은 Python 3.12까지 지원\"}]");

    // main: interpreter and marker; qwen: interpreter only; nemo: marker only.
    write_script(root / "envs" / "main" / "bin" / "python3", "");
    write_file(root / "envs" / "main" / ".velkora-ready", "0.13.2");
    write_script(root / "envs" / "qwen" / "bin" / "python3", "");
    write_file(root / "envs" / "nemo" / ".velkora-ready", "0.13.2");
    auto j = Json::parse(*call("list_envs"));
    // Ready needs both the interpreter and the marker. Only main has the two, so the half-filled
    // qwen and nemo folders stay false.
    EXPECT_EQ(j[0]["ready"], true);
    EXPECT_EQ(j[1]["ready"], false);
    EXPECT_EQ(j[2]["ready"], false);
    EXPECT_TRUE(log_snapshot().empty());
}

// Each refusal here comes before the start line is logged, the environment folder is made or a job
// is registered, which the three checks at the end confirm.
TEST_F(InstallTest, SetupEnvRefusesBeforeRegistering) {
    // A developer worker folder beside the executable is used as it stands (nothing is deployed).
    write_file(root / "worker" / "asr_worker.py", "");
    write_file(root / "worker" / "requirements-main.txt", "x==1\n");
    // Ids must match exactly: wrong case, a trailing space, the empty string and the name of the
    // parent folder all get the same answer.
    for (std::string id : {"Main", "main ", "", "envs"}) {
        auto r = call("setup_env", {{"id", id}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "알 수 없는 환경") << id;
    }
    // The id is known, but only the list for main was written, so the lookup of the requirements
    // file is what fails, and the message gives its full path.
    auto r = call("setup_env", {{"id", "qwen"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), path_text(root / "worker" / "requirements-qwen.txt") + " 파일이 없습니다.");
    fs::create_directories(root / "worker" / "requirements-nemo.txt");  // a folder is no list
    r = call("setup_env", {{"id", "nemo"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), path_text(root / "worker" / "requirements-nemo.txt") + " 파일이 없습니다.");
    // With no arguments at all the message names the command and the missing key, unlike the one
    // for an unknown id.
    r = call("setup_env");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid args `id` for command `setup_env`: command setup_env missing required key id");

    EXPECT_TRUE(log_lines_from("env").empty());
    EXPECT_FALSE(fs::exists(root / "envs"));
    EXPECT_FALSE(dispatcher.state().jobs.contains("env-main"));
}

// Creating a folder where a plain file stands, or beneath one, fails with ENOTDIR, error 20 on
// Linux. The two messages differ so that the user can tell the data folder from a folder inside
// it.
TEST_F(InstallTest, SetupEnvNamesTheFolderOrFileThatCouldNotBeWritten) {
    // Nothing stands beside the executable: the worker files are deployed into data/worker first.
    struct Case {
        const char* what;
        fs::path blocker;  // a file standing where a folder must be
        std::string error;
    } cases[] = {
        {"data folder", root / "data",
         "데이터 폴더를 만들 수 없습니다 (" + path_text(root / "data") + "): Not a directory (os error 20)"},
        {"worker folder", root / "data" / "worker",
         "폴더를 만들 수 없습니다 (" + path_text(root / "data" / "worker") + "): Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        // Clears the blocker of the round before: the first round leaves data as a plain file, and
        // data/worker could not exist beneath it.
        fs::remove_all(root / "data");
        write_file(c.blocker, "not a folder");
        auto r = call("setup_env", {{"id", "main"}});
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
    EXPECT_TRUE(log_lines_from("env").empty());
    EXPECT_FALSE(fs::exists(root / "envs"));
    EXPECT_FALSE(dispatcher.state().jobs.contains("env-main"));
}

TEST_F(InstallTest, SetupEnvOnAFullDiskNamesTheFile) {
    // The small file system takes the place of the data folder, so the folder's earlier contents
    // are removed first.
    fs::remove_all(root / "data");
    SmallFileSystem small(root / "data");
    // Without the mount the disk cannot be filled, so the test is skipped with the reason instead
    // of failing.
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    small.fill();
    auto r = call("setup_env", {{"id", "main"}});
    ASSERT_FALSE(r.ok());
    // The folders could still be made, so the first failure is the write of a worker file,
    // reported with its path and ENOSPC, error 28.
    EXPECT_EQ(r.error(), "파일 저장 실패 (" + path_text(root / "data" / "worker" / "asr_worker.py") +
                             "): No space left on device (os error 28)");
    EXPECT_FALSE(dispatcher.state().jobs.contains("env-main"));
}

// Fixture for setups that really download. It swaps the address table for one that points at its
// own server and puts the default table back afterwards; the helpers below decide what the server
// offers.
class EnvSetupTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        server = std::make_unique<HttpsServer>(root / "srv");
        use_local_index(env, *server, root / "pip-cache");
        // Starts from the default table and overrides only what must come from the local server.
        // The Python addresses are left until point_python sets them.
        sources = default_runtime_sources();
        sources.extra_ca_file = server->ca_file().string();
        sources.torch_index_url = server->url("whl/cu128");
        sources.get_pip_url = server->url("files/get-pip.py");
        set_runtime_sources(sources);
    }
    void TearDown() override {
        // The table is shared by the whole process, so it is reset before the server goes away;
        // otherwise a later test would be sent to an address nobody answers.
        set_runtime_sources(default_runtime_sources());
        server.reset();
        InstallTest::TearDown();
    }

    // What lies in this folder is reachable under /files/, the prefix the tests look for in the
    // recorded requests.
    fs::path files() const { return server->root / "files"; }

    // The Python archive (and a copy cut in half) plus its address in the table.
    void serve_python(const std::string& path_and_query = "files/python.tar.gz") {
        // Built only once per test, so a second call with another address keeps the same bytes.
        // The digest is taken from this file whichever address is given.
        if (!fs::exists(files() / "python.tar.gz")) make_python_archive(files() / "python.tar.gz");
        point_python(path_and_query, file_sha256(files() / "python.tar.gz"));
    }
    // Every entry of the table gets the same address and digest, so an environment receives this
    // archive whichever Python version it asks for. The two are passed separately, which lets a
    // test pair an address with a digest that does not fit.
    void point_python(const std::string& path_and_query, const std::string& sha) {
        for (auto& p : sources.python) {
            p.url = server->url(path_and_query);
            p.sha256 = sha;
        }
        set_runtime_sources(sources);
    }

    // get-pip.py's stand-in installs pip from Debian's pip wheel, the way the real script installs
    // the copy it carries.
    void serve_get_pip() {
        // The script puts the wheel itself on sys.path, so pip runs from inside the wheel and
        // installs that same wheel. --no-index keeps it away from any index, and arguments given
        // to the script are passed on to pip.
        write_file(files() / "get-pip.py",
                   "import glob, sys\n"
                   "whl = sorted(glob.glob('/usr/share/python-wheels/pip-*.whl'))[-1]\n"
                   "sys.path.insert(0, whl)\n"
                   "from pip._internal.cli.main import main\n"
                   "sys.exit(main(['install', '--no-index', *sys.argv[1:], whl]))\n");
        // The digest is computed from the file just written, so changing the script text needs no
        // change here.
        sources.get_pip_sha256 = file_sha256(files() / "get-pip.py");
        set_runtime_sources(sources);
    }

    // vktorch lies only under whl/cu128, the folder torch_index_url names, and the others only
    // under simple. A list with both vkdemo and vktorch can therefore be installed only if both
    // places are asked.
    void serve_index() {
        make_wheel(server->root / "simple" / "setuptools", "setuptools", "99.0");
        make_wheel(server->root / "simple" / "wheel", "wheel", "99.0");
        make_wheel(server->root / "simple" / "vkdemo", "vkdemo", "1.0");
        make_wheel(server->root / "whl" / "cu128" / "vktorch", "vktorch", "2.0.0+cu128");
    }

    // The lists go into a developer worker folder beside the executable, which is used as it stands.
    void write_requirements(std::string_view text, std::string_view id = "main") {
        write_file(root / "worker" / "asr_worker.py", "");
        // A further call for the same id replaces its list, while another id gets a file of its
        // own. One test uses the first to move from a failing list to a stalling one.
        write_file(root / "worker" / ("requirements-" + std::string(id) + ".txt"), text);
    }

    // Two setups may report under the same event name at once, so the messages are filtered by job
    // id. They keep the order of the events, which the position checks depend on.
    std::vector<std::string> messages(std::string_view job = "env-main") const {
        std::vector<std::string> out;
        for (const auto& e : events->named("env-progress")) {
            auto j = Json::parse(e.payload);
            if (j["job_id"] == job) out.push_back(j["msg"]);
        }
        return out;
    }

    // Runs the command on another thread so that the test can act while it is under way. The id is
    // captured by value because the thread may outlive this call. The future waits for its task
    // when destroyed, so a test must cancel or release the setup before letting it go.
    std::future<CommandResult> start_setup(std::string id) {
        return std::async(std::launch::async, [this, id] { return call("setup_env", {{"id", id}}); });
    }

    Jobs& jobs() { return dispatcher.state().jobs; }
    fs::path env_dir(std::string_view id = "main") const { return root / "envs" / std::string(id); }
    std::string start_line(std::string_view id, std::string_view version = "3.13.3") const {
        return kStart + std::string(id) + " (Python " + std::string(version) + ") -> " + path_text(env_dir(id));
    }
    // Names of temporary unpacking folders still present. After a run, successful or not, the list
    // must be empty.
    std::vector<std::string> unpack_dirs() const {
        std::vector<std::string> out;
        for (const auto& name : tree(env_dir()))
            if (starts_with(name, ".unpack-")) out.push_back(name);
        return out;
    }

    ScopedEnv env;
    std::unique_ptr<HttpsServer> server;
    // The fixture's working copy of the table. Each helper edits its own part and hands over the
    // whole, so the address set by serve_python survives a later serve_get_pip.
    RuntimeSources sources;
};

// The site-packages folder of an interpreter, as it reports it.
std::string listed_site_packages(const fs::path& python) {
    auto r = run_program({python.string(), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"});
    // A failed start and a failed script both give an empty string, which the caller's
    // is_directory check catches.
    if (!r.ok() || !r->status.success()) return {};
    std::string out = r->out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Returns the size of the list when nothing matches. A missing message thus ranks behind every
// present one, and a position below size() proves that the message was found.
std::size_t index_of(const std::vector<std::string>& v, const std::function<bool(const std::string&)>& pred) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (pred(v[i])) return i;
    return v.size();
}

// The four stages share one folder because each starts from what the one before left. Events and
// requests are cleared between stages where they are checked afresh, but the log keeps growing.
TEST_F(EnvSetupTest, BuildsFromScratchRepairsAfterAFailedUnpackAndRerunsWithoutDownloads) {
    serve_python();
    serve_get_pip();
    serve_index();
    write_requirements("vkdemo==1.0\nvktorch==2.0.0+cu128\n");

    // 1. An archive that breaks off part-way: nothing of it is left in the environment folder.
    std::string whole = read_file(files() / "python.tar.gz");
    write_file(files() / "cut.tar.gz", whole.substr(0, whole.size() / 2));
    // The digest is that of the cut file itself, so the download passes its check and the failure
    // comes from unpacking.
    point_python("files/cut.tar.gz", file_sha256(files() / "cut.tar.gz"));
    auto r = call("setup_env", {{"id", "main"}});
    ASSERT_FALSE(r.ok());
    std::string unpack_error = r.error();
    // The message must speak of the archive, not of a failed system call, whose texts carry "os
    // error" and a number.
    EXPECT_EQ(unpack_error.find("os error"), std::string::npos) << unpack_error;
    EXPECT_FALSE(fs::exists(env_dir() / "bin"));
    EXPECT_FALSE(fs::exists(env_dir() / "pyvenv.cfg"));
    EXPECT_TRUE(unpack_dirs().empty());
    EXPECT_FALSE(jobs().contains("env-main"));
    EXPECT_EQ(log_lines_from("env"),
              (std::vector<std::string>{start_line("main"), "환경 설치 실패: main: " + unpack_error}));

    // 2. With the whole archive the next run starts over and completes every step.
    serve_python();
    events->clear();
    server->clear_requests();
    r = call("setup_env", {{"id", "main"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
    auto reqs = server->requests();
    EXPECT_NE(std::find(reqs.begin(), reqs.end(), "/files/python.tar.gz"), reqs.end());
    EXPECT_NE(std::find(reqs.begin(), reqs.end(), "/files/get-pip.py"), reqs.end());

    fs::path python = env_dir() / "bin" / "python3";
    EXPECT_TRUE(is_executable(python));
    // The interpreter must be a file of the environment's own, not a link back to the system's
    // Python.
    EXPECT_FALSE(fs::is_symlink(python));
    EXPECT_TRUE(fs::exists(env_dir() / "bin" / "pip"));
    EXPECT_EQ(read_file(env_dir() / ".velkora-ready"), "0.13.2");
    // The archive, its partial download and get-pip.py are needed only during the run and must not
    // stay in the finished folder.
    EXPECT_FALSE(fs::exists(env_dir() / "_python-embed.tar.gz"));
    EXPECT_FALSE(fs::exists(env_dir() / "_python-embed.tar.part"));
    EXPECT_FALSE(fs::exists(env_dir() / "get-pip.py"));
    EXPECT_TRUE(unpack_dirs().empty());
    EXPECT_FALSE(jobs().contains("env-main"));
    // Importing through the new interpreter shows that the packages landed where it looks for
    // them. The +cu128 suffix shows that vktorch came from the torch folder.
    auto listed = run_program({python.string(), "-c", "import vkdemo, vktorch, wheel; print(vktorch.VERSION)"});
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->out, "2.0.0+cu128\n") << listed->err;

    auto msgs = messages();
    std::size_t unpacking = index_of(msgs, [](const std::string& m) { return m == "Python 압축 해제 중"; });
    // Lines from setting up pip carry the "pip: " prefix, while those of the package installation
    // come without it. That tells the two phases apart in the order checks below.
    std::size_t first_pip = index_of(msgs, [](const std::string& m) { return starts_with(m, "pip: "); });
    std::size_t installing = index_of(msgs, [](const std::string& m) { return m == "패키지 설치 중 (수 GB 다운로드, 수 분 소요)"; });
    // pip names all installed packages on one line, so each name is searched for separately and
    // their order does not matter.
    std::size_t installed = index_of(msgs, [](const std::string& m) {
        return starts_with(m, "Successfully installed") && m.find("vkdemo-1.0") != std::string::npos &&
               m.find("vktorch-2.0.0+cu128") != std::string::npos;
    });
    EXPECT_LT(unpacking, first_pip);
    EXPECT_LT(first_pip, installing);
    EXPECT_LT(installing, installed);
    EXPECT_LT(installed, msgs.size());
    // The version depends on the pip wheel that Debian supplies, so any version is accepted.
    EXPECT_NE(index_of(msgs, [](const std::string& m) { return m == "pip: Successfully installed pip-23.0.1" || starts_with(m, "pip: Successfully installed pip-"); }), msgs.size());
    // The limit counts characters, not bytes: a Hangul syllable takes three bytes in UTF-8.
    for (const auto& m : msgs) EXPECT_LE(count_chars(m), 165u) << m;
    auto env_log = log_lines_from("env");
    // Two lines come from the failed run of stage 1 and two from this one, so this run's start
    // line is at index 2.
    ASSERT_EQ(env_log.size(), 4u);
    EXPECT_EQ(env_log[2], start_line("main"));
    EXPECT_EQ(env_log[3], "환경 설치 완료: main");
    EXPECT_EQ(Json::parse(*call("list_envs"))[0]["ready"], true);

    // 3. Over the finished environment nothing is downloaded: pip output comes first.
    events->clear();
    server->clear_requests();
    r = call("setup_env", {{"id", "main"}});
    ASSERT_TRUE(r.ok()) << r.error();
    // Only the archive and get-pip.py are served under /files/. pip may still ask the package
    // index, which is allowed here.
    for (const auto& req : server->requests()) EXPECT_FALSE(starts_with(req, "/files/")) << req;
    msgs = messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_TRUE(starts_with(msgs[0], "pip: ")) << msgs[0];

    // 4. Without its interpreter the archive is unpacked again and merged in: the files it names are
    // replaced, everything else stays (installed packages, files of the user's, the marker).
    fs::path site = fs::path(listed_site_packages(python));
    ASSERT_TRUE(fs::is_directory(site)) << site;
    write_file(site / "user_added.py", "VALUE = 7\n");
    // Python's own library also lives under lib, so the merge must add to that folder and not swap
    // it for a new one.
    write_file(env_dir() / "lib" / "notes.txt", "mine");
    fs::remove(python);
    serve_python();
    server->clear_requests();
    r = call("setup_env", {{"id", "main"}});
    ASSERT_TRUE(r.ok()) << r.error();
    reqs = server->requests();
    EXPECT_NE(std::find(reqs.begin(), reqs.end(), "/files/python.tar.gz"), reqs.end());
    EXPECT_TRUE(is_executable(python));
    EXPECT_EQ(read_file(env_dir() / "lib" / "notes.txt"), "mine");
    EXPECT_EQ(read_file(env_dir() / ".velkora-ready"), "0.13.2");
    auto kept = run_program({python.string(), "-c", "import user_added, vkdemo, pip; print(user_added.VALUE)"});
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->out, "7\n") << kept->err;
    EXPECT_TRUE(unpack_dirs().empty());
}

// A failed or cancelled run over a finished environment must leave it listed as ready, because the
// marker from the earlier run is kept.
TEST_F(EnvSetupTest, PipFailureAndCancelDuringPipKeepTheEarlierMarker) {
    serve_index();
    // A finished environment: the interpreter with pip from a venv, and its marker.
    auto made = run_program({"/usr/bin/python3", "-m", "venv", "--copies", env_dir().string()});
    ASSERT_TRUE(made.ok() && made->status.success()) << (made.ok() ? made->err : made.error());
    write_file(env_dir() / ".velkora-ready", "0.13.2");

    // vkdemo is on the index and nopkg is not, so pip itself ends with code 1.
    write_requirements("vkdemo==1.0\nnopkg==1.0\n");
    auto r = call("setup_env", {{"id", "main"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), "실패 (코드 1): ")) << r.error();
    EXPECT_TRUE(ends_with(r.error(), "ERROR: No matching distribution found for nopkg==1.0")) << r.error();
    std::string tail = r.error().substr(std::string("실패 (코드 1): ").size());
    // The message holds only the end of pip's output: at most five bars, hence at most six pieces
    // joined by them.
    EXPECT_LE(std::count(tail.begin(), tail.end(), '|'), 5);
    EXPECT_EQ(read_file(env_dir() / ".velkora-ready"), "0.13.2");
    EXPECT_EQ(log_lines_from("env").back(), "환경 설치 실패: main: " + r.error());
    EXPECT_FALSE(jobs().contains("env-main"));
    EXPECT_EQ(Json::parse(*call("list_envs"))[0]["ready"], true);

    // pip waits on an index page that the server holds; cancelling kills it.
    write_requirements("stallpkg==1.0\n");
    auto running = start_setup("main");
    // Waits until pip's request has reached the server, so the cancel below is sure to strike
    // while pip is running.
    ASSERT_TRUE(server->wait_for("held-stall"));
    auto pid = jobs().get("env-main");
    ASSERT_TRUE(pid);
    EXPECT_NE(*pid, 0u);
    EXPECT_TRUE(cancel(jobs(), "env-main"));
    // The result is collected before the server lets go of the page. Setup must therefore end
    // through the cancel alone, not because pip got its answer.
    r = running.get();
    server->release("stall");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "취소되었습니다.");
    EXPECT_EQ(log_lines_from("env").back(), "환경 설치 실패: main: 취소되었습니다.");
    EXPECT_FALSE(jobs().contains("env-main"));
    EXPECT_EQ(read_file(env_dir() / ".velkora-ready"), "0.13.2");
}

TEST_F(EnvSetupTest, CancelDuringTheArchiveDownloadAndSecondSetupRefused) {
    // The hold address keeps the transfer open until release is called, so both setups stay in
    // their download while the test acts on them.
    serve_python("hold/files/python.tar.gz?split=200000");
    write_requirements("vkdemo==1.0\n");
    write_requirements("vkdemo==1.0\n", "qwen");
    auto first = start_setup("main");
    ASSERT_TRUE(server->wait_for("held-python.tar.gz"));

    auto second = call("setup_env", {{"id", "main"}});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "이 환경은 이미 설치 중입니다. 완료될 때까지 기다려 주세요.");
    // The refused call logs its start line too, but no failure line, so the log holds the same
    // line twice.
    EXPECT_EQ(log_lines_from("env"), (std::vector<std::string>{start_line("main"), start_line("main")}));

    // Another environment may be set up meanwhile.
    auto other = start_setup("qwen");
    // The partial file shows that the qwen download has begun, so both jobs are active before one
    // of them is cancelled.
    wait_for_path(env_dir("qwen") / "_python-embed.tar.part");
    EXPECT_TRUE(jobs().contains("env-qwen"));

    EXPECT_TRUE(cancel(jobs(), "env-main"));
    auto r = first.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "취소되었습니다.");
    // Cancelling removes the partial download, and ending main leaves the qwen job untouched.
    EXPECT_FALSE(fs::exists(env_dir() / "_python-embed.tar.part"));
    EXPECT_FALSE(fs::exists(env_dir() / "bin"));
    EXPECT_FALSE(jobs().contains("env-main"));
    EXPECT_TRUE(jobs().contains("env-qwen"));
    auto env_log = log_lines_from("env");
    // Searched for instead of expected last, because the qwen setup writes to the same log from
    // another thread.
    EXPECT_NE(std::find(env_log.begin(), env_log.end(), "환경 설치 실패: main: 취소되었습니다."), env_log.end());

    EXPECT_TRUE(cancel(jobs(), "env-qwen"));
    // This setup also ends before the server releases the archive, so it too stops through its
    // cancel.
    EXPECT_EQ(other.get().error(), "취소되었습니다.");
    server->release("python.tar.gz");
}

TEST_F(EnvSetupTest, AFullDiskDuringTheDownloadNamesTheFile) {
    serve_python();
    write_requirements("vkdemo==1.0\n");
    // Only envs is on the small disk. The worker folder lies outside it, so the run gets as far as
    // the download.
    SmallFileSystem small(root / "envs");
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    small.fill();
    auto r = call("setup_env", {{"id", "main"}});
    ASSERT_FALSE(r.ok());
    // The archive is first written under its .part name, so that is the path the message gives.
    EXPECT_EQ(r.error(), "파일 저장 실패 (" + path_text(env_dir() / "_python-embed.tar.part") +
                             "): No space left on device (os error 28)");
    EXPECT_EQ(log_lines_from("env").back(), "환경 설치 실패: main: " + r.error());
    EXPECT_FALSE(jobs().contains("env-main"));
}

TEST_F(EnvSetupTest, WrongDigestInstallsNothing) {
    serve_python();
    // The address is right but the digest is not the archive's, so the download completes and only
    // the check fails.
    point_python("files/python.tar.gz", std::string(64, '0'));
    write_requirements("vkdemo==1.0\n");
    auto r = call("setup_env", {{"id", "main"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "다운로드 파일의 SHA-256 검증에 실패했습니다.");
    // The rejected download is deleted as well, leaving nothing that a later run could take for a
    // usable archive.
    EXPECT_TRUE(tree(env_dir()).empty());
    EXPECT_EQ(log_lines_from("env"),
              (std::vector<std::string>{start_line("main"), "환경 설치 실패: main: 다운로드 파일의 SHA-256 검증에 실패했습니다."}));
    EXPECT_FALSE(jobs().contains("env-main"));
    EXPECT_EQ(Json::parse(*call("list_envs"))[0]["ready"], false);
}

}  // namespace
}  // namespace vk::test
