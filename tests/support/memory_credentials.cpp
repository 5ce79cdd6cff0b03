/*
 * Keeps secrets in one map keyed by the pair of service and user, with a mutex held in each method
 * so that threads can share a store. get and put reach the same map with the service fixed.
 */
#include "support/memory_credentials.h"

namespace vk::test {

Result<std::optional<std::string>> MemoryStore::read(const std::string& service, const std::string& user) {
    std::lock_guard lk(mutex_);
    auto it = items_.find({service, user});
    // A missing item is a success that holds nullopt, not an error.
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Status MemoryStore::store(const std::string& service, const std::string& user, const std::string& secret) {
    std::lock_guard lk(mutex_);
    items_[{service, user}] = secret;
    return {};
}

Result<bool> MemoryStore::remove(const std::string& service, const std::string& user) {
    std::lock_guard lk(mutex_);
    // Keys are unique, so erase counts 0 or 1; a missing item answers false.
    return items_.erase({service, user}) > 0;
}

std::optional<std::string> MemoryStore::get(const std::string& user) const {
    std::lock_guard lk(mutex_);
    auto it = items_.find({"Velkora", user});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void MemoryStore::put(const std::string& user, const std::string& secret) {
    std::lock_guard lk(mutex_);
    items_[{"Velkora", user}] = secret;
}

}  // namespace vk::test
