#pragma once
// settings.json: the only persistent configuration, read afresh at every use.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/translation_config.h"
#include "platform/result.h"

namespace vk {

struct Settings {
    TranslationConfig translation;
    std::uint32_t schema_version = 0;
    std::optional<std::string> ffmpeg_path;
    std::optional<std::string> ffprobe_path;
    std::optional<std::string> default_engine;

    bool operator==(const Settings&) const = default;
};

// Never fails: a missing or unreadable file gives the defaults. A leading UTF-8 byte-order mark is
// skipped.
Settings load_settings();
// Parses the file's text by the file's rules.
Result<Settings> parse_settings_text(std::string_view text);
// Reads a value (the settings argument, or the parsed file) by the record's rules.
template <class J>
Result<Settings> settings_from_value(const J& v);

// The written form: two-space indentation, schema_version 1, no final line break.
std::string settings_file_text(const Settings& s);
Status save_settings(const Settings& s);
// The compact form answered by get_settings.
std::string settings_json(const Settings& s);

// Every load-change-save cycle of settings.json runs under this one lock. A file that could not be
// read is not overwritten: once the change is accepted it is moved aside to settings.unreadable.json
// (or settings.unreadable-N.json when that name is taken), with a WARN line naming both files.
Status update_settings(const std::function<Status(Settings&)>& change);

// The work of set_settings once its argument has been read.
Status set_settings(const Settings& from_argument);

}  // namespace vk
