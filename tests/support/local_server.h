#pragma once
// Test servers on 127.0.0.1 run as Python programs: the HTTPS file server of the runtime tests and
// the scripted HTTP(S) server of the translation tests share the start, the port and the stop.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "platform/process.h"

namespace vk::test {

namespace fs = std::filesystem;

// Starts /usr/bin/python3 with the arguments, reads "PORT <n>" from its first line and ends the
// program with the object.
class LocalServer {
public:
    explicit LocalServer(std::vector<std::string> args);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    int port() const { return port_; }

private:
    std::optional<platform::Child> child_;
    int port_ = 0;
};

// tests/support/scripted_http.py: answers from a script, stores every request byte for byte.
class ScriptedServer {
public:
    explicit ScriptedServer(bool tls = false);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;

    // Replaces the script; request n takes entry n, the last entry answers the rest.
    void script(const Json& entries) const;
    // "http(s)://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path = "") const;
    int count() const;
    // Request n as received: request line, headers, blank line, body.
    std::string request(int n) const;
    // The body and one header's value (name compared without letter case; none when absent).
    std::string request_body(int n) const;
    std::optional<std::string> request_header(int n, std::string_view name) const;
    fs::path ca_file() const { return state_ / "ca.pem"; }

private:
    fs::path state_;
    bool tls_;
    std::optional<LocalServer> server_;
};

}  // namespace vk::test
