#pragma once
// Verified HTTPS download: the body is streamed into "<dest with extension part>", hashed while it
// arrives, compared with the expected SHA-256 digest and only then moved to its final name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/events.h"
#include "lib/jobs.h"
#include "platform/result.h"

namespace vk {

// The answer of every job that stops because its run was cancelled.

// The temporary file of a download: the last extension replaced by "part" ("README" gets ".part").
std::filesystem::path part_path(const std::filesystem::path& dest);

// 64 lower-case hexadecimal digits of a 32-byte digest.
std::string sha256_hex(const unsigned char* digest32);
// The digest of a byte string, as hexadecimal text.
std::string sha256_of(std::string_view bytes);

// Fetches `url` (which must begin with "https://") into `dest`. The download goes on only while
// `run` is current (a cancel stops it at once, also while it waits for the server); progress goes to
// `event` with the run's key as job id, under `label`. A body larger than `max_bytes`, the size the
// artefact can have at most, is stopped and deleted.
// Errors: "https 주소만 허용됩니다.", "다운로드 실패: {client text}", "다운로드 실패: HTTP {code}",
// "다운로드 중 오류: {client text}", "다운로드 중 오류: 파일이 예상 크기({n} MB)보다 큽니다.",
// "취소되었습니다.", "다운로드 파일의 SHA-256 검증에 실패했습니다.", or, for a folder or file that
// cannot be written, its name with the system's reason ("폴더를 만들 수 없습니다 ({}): {}",
// "파일 저장 실패 ({}): {}").
Status download_file(std::string_view url, const std::filesystem::path& dest, const AppHandlePtr& app,
                     const JobRun& run, std::string_view event, std::string_view label,
                     std::string_view expected_sha256, std::uint64_t max_bytes);

}  // namespace vk
