#include "lib/settings.h"

#include <array>

#include "lib/log.h"
#include "lib/file_io.h"
#include "platform/os_error.h"
#include "platform/system.h"

namespace vk {

namespace {

std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}

fs::path settings_path() { return data_dir() / "settings.json"; }

constexpr std::array<std::string_view, 5> kFields = {"translation", "schema_version", "ffmpeg_path", "ffprobe_path",
                                                     "default_engine"};

template <class J>
Status read_field(Settings& s, std::size_t idx, const J& v) {
    switch (idx) {
        case 0: return assign_read(translation_config_from_value(v), s.translation);
        case 1: return assign_read(read_json_u32(v), s.schema_version);
        case 2: return assign_read(read_json_opt_string(v), s.ffmpeg_path);
        case 3: return assign_read(read_json_opt_string(v), s.ffprobe_path);
        default: return assign_read(read_json_opt_string(v), s.default_engine);
    }
}

}  // namespace

template <class J>
Result<Settings> settings_from_value(const J& v) {
    static constexpr RecordShape<5> shape{"Settings", kFields, {}, {true, true, true, true, true}};
    return read_record<Settings>(v, shape, [](Settings& s, std::size_t i, const J& x) { return read_field(s, i, x); });
}

template Result<Settings> settings_from_value<Json>(const Json&);
template Result<Settings> settings_from_value<OJson>(const OJson&);

Result<Settings> parse_settings_text(std::string_view text) {
    auto v = parse_json_strict(text);
    if (!v) return std::move(v).take_error();
    return settings_from_value(*v);
}

namespace {

// The stored record, and whether a file stood there that could not be read as settings (a missing
// file, or a folder in its place, is not such a file).
struct LoadedSettings {
    Settings settings;
    bool unreadable = false;
};

LoadedSettings load_settings_file() {
    fs::path path = settings_path();
    auto text = read_file_bytes(path);
    if (!text) {
        std::error_code ec;
        return {{}, fs::symlink_status(path, ec).type() == fs::file_type::regular};
    }
    // Strict JSON: a byte-order mark before it makes the file unreadable, like any other fault.
    auto s = parse_settings_text(*text);
    if (!s) return {{}, true};
    return {std::move(*s), false};
}

// Moves a settings file that could not be read out of the way of the next save, under a name that
// says so and that no earlier such file holds, so that nothing the user wrote there is lost.
Status set_aside_unreadable_settings() {
    fs::path from = settings_path();
    fs::path to;
    std::error_code ec;
    for (int n = 1;; ++n) {
        to = from.parent_path() / (n == 1 ? std::string("settings.unreadable.json")
                                          : "settings.unreadable-" + std::to_string(n) + ".json");
        if (!fs::exists(fs::symlink_status(to, ec))) break;
    }
    fs::rename(from, to, ec);
    if (ec) return err("파일 저장 실패 (" + path_text(from) + "): " + platform::os_error_text(ec.value()));
    log_warn("settings", "읽을 수 없는 설정 파일을 옮겨 두고 기본값으로 새로 씁니다: " + path_text(from) + " → " +
                             path_text(to));
    return {};
}

}  // namespace

Settings load_settings() { return std::move(load_settings_file().settings); }

namespace {
OJson settings_value(const Settings& s, std::uint32_t schema_version) {
    auto opt = [](const std::optional<std::string>& v) { return v ? OJson(*v) : OJson(nullptr); };
    OJson j = OJson::object();
    j["translation"] = translation_config_value(s.translation);
    j["schema_version"] = schema_version;
    j["ffmpeg_path"] = opt(s.ffmpeg_path);
    j["ffprobe_path"] = opt(s.ffprobe_path);
    j["default_engine"] = opt(s.default_engine);
    return j;
}
}  // namespace

std::string settings_file_text(const Settings& s) { return to_pretty_json_text(settings_value(s, 1)); }

Status save_settings(const Settings& s) {
    if (auto dir = make_data_dir(); !dir) return err("파일 저장 실패 (" + path_text(settings_path()) + "): " + dir.error());
    return write_atomic(settings_path(), settings_file_text(s));
}

std::string settings_json(const Settings& s) { return to_json_text(settings_value(s, s.schema_version)); }

Status update_settings(const std::function<Status(Settings&)>& change) {
    std::lock_guard lk(settings_mutex());
    LoadedSettings loaded = load_settings_file();
    if (auto st = change(loaded.settings); !st) return st;
    // A file that could not be read is never overwritten.
    if (loaded.unreadable)
        if (auto st = set_aside_unreadable_settings(); !st) return st;
    return save_settings(loaded.settings);
}

Status set_settings(const Settings& arg) {
    auto check = [](const std::optional<std::string>& p) -> Status {
        if (!p || p->empty()) return {};
        if (!platform::is_absolute_path(*p) || !exists_as_file(fs::path(*p)))
            return err("올바른 실행 파일 경로가 아닙니다: " + *p);
        return {};
    };
    return update_settings([&](Settings& s) -> Status {
        if (auto st = check(arg.ffmpeg_path); !st) return st;
        if (auto st = check(arg.ffprobe_path); !st) return st;
        s.ffmpeg_path = arg.ffmpeg_path;
        s.ffprobe_path = arg.ffprobe_path;
        return {};
    });
}

}  // namespace vk
