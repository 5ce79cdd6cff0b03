#pragma once
// The job registry: job key -> process id of the job's child (0 while the work runs in-process).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vk {

class Jobs {
public:
    void insert(const std::string& key, std::uint32_t pid);
    bool remove(const std::string& key);
    std::optional<std::uint32_t> take(const std::string& key);
    bool contains(const std::string& key) const;
    std::optional<std::uint32_t> get(const std::string& key) const;
    // Inserts only when the key is absent; answers whether it was inserted.
    bool insert_if_absent(const std::string& key, std::uint32_t pid);
    // Removes, as one step, every key that satisfies the test and answers them with their ids.
    std::vector<std::pair<std::string, std::uint32_t>> collect_remove(
        const std::function<bool(const std::string&)>& test);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint32_t> map_;
};

}  // namespace vk
