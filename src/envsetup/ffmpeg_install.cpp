/*
 * Installs FFmpeg in one pass: it leaves at once when both programs are present, claims the single
 * install slot and a job token, downloads the archive and unpacks two programs from it. The
 * outcome is carried in one Status instead of returned early, so a failed download or unpacking
 * still ends the job run and is logged.
 */
#include "envsetup/ffmpeg_install.h"

#include <atomic>
#include <set>
#include <string>

#include "download/archive.h"
#include "download/download.h"
#include "download/runtime_sources.h"
#include "envsetup/ffmpeg_local.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/temp_files.h"
#include "lib/text.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/system.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJobKey = "setup-ffmpeg";
constexpr const char* kEvent = "setup-progress";
constexpr const char* kSource = "ffmpeg";

std::atomic<bool> g_running{false};

struct RunningGuard {
    bool owned = false;
    RunningGuard() {
        bool expected = false;
        owned = g_running.compare_exchange_strong(expected, true);
    }
    // Only the owner clears the flag; a refused second call must not free the slot of the install
    // still running.
    ~RunningGuard() {
        if (owned) g_running = false;
    }
};

Status unpack_programs(const fs::path& archive, const fs::path& bin) {
    auto reader = ArchiveReader::open(archive);
    if (!reader) return std::move(reader).take_error();
    std::error_code ec;
    fs::create_directories(bin, ec);
    if (ec) return err(platform::os_error_text(ec.value()));

    const std::string programs[] = {platform::program_file_name("ffmpeg"), platform::program_file_name("ffprobe")};
    std::set<std::string> found;
    while (true) {
        auto entry = reader->next();
        if (!entry) return std::move(entry).take_error();
        if (!*entry) break;
        const ArchiveEntry& e = **entry;
        if (e.kind != EntryKind::File) continue;
        std::string name = e.name;
        // Entry names may use backslashes; with one separator the suffix test below covers both
        // forms.
        for (char& c : name)
            if (c == '\\') c = '/';
        for (const auto& program : programs) {
            // The leading slash makes the match cover a whole path: "build/bin/ffmpeg" fits, while
            // "build/bin/ffmpeg-old" and a bare "bin/ffmpeg" do not.
            if (!ends_with(name, "/bin/" + program)) continue;
            // A file of its own, executable before it gets its final name.
            const fs::path target = bin / program;
            auto part = TempFile::create(bin, program, ".part", 0600);
            if (!part) return err(file_write_error(target, part.error()));
            Status st = reader->extract_into(part->fd(), target, 0755);
            if (st) st = part->publish(target);
            if (!st) return st;  // the part file goes with `part`
            found.insert(program);
            break;
        }
    }
    std::error_code ignored;
    fs::remove_all(archive.parent_path(), ignored);
    // The set counts distinct programs, so two entries for ffmpeg still give 1 and fail here. A
    // single program already published stays in place, but has_local_ffmpeg then answers false and
    // the next call installs again.
    if (found.size() < 2)
        return err("압축 파일에서 " + programs[0] + " / " + programs[1] + "를 찾지 못했습니다.");
    return {};
}

}  // namespace

Status install_ffmpeg(const AppHandlePtr& app, Jobs& jobs) {
    const fs::path bin = local_ffmpeg_dir();
    if (has_local_ffmpeg(bin)) return {};

    // One install at a time, also while a cancelled one is still winding down. Only an install that
    // goes ahead announces itself.
    RunningGuard guard;
    std::optional<std::uint64_t> token;
    if (guard.owned) token = jobs.begin_run(kJobKey);
    if (!token) return err("FFmpeg 설치가 이미 진행 중입니다. 완료될 때까지 기다려 주세요.");
    JobRun run{jobs, kJobKey, *token};
    log_info(kSource, "FFmpeg 다운로드 시작 -> " + path_text(bin));

    // Working on a copy keeps address, digest and size limit from the same table even if it is
    // replaced during the download.
    const RuntimeSources sources = runtime_sources();
    const fs::path archive = bin.parent_path().parent_path() / "ffmpeg" / "_download" / sources.ffmpeg_archive_name;
    Status st = download_file(sources.ffmpeg_url, archive, app, run, kEvent, "FFmpeg 다운로드 중", sources.ffmpeg_sha256,
                              sources.ffmpeg_max_bytes);
    if (st) {
        emit_progress(app, kEvent, kJobKey, "FFmpeg 압축 해제 중", std::nullopt);
        st = unpack_programs(archive, bin);
    }

    jobs.end_run(kJobKey, *token);
    if (st) log_info(kSource, "FFmpeg 설치 완료");
    else log_error(kSource, "FFmpeg 설치 실패: " + st.error());
    return st;
}

}  // namespace vk
