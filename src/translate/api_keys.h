#pragma once
// The translation services' API keys: one keyring item per provider, and the older key file
// api-keys.json in the data folder, which is only read and shortened (a key found there moves into
// the keyring at its first lookup), and rewritten readable by its owner alone while it still holds a
// key. No key is ever logged, put in an error text or written to a file.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vk {

inline constexpr const char* API_KEY_SERVICE = "Velkora";

// "openai", "deepl" and "nllb", byte for byte; otherwise "알 수 없는 번역 제공자".
Status check_provider(std::string_view provider);

// The keyring item's user name: "api-key:{provider}".
std::string api_key_user(std::string_view provider);

// Trimmed of Unicode white space, 1 to 512 bytes, no C0 or C1 control and no DEL: the trimmed key.
std::optional<std::string> valid_api_key(std::string_view key);

// data/api-keys.json
std::filesystem::path api_keys_path();

// The file's members; an empty map for a missing, unreadable or malformed file (a value that is not
// a string included).
std::map<std::string, std::string> load_api_keys(const std::filesystem::path& file);
// Writes the members, readable by the owner alone.
Status save_api_keys(const std::filesystem::path& file, const std::map<std::string, std::string>& keys);
// The file's text for a map: one member per line, "{}" when empty, no final line break.
std::string api_keys_text(const std::map<std::string, std::string>& keys);

// The provider's key, or none; never fails. A usable key found only in the file moves to the keyring;
// a file member that holds the keyring's key is taken out of the file.
std::optional<std::string> get_api_key(std::string_view provider);

// The work of the commands set_api_key and delete_api_key.
Status set_api_key(std::string_view provider, std::string_view key);
Status delete_api_key(std::string_view provider);

}  // namespace vk
