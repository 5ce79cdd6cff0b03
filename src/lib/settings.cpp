#include "lib/settings.h"

#include <array>

#include "lib/paths.h"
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

Settings load_settings() {
    auto text = read_file_bytes(settings_path());
    if (!text) return {};
    auto s = parse_settings_text(*text);
    if (!s) return {};
    return std::move(*s);
}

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
    Settings s = load_settings();
    if (auto st = change(s); !st) return st;
    return save_settings(s);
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
