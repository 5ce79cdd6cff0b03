#include "lib/jobs.h"

namespace vk {

void Jobs::insert(const std::string& key, std::uint32_t pid) {
    std::lock_guard lk(mutex_);
    map_[key] = pid;
}

bool Jobs::remove(const std::string& key) {
    std::lock_guard lk(mutex_);
    return map_.erase(key) > 0;
}

std::optional<std::uint32_t> Jobs::take(const std::string& key) {
    std::lock_guard lk(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    auto pid = it->second;
    map_.erase(it);
    return pid;
}

bool Jobs::contains(const std::string& key) const {
    std::lock_guard lk(mutex_);
    return map_.count(key) > 0;
}

std::optional<std::uint32_t> Jobs::get(const std::string& key) const {
    std::lock_guard lk(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

bool Jobs::insert_if_absent(const std::string& key, std::uint32_t pid) {
    std::lock_guard lk(mutex_);
    return map_.emplace(key, pid).second;
}

std::vector<std::pair<std::string, std::uint32_t>> Jobs::collect_remove(
    const std::function<bool(const std::string&)>& test) {
    std::lock_guard lk(mutex_);
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (auto it = map_.begin(); it != map_.end();) {
        if (test(it->first)) {
            out.emplace_back(it->first, it->second);
            it = map_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

}  // namespace vk
