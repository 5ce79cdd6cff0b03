/*
 * Loads a project file in stages, from bytes to text, JSON, version and record, and stops at the
 * first that fails; saving hands the indented text to write_atomic.
 */
#include "project/project_file.h"

#include <string>

#include "lib/file_io.h"
#include "subtitle/decode_text.h"

namespace vk {

// Gives 0 for a missing, negative, fractional or quoted version; 0 differs from the supported 1,
// so read_project refuses such files.
std::uint64_t declared_schema_version(const OJson& doc) {
    if (!doc.is_object()) return 0;
    auto it = doc.find("schema_version");
    if (it == doc.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

Result<Project> read_project(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return err("읽기 실패: " + bytes.error());
    auto text = decode_owned_text(std::move(*bytes));
    if (!text) return std::move(text).take_error();
    // Members sorted by key, a key given twice keeping its last value: the order in which the
    // record reader visits them.
    auto doc = parse_json_strict_sorted(*text);
    if (!doc) return err("프로젝트 JSON 오류: " + doc.error());
    std::uint64_t version = declared_schema_version(*doc);
    // Checked before the record is read, so a version 2 file with other fields is reported by its
    // version, not by a missing field.
    if (version != PROJECT_SCHEMA_VERSION)
        return err("지원하지 않는 프로젝트 스키마 버전: " + std::to_string(version) + " (현재 " +
                   std::to_string(PROJECT_SCHEMA_VERSION) + ")");
    auto p = project_from_json(*doc);
    if (!p) return err("프로젝트 형식 오류: " + p.error());
    return p;
}

Status write_project(const std::filesystem::path& path, const Project& p) {
    return write_atomic(path, project_to_pretty_json(p));
}

}  // namespace vk
