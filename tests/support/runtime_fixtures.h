#pragma once
// Fixtures of the runtime tests: the local HTTPS server, archives, wheels and a relocatable Python
// made by tests/support/runtime_fixtures.py, and a cancel that does what cancel_job does.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/jobs.h"
#include "platform/process.h"
#include "support/local_server.h"
#include "support/test_support.h"

namespace vk::test {

// Runs runtime_fixtures.py with /usr/bin/python3 and answers its standard output; a failure fails the test.
std::string run_fixture(const std::vector<std::string>& args);

// Waits until `path` exists, and answers true then (no time limit: the suite's own limit ends a
// wait that never ends).
bool wait_for_path(const fs::path& path);

class HttpsServer {
public:
    // Serves `root` (created when missing) over HTTPS on 127.0.0.1.
    explicit HttpsServer(fs::path root);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;

    std::string url(std::string_view path) const;  // path without the leading "/"
    fs::path ca_file() const { return state / "ca.pem"; }
    // Waits (at most a minute) until the server has created STATE/name.
    bool wait_for(std::string_view name) const;
    // Lets a held response go on.
    void release(std::string_view name) const;
    std::vector<std::string> requests() const;
    void clear_requests() const;

    fs::path root;
    fs::path state;
    int port = 0;

private:
    std::optional<LocalServer> server_;
};

struct Entry {
    std::string name;
    std::string type = "file";  // file, dir, symlink, hardlink
    std::string data;
    unsigned mode = 0644;
    std::string target;
    std::size_t random = 0;  // that many random bytes instead of data
};

Entry file_entry(std::string name, std::string data, unsigned mode = 0644);
Entry dir_entry(std::string name);
Entry symlink_entry(std::string name, std::string target);
Entry hardlink_entry(std::string name, std::string target);
Entry random_entry(std::string name, std::size_t bytes);

// format: "zip", "tar.gz" or "tar.xz".
void make_archive(const fs::path& out, std::string_view format, const std::vector<Entry>& entries);
// A pure-Python wheel in `dir`; answers its path. Its package's __init__.py is the file `init`
// when one is given.
fs::path make_wheel(const fs::path& dir, std::string_view name, std::string_view version,
                    const fs::path& init = {});
// A tar.gz of a relocatable Python (python/bin/python3, python/lib/python3.x …) without pip and
// without pyvenv.cfg: a copy of /usr/bin/python3 beside its own standard library.
void make_python_archive(const fs::path& out);

// What cancel_job does: removes the key and its "#" sub-keys, then kills their process trees.
bool cancel(Jobs& jobs, const std::string& id);

// Sets (or with an empty value removes) an environment variable until the end of the test.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ~ScopedEnv();
    void set(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points every pip that this process starts at the server's index "simple/" (trusting its CA), with
// its cache in `cache` and no retries, and keeps the user's pip settings, proxies and Python paths
// out, until `env` ends.
void use_local_index(ScopedEnv& env, const HttpsServer& server, const fs::path& cache);

std::string file_sha256(const fs::path& p);

// Every file and folder below `dir`, as relative paths with "/" after folders, sorted.
std::vector<std::string> tree(const fs::path& dir);

bool is_executable(const fs::path& p);

// Runs a program to completion.
Result<platform::Output> run_program(std::vector<std::string> argv);

}  // namespace vk::test
