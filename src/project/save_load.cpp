#include "project/save_load.h"

#include "lib/dispatcher.h"
#include "lib/text.h"
#include "platform/system.h"
#include "project/project_file.h"

namespace vk {

Result<std::string> check_project_path(std::string_view path) {
    if (platform::is_absolute_path(path) && ends_with(to_lower(path), ".json")) return std::string(path);
    return err("프로젝트 경로는 절대 경로의 .json 파일이어야 합니다.");
}

Result<Project> project_from_value(const Json& args, std::string_view command) {
    auto read = read_project_args(CommandArgs(command, args), false);
    if (!read) return std::move(read).take_error();
    return std::move(read->project);
}

Result<ProjectArgs> read_project_args(const CommandArgs& args, bool with_path) {
    ProjectArgs out;
    int taken = 0;
    const std::string* text = args.source_text();
    bool plain = text && read_plain_args(*text, [&](std::string_view key, JsonCursor& in) -> Result<bool> {
        Status st;
        if (key == "path" && with_path) st = read_text_string(in, out.path);
        else if (key == "project") st = assign_read(project_from_text(in), out.project);
        else return false;
        if (!st) return std::move(st).take_error();
        ++taken;
        return true;
    });
    if (plain && taken == (with_path ? 2 : 1)) return out;
    // The general way, which gives every answer about the arguments.
    if (with_path) {
        auto path = args.text("path");
        if (!path) return std::move(path).take_error();
        out.path = std::move(*path);
    }
    auto project = args.record<Project>("project", [](const Json& v) { return project_from_json(v); });
    if (!project) return std::move(project).take_error();
    out.project = std::move(*project);
    return out;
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
    return read_project(std::filesystem::path(*checked));
}

}  // namespace vk
