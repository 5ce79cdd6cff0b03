#pragma once
// Saving the open project to a project file and opening one, as the two commands do their work.
#include <string>
#include <string_view>

#include "lib/dispatcher.h"
#include "lib/json.h"
#include "platform/result.h"
#include "project/project.h"

namespace vk {

// Accepts an absolute path whose whole text, lower-cased, ends in ".json"; answers it unchanged.
// Error: "프로젝트 경로는 절대 경로의 .json 파일이어야 합니다.". Touches no file.
Result<std::string> check_project_path(std::string_view path);

// The `project` argument of a command call, read into a record. Errors are argument errors:
// "invalid args `project` for command `{command}`: {reader message}".
Result<Project> project_from_value(const Json& args, std::string_view command);

// The work of `save_project`: the version must be the current one ("프로젝트 스키마 버전 불일치",
// tested before the path), then the path rule, then the atomic write.
Status save_project_file(std::string_view path, const Project& p);

// The work of `load_project`: the path rule, then the checked read.
Result<Project> load_project_file(std::string_view path);

}  // namespace vk
