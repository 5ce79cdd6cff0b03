#include "ffmpeg/tools.h"

#include <cstdlib>

#include "lib/paths.h"
#include "platform/system.h"

namespace vk {

std::filesystem::path resolve_tool(std::string_view tool, const std::optional<std::string>& path_setting) {
    if (path_setting && !path_setting->empty()) return std::filesystem::path(*path_setting);
    auto dir = exe_dir();
    std::string file = platform::program_file_name(tool);
    if (dir.empty()) return std::filesystem::path(std::string(tool));
    for (const auto& candidate : {dir / "ffmpeg" / "bin" / file, dir / "ffmpeg" / file, dir / file})
        if (exists_as_file(candidate)) return candidate;
    return std::filesystem::path(std::string(tool));
}

Result<platform::Output> run_hidden(const std::filesystem::path& program, const std::vector<std::string>& args) {
    platform::SpawnOptions opts;
    opts.argv.push_back(program.native());
    opts.argv.insert(opts.argv.end(), args.begin(), args.end());
    auto out = platform::run_capture(opts);
    if (!out) return err(path_text(program) + " 실행 실패: " + out.error());
    return std::move(*out);
}

bool found_on_search_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        std::filesystem::path cand = std::filesystem::path(std::string(dir.empty() ? "." : dir)) / std::string(program);
        if (exists_as_file(cand)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace vk
