/*
 * Runs Python test servers as child processes and gives tests access to what they received.
 * LocalServer starts the program and blocks until it announces its port. ScriptedServer adds a
 * private state folder through which the two processes talk: the test puts the script there, and
 * the request count and stored requests are read from it.
 */
#include "support/local_server.h"

#include <gtest/gtest.h>

#include "lib/text.h"
#include "support/test_support.h"

namespace vk::test {

LocalServer::LocalServer(std::vector<std::string> args) {
    platform::SpawnOptions o;
    o.argv = {"/usr/bin/python3"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.pipe_stderr = false;
    auto child = platform::Child::spawn(o);
    if (!child) {
        ADD_FAILURE() << "server: " << child.error();
        return;
    }
    child_.emplace(std::move(*child));
    platform::Fd out = child_->take_stdout();
    platform::LineReader reader(out.get());
    auto line = reader.next();
    if (!line || !starts_with(*line, "PORT ")) {
        ADD_FAILURE() << "the test server did not start";
        return;
    }
    // The number follows the five characters of the prefix, so "PORT 8443" gives 8443.
    port_ = std::stoi(line->substr(5));
}

LocalServer::~LocalServer() {
    if (child_) {
        // The kill comes first because a server that is still running would keep the wait from
        // returning.
        platform::kill_process_tree(child_->pid());
        (void)child_->wait();
    }
}

ScriptedServer::ScriptedServer(bool tls) : state_(make_temp_dir("vk-scripted")), tls_(tls) {
    std::vector<std::string> args = {std::string(VELKORA_SOURCE_DIR) + "/tests/support/scripted_http.py", state_.string()};
    if (tls) args.push_back("tls");
    server_.emplace(args);
}

ScriptedServer::~ScriptedServer() {
    // The server is stopped before its state folder is removed, so it cannot write there during
    // the removal.
    server_.reset();
    std::error_code ec;
    fs::remove_all(state_, ec);
}

void ScriptedServer::script(const Json& entries) const {
    // Written under another name and then renamed, so the server never reads a half-written
    // script.
    write_file(state_ / "script.tmp", entries.dump());
    fs::rename(state_ / "script.tmp", state_ / "script.json");
}

std::string ScriptedServer::url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port()) + std::string(path);
}

int ScriptedServer::count() const {
    if (!fs::exists(state_ / "count")) return 0;
    return std::stoi(read_file(state_ / "count"));
}

std::string ScriptedServer::request(int n) const {
    fs::path p = state_ / ("req-" + std::to_string(n) + ".bin");
    return fs::exists(p) ? read_file(p) : std::string();
}

std::string ScriptedServer::request_body(int n) const {
    std::string r = request(n);
    auto end = r.find("\r\n\r\n");
    // Skips the four characters of the blank-line separator; a request without one yields an empty
    // body.
    return end == std::string::npos ? std::string() : r.substr(end + 4);
}

// The search starts after the first line break, so the request line is never taken for a header.
// Each line is split at its first colon, which keeps later ones in the value: "Host: a:80" gives
// "a:80". The first match wins.
std::optional<std::string> ScriptedServer::request_header(int n, std::string_view name) const {
    std::string r = request(n);
    std::string head = r.substr(0, r.find("\r\n\r\n"));
    std::string want = to_lower(name);
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        std::size_t end = head.find("\r\n", start);
        std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto colon = line.find(':');
        if (colon != std::string::npos && to_lower(line.substr(0, colon)) == want)
            return std::string(trim(line.substr(colon + 1)));
        start = end;
    }
    return std::nullopt;
}

}  // namespace vk::test
