#pragma once
// The user's credential store: secrets kept by the desktop session, one item per (service, user).
// On Linux this is the Secret Service (the desktop keyring) through libsecret; tests put a store of
// their own in its place.
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace vk::platform {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The stored secret; none when no item exists. An error when the store failed or the stored
    // value is not valid UTF-8.
    virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& user) = 0;
    // Creates the item or replaces the one with the same service and user. A secret that holds a NUL
    // character is refused: stores take the secret as C text, and one with a NUL inside would silently
    // keep only what stands before it.
    Status write(const std::string& service, const std::string& user, const std::string& secret) {
        if (secret.find('\0') != std::string::npos) return err("secret contains a NUL character");
        return store(service, user, secret);
    }
    // Whether an item was removed (false: there was none).
    virtual Result<bool> remove(const std::string& service, const std::string& user) = 0;

protected:
    // write() for a secret without NUL characters.
    virtual Status store(const std::string& service, const std::string& user, const std::string& secret) = 0;
};

// The store in force: the desktop keyring unless a test replaced it.
std::shared_ptr<CredentialStore> credential_store();
// Tests only: replaces the store in force; nullptr restores the desktop keyring.
void set_credential_store_for_tests(std::shared_ptr<CredentialStore> store);

}  // namespace vk::platform
