/*
 * Drives a Python helper script for the tests: archives, wheels and the Python archive are each
 * one run of it, while the HTTPS server is a run that lasts as long as its object. The server and
 * the tests talk through files in a state folder: the request log is read from there and release
 * files are written there. Other helpers change and restore environment variables, cancel jobs and
 * inspect the files that a test leaves behind.
 */
#include "support/runtime_fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "download/download.h"
#include "lib/json.h"
#include "lib/text.h"

namespace vk::test {

namespace {

// An absolute path, so PATH has no say in which Python runs.
const char* kPython = "/usr/bin/python3";

std::string script() { return std::string(VELKORA_SOURCE_DIR) + "/tests/support/runtime_fixtures.py"; }

}  // namespace

std::string run_fixture(const std::vector<std::string>& args) {
    platform::SpawnOptions o;
    o.argv = {kPython, script()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto out = platform::run_capture(o);
    if (!out) {
        ADD_FAILURE() << "runtime_fixtures.py: " << out.error();
        return {};
    }
    // A failed exit status fails the test but still hands back what was printed. The message reads
    // args[0], so the list must not be empty.
    if (!out->status.success()) ADD_FAILURE() << "runtime_fixtures.py " << args[0] << " failed: " << out->err;
    return out->out;
}

HttpsServer::HttpsServer(fs::path r) : root(std::move(r)), state(make_temp_dir("vk-https-state")) {
    fs::create_directories(root);
    // Started here and not in the initializer list, because the folder to serve must exist first.
    // The port that url() needs is known only once the server is up.
    server_.emplace(std::vector<std::string>{script(), "serve", root.string(), state.string()});
    port = server_->port();
}

HttpsServer::~HttpsServer() {
    // The server goes before the state folder that it was started with.
    server_.reset();
    std::error_code ec;
    fs::remove_all(state, ec);
}

std::string HttpsServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port) + "/" + std::string(path);
}

bool wait_for_path(const fs::path& path) {
    while (!fs::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

bool HttpsServer::wait_for(std::string_view name) const { return wait_for_path(state / std::string(name)); }

// The signal is the existence of an empty file: release("a") creates "release-a" in the state
// folder.
void HttpsServer::release(std::string_view name) const { write_file(state / ("release-" + std::string(name)), ""); }

std::vector<std::string> HttpsServer::requests() const {
    std::vector<std::string> out;
    std::string all = read_file(state / "requests.log");
    // Splits at line ends without an empty last item: "a\nb\n" and "a\nb" both give "a" and "b". A
    // log that does not exist yet reads as empty and gives no requests.
    std::size_t start = 0;
    while (start < all.size()) {
        auto nl = all.find('\n', start);
        if (nl == std::string::npos) nl = all.size();
        out.push_back(all.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

void HttpsServer::clear_requests() const {
    std::error_code ec;
    fs::remove(state / "requests.log", ec);
}

Entry file_entry(std::string name, std::string data, unsigned mode) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.mode = mode;
    return e;
}

Entry dir_entry(std::string name) {
    Entry e;
    e.name = std::move(name);
    e.type = "dir";
    e.mode = 0755;
    return e;
}

Entry symlink_entry(std::string name, std::string target) {
    Entry e;
    e.name = std::move(name);
    e.type = "symlink";
    e.target = std::move(target);
    return e;
}

Entry hardlink_entry(std::string name, std::string target) {
    // The two link kinds differ only in their type, so the name and target are filled in by the
    // symlink helper.
    Entry e = symlink_entry(std::move(name), std::move(target));
    e.type = "hardlink";
    return e;
}

Entry random_entry(std::string name, std::size_t bytes) {
    Entry e;
    e.name = std::move(name);
    e.random = bytes;
    return e;
}

void make_archive(const fs::path& out, std::string_view format, const std::vector<Entry>& entries) {
    Json spec = Json::array();
    for (const auto& e : entries) {
        Json j = {{"name", e.name}, {"type", e.type}, {"data", e.data}, {"mode", e.mode}, {"target", e.target}};
        // Random content travels as a byte count only; the key is left out when the count is 0.
        if (e.random) j["random"] = e.random;
        spec.push_back(j);
    }
    fs::path spec_file = out;
    // Appended, not put in place of the extension: "a.tar.gz" gets "a.tar.gz.json" beside it,
    // which is removed once the script has run.
    spec_file += ".json";
    write_file(spec_file, spec.dump());
    fs::create_directories(out.parent_path());
    run_fixture({"archive", out.string(), std::string(format), spec_file.string()});
    fs::remove(spec_file);
}

fs::path make_wheel(const fs::path& dir, std::string_view name, std::string_view version, const fs::path& init) {
    std::vector<std::string> args = {"wheel", dir.string(), std::string(name), std::string(version)};
    if (!init.empty()) args.push_back(init.string());
    // The script prints the path of the wheel; trim takes off the line end, which would otherwise
    // become part of the path.
    return fs::path(std::string(trim(run_fixture(args))));
}

void make_python_archive(const fs::path& out) {
    fs::create_directories(out.parent_path());
    run_fixture({"python-archive", out.string()});
}

bool cancel(Jobs& jobs, const std::string& id) {
    // The "#" keeps other jobs out: id "job1" takes "job1" and "job1#2" but leaves "job12" alone.
    auto removed = jobs.collect_remove([&](const std::string& key) { return key == id || starts_with(key, id + "#"); });
    for (const auto& [key, pid] : removed)
        if (pid != 0) platform::kill_process_tree(pid);
    // True as soon as a key was removed, even when its process id was 0 and nothing was killed.
    return !removed.empty();
}

ScopedEnv::~ScopedEnv() {
    // Goes backwards so that a variable set twice ends with its first value: with A=1, set to 2
    // and then 3, the saved values are 1 and 2, and they are put back as 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv. nullopt marks a variable that did not exist, which the destructor removes again; one
    // that was empty comes back empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty()) ::unsetenv(name.c_str());
    else ::setenv(name.c_str(), value.c_str(), 1);
}

void use_local_index(ScopedEnv& env, const HttpsServer& server, const fs::path& cache) {
    // An empty value makes set() remove the variable. The old values return when env is destroyed,
    // so env must outlive the pip runs that depend on these settings.
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "PIP_FIND_LINKS", "PIP_EXTRA_INDEX_URL",
                          "PIP_NO_INDEX", "PIP_REQUIRE_VIRTUALENV", "PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV",
                          "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"})
        env.set(v, "");
    env.set("PIP_INDEX_URL", server.url("simple/"));
    env.set("PIP_CERT", server.ca_file().string());
    // With /dev/null here pip loads no configuration file at all, neither the user's nor the
    // system's.
    env.set("PIP_CONFIG_FILE", "/dev/null");
    env.set("PIP_CACHE_DIR", cache.string());
    env.set("PIP_RETRIES", "0");
}

std::string file_sha256(const fs::path& p) { return sha256_of(read_file(p)); }

std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error ends the walk without failing the test: a missing folder gives an empty list.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = fs::relative(it->path(), dir).generic_string();
        if (it->is_directory() && !it->is_symlink()) rel += "/";
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

Result<platform::Output> run_program(std::vector<std::string> argv) {
    platform::SpawnOptions o;
    o.argv = std::move(argv);
    return platform::run_capture(o);
}

bool is_executable(const fs::path& p) {
    struct stat st {};
    // stat follows links, so a link to a program counts. All three execute bits are required: 0755
    // passes, 0744 does not.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

}  // namespace vk::test
