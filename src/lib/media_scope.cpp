#include "lib/media_scope.h"

#include <mutex>
#include <set>
#include <string>

namespace vk {

namespace {

std::mutex g_scope_mutex;
std::set<std::string> g_scope;

// The path with every link and "." or ".." resolved; for a path whose tail does not exist yet, the
// existing head is resolved and the rest appended. Empty when even that fails.
std::string resolved(const std::filesystem::path& p) {
    if (p.empty() || !p.is_absolute()) return {};
    std::error_code ec;
    auto r = std::filesystem::weakly_canonical(p, ec);
    if (ec) return {};
    return r.native();
}

}  // namespace

void allow_media_file(const std::filesystem::path& file) {
    std::string key = resolved(file);
    if (key.empty()) return;
    std::lock_guard lk(g_scope_mutex);
    g_scope.insert(std::move(key));
}

bool media_file_allowed(const std::filesystem::path& file) {
    std::string key = resolved(file);
    if (key.empty()) return false;
    std::lock_guard lk(g_scope_mutex);
    return g_scope.count(key) > 0;
}

}  // namespace vk
