#include "lib/media_scope.h"

#include <mutex>
#include <set>

namespace vk {

namespace {
std::mutex g_scope_mutex;
std::set<std::filesystem::path> g_scope;
}  // namespace

void allow_media_file(const std::filesystem::path& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    if (ec) return;
    std::lock_guard lk(g_scope_mutex);
    g_scope.insert(std::move(real));
}

bool media_file_allowed(const std::filesystem::path& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    if (ec) return false;
    std::lock_guard lk(g_scope_mutex);
    return g_scope.count(real) > 0;
}

}  // namespace vk
