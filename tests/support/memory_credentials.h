#pragma once
// A credential store held in memory, in place of the desktop keyring in tests and in the test host.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credentials.h"

namespace vk::test {

class MemoryStore : public platform::CredentialStore {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override;
    Result<bool> remove(const std::string& service, const std::string& user) override;
    // The item of the service "Velkora".
    std::optional<std::string> get(const std::string& user) const;
    void put(const std::string& user, const std::string& secret);

protected:
    Status store(const std::string& service, const std::string& user, const std::string& secret) override;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace vk::test
