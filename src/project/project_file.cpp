#include "project/project_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "lib/paths.h"
#include "platform/os_error.h"
#include "project/decode_text.h"

namespace vk {

namespace {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(platform::last_os_error());
    std::string data;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return err(platform::os_error_text(e));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace

std::uint64_t declared_schema_version(const OJson& doc) {
    if (!doc.is_object()) return 0;
    const OJson* found = nullptr;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() == "schema_version") found = &it.value();
    if (!found || !found->is_number_unsigned()) return 0;
    return found->get<std::uint64_t>();
}

Json sorted_last_wins(OJson&& v) {
    switch (v.type()) {
        case OJson::value_t::object: {
            Json out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            for (auto& [key, value] : v.get_ref<OJson::object_t&>())
                members.insert_or_assign(key, sorted_last_wins(std::move(value)));
            return out;
        }
        case OJson::value_t::array: {
            Json out = Json::array();
            auto& elems = out.get_ref<Json::array_t&>();
            auto& src = v.get_ref<OJson::array_t&>();
            elems.reserve(src.size());
            for (auto& e : src) elems.push_back(sorted_last_wins(std::move(e)));
            return out;
        }
        case OJson::value_t::string: return Json(std::move(v.get_ref<std::string&>()));
        case OJson::value_t::boolean: return Json(v.get<bool>());
        case OJson::value_t::number_integer: return Json(v.get<std::int64_t>());
        case OJson::value_t::number_unsigned: return Json(v.get<std::uint64_t>());
        case OJson::value_t::number_float: return Json(v.get<double>());
        default: return Json(nullptr);
    }
}

Result<Project> read_project(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return err("읽기 실패: " + bytes.error());
    auto text = decode_text(*bytes);
    if (!text) return std::move(text).take_error();
    auto doc = parse_json_strict(*text);
    if (!doc) return err("프로젝트 JSON 오류: " + doc.error());
    std::uint64_t version = declared_schema_version(*doc);
    if (version != PROJECT_SCHEMA_VERSION)
        return err("지원하지 않는 프로젝트 스키마 버전: " + std::to_string(version) + " (현재 " +
                   std::to_string(PROJECT_SCHEMA_VERSION) + ")");
    auto p = project_from_json(sorted_last_wins(std::move(*doc)));
    if (!p) return err("프로젝트 형식 오류: " + p.error());
    return p;
}

Status write_project(const std::filesystem::path& path, const Project& p) {
    return write_atomic(path, project_to_pretty_json(p));
}

}  // namespace vk
