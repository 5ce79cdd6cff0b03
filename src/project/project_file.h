#pragma once
// Project files on disk: the checked reader and the atomic writer.
#include <filesystem>

#include "platform/result.h"
#include "project/project.h"

namespace vk {

// Reads a project file: bytes, text by byte-order mark, strict JSON, schema version, record.
// Errors: "읽기 실패: {system text}", the text decoder's message, "프로젝트 JSON 오류: {parser
// message at line L column C}", "지원하지 않는 프로젝트 스키마 버전: {found} (현재 1)",
// "프로젝트 형식 오류: {reader message}". The path itself is not checked.
Result<Project> read_project(const std::filesystem::path& path);

// Writes the record in the indented form through the atomic writer; its error text unchanged.
Status write_project(const std::filesystem::path& path, const Project& p);

// The schema version a parsed file declares: the top-level `schema_version` when the value is an
// object holding a non-negative integer there, else 0.
std::uint64_t declared_schema_version(const OJson& doc);

}  // namespace vk
