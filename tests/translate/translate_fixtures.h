#pragma once
// Translation tests: an installation whose keyring is an in-memory store (or one that always
// fails), a scripted service on 127.0.0.1 and waits that are recorded instead of slept.
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "support/worker_fixture.h"
#include "subtitle/cue.h"
#include "platform/credentials.h"
#include "support/local_server.h"
#include "support/memory_credentials.h"
#include "translate/post_json.h"

namespace vk::test {

class FailingStore : public platform::CredentialStore {
public:
    Result<std::optional<std::string>> read(const std::string&, const std::string&) override;
    Result<bool> remove(const std::string&, const std::string&) override;

protected:
    Status store(const std::string&, const std::string&, const std::string&) override;
};

class TranslateTest : public AsrTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The waits post_json asked for, in order.
    std::vector<long> waits() const;
    // Requests trust the CA of this HTTPS server (one at a time); waits stay recorded.
    void trust(const ScriptedServer& tls);
    // Both DeepL plans go to this HTTPS server, whose CA is trusted.
    void use_deepl_host(const ScriptedServer& tls);
    // Stores a translation configuration through the command; fails the test when refused.
    void configure(const Json& changes);
    Json req(const std::vector<Cue>& cues, const std::string& job = "tr-1") const;

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();

private:
    PostJsonTestHooks hooks();
    mutable std::mutex wait_mutex_;
    std::vector<long> waits_;
};

Cue cue(std::uint32_t id, std::string text, std::optional<std::string> translation = std::nullopt);
std::vector<Cue> numbered_cues(std::size_t n, const std::string& prefix = "문장");

}  // namespace vk::test
