/*
 * Puts the checks in front of the project reader and writer: saving and loading share one path
 * rule, and the first failure ends the call before any file is touched.
 */
#include "project/save_load.h"

#include "lib/dispatcher.h"
#include "lib/text.h"
#include "platform/system.h"
#include "project/project_file.h"

namespace vk {

Result<std::string> check_project_path(std::string_view path) {
    // Only the comparison is lower-cased: "/a/B.JSON" passes and keeps its capitals.
    if (platform::is_absolute_path(path) && ends_with(to_lower(path), ".json")) return std::string(path);
    return err("프로젝트 경로는 절대 경로의 .json 파일이어야 합니다.");
}

Result<Project> project_from_value(const Json& args, std::string_view command) {
    return CommandArgs(command, args).record<Project>("project", [](const Json& v) { return project_from_json(v); });
}

Status save_project_file(std::string_view path, const Project& p) {
    if (p.schema_version != PROJECT_SCHEMA_VERSION) return err("프로젝트 스키마 버전 불일치");
    auto checked = check_project_path(path);
    if (!checked) return std::move(checked).take_error();
    return write_project(std::filesystem::path(*checked), p);
}

Result<Project> load_project_file(std::string_view path) {
    auto checked = check_project_path(path);
    if (!checked) return std::move(checked).take_error();
    // No version test as in saving: read_project checks the version the file declares.
    return read_project(std::filesystem::path(*checked));
}

}  // namespace vk
