#include "translate/api_keys.h"

#include <mutex>

#include "lib/json.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "lib/unicode.h"
#include "platform/credentials.h"
#include "platform/files.h"

namespace vk {

namespace {

constexpr std::size_t kMaxKeyBytes = 512;

// Lookups that migrate, stores and deletes are serialised, so that a delete cannot be undone by a
// migration that loaded the key file before it.
std::mutex& key_mutex() {
    static std::mutex m;
    return m;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// A key file that still holds keys (an older one, made readable by everyone) is rewritten as it is,
// readable by its owner alone.
Status keep_key_file_private(const std::filesystem::path& file, const std::map<std::string, std::string>& keys) {
    if (keys.empty()) return {};
    if (auto mode = platform::regular_file_mode(file); mode && (*mode & 077) == 0) return {};
    auto bytes = read_file_bytes(file);
    if (!bytes) return {};
    return write_atomic(file, *bytes, FileAccess::OwnerOnly);
}

// Takes the provider's member out of the key file; with `only_value`, only a member that holds
// exactly that key.
Status remove_file_key(std::string_view provider, const std::string* only_value = nullptr) {
    const auto file = api_keys_path();
    auto keys = load_api_keys(file);
    auto it = keys.find(std::string(provider));
    if (it == keys.end() || (only_value && it->second != *only_value)) return keep_key_file_private(file, keys);
    keys.erase(it);
    return save_api_keys(file, keys);
}

}  // namespace

Status check_provider(std::string_view provider) {
    if (provider == "openai" || provider == "deepl" || provider == "nllb") return {};
    return err("알 수 없는 번역 제공자");
}

std::string api_key_user(std::string_view provider) { return "api-key:" + std::string(provider); }

std::optional<std::string> valid_api_key(std::string_view key) {
    std::string_view t = trim(key);
    if (t.empty() || t.size() > kMaxKeyBytes || !is_valid_utf8(t)) return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i) {
        auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) <= 0x9F) return std::nullopt;
    }
    return std::string(t);
}

std::filesystem::path api_keys_path() { return data_dir() / "api-keys.json"; }

std::map<std::string, std::string> load_api_keys(const std::filesystem::path& file) {
    std::map<std::string, std::string> keys;
    auto bytes = read_file_bytes(file);
    if (!bytes || !is_valid_utf8(*bytes)) return keys;
    auto v = parse_json_strict_sorted(*bytes);
    if (!v || !v->is_object()) return keys;
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it.value().is_string()) return {};
        keys[it.key()] = it.value().get<std::string>();
    }
    return keys;
}

std::string api_keys_text(const std::map<std::string, std::string>& keys) {
    if (keys.empty()) return "{}";
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : keys) {
        if (!first) out += ",";
        first = false;
        out += "\n  " + json_quote(name) + ": " + json_quote(value);
    }
    out += "\n}";
    return out;
}

Status save_api_keys(const std::filesystem::path& file, const std::map<std::string, std::string>& keys) {
    return write_atomic(file, api_keys_text(keys), FileAccess::OwnerOnly);
}

std::optional<std::string> get_api_key(std::string_view provider) {
    if (!check_provider(provider)) return std::nullopt;
    std::lock_guard lk(key_mutex());
    auto store = platform::credential_store();
    const std::string user = api_key_user(provider);
    auto stored = store->read(API_KEY_SERVICE, user);
    if (stored && *stored && !(*stored)->empty()) {
        // A copy in the clear that an earlier move left in the file (its rewrite failed) goes now.
        (void)remove_file_key(provider, &**stored);
        return **stored;
    }

    const auto file = api_keys_path();
    auto keys = load_api_keys(file);
    auto it = keys.find(std::string(provider));
    if (it == keys.end() || is_blank(it->second) || !store->write(API_KEY_SERVICE, user, it->second)) {
        (void)keep_key_file_private(file, keys);
        return std::nullopt;
    }
    std::string key = it->second;
    (void)remove_file_key(provider);
    return key;
}

Status set_api_key(std::string_view provider, std::string_view key) {
    if (auto st = check_provider(provider); !st) return st;
    auto valid = valid_api_key(key);
    if (!valid) return err("올바르지 않은 API 키입니다.");
    std::lock_guard lk(key_mutex());
    if (auto st = platform::credential_store()->write(API_KEY_SERVICE, api_key_user(provider), *valid); !st)
        return err("API 키를 키링에 저장하지 못했습니다: " + st.error());
    return remove_file_key(provider);
}

Status delete_api_key(std::string_view provider) {
    if (auto st = check_provider(provider); !st) return st;
    std::lock_guard lk(key_mutex());
    if (auto st = remove_file_key(provider); !st) return st;
    if (auto r = platform::credential_store()->remove(API_KEY_SERVICE, api_key_user(provider)); !r)
        return err("API 키를 키링에서 삭제하지 못했습니다: " + r.error());
    return {};
}

}  // namespace vk
