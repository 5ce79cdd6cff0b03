/*
 * Ties the names of the media commands to the functions that do their work. Each row gives a name,
 * a mode, the arguments to read and a handler that passes a closure to the invocation's run. In
 * the closure a failed step returns its error at once, and success becomes JSON text or null. Only
 * the preview row acts after run has returned, to admit the answered file to the media scope.
 */
#include "video/commands.h"

#include <memory>

#include "lib/command.h"
#include "lib/events.h"
#include "lib/media_scope.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "subtitle/cue.h"
#include "video/burn.h"
#include "video/embedded.h"
#include "video/preview.h"
#include "video/probe.h"

namespace vk {

// The readers in a row stand in the order of the handler's parameters after the invocation. Change
// both together: two swapped text arguments would still compile.
std::vector<Command> video_commands() {
    using M = CommandMode;
    return {
        command("probe_video", M::Logged, reads(arg::text("path")),
                [](Invocation& inv, std::string path) {
                    return inv.run([path = std::move(path)]() -> CommandResult {
                        // This row checks the path itself, because probe_media is called directly;
                        // the functions behind the other rows do their own check.
                        auto checked = check_input_file(path, VIDEO_EXTENSIONS);
                        if (!checked) return std::move(checked).take_error();
                        auto info = probe_media(*checked, load_settings());
                        if (!info) return std::move(info).take_error();
                        return json_text(video_info_json(*info));
                    });
                }),
        command("extract_subtitle", M::Logged, reads(arg::text("path"), arg::u32("streamIndex")),
                [](Invocation& inv, std::string path, std::uint32_t index) {
                    return inv.run([path = std::move(path), index]() -> CommandResult {
                        // The index counts all streams of the file, not just subtitles: with video
                        // 0, audio 1 and subtitle 2, the caller passes 2.
                        auto cues = extract_subtitle_cues(path, index);
                        if (!cues) return std::move(cues).take_error();
                        return json_text(cues_to_json(*cues));
                    });
                }),
        command("dump_subtitle", M::Logged, reads(arg::text("videoPath"), arg::u32("streamIndex"), arg::text("outPath")),
                [](Invocation& inv, std::string video, std::uint32_t index, std::string out) {
                    return inv.run([video = std::move(video), index, out = std::move(out)]() -> CommandResult {
                        // The result is the written file, so success answers null.
                        if (auto st = dump_subtitle_file(video, index, out); !st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
        command("burn_subtitles", M::Logged,
                reads(arg::text("jobId"), arg::text("videoPath"), arg::record("cues", cues_from_value<Json>),
                      arg::text("mode"), arg::text("output")),
                [](Invocation& inv, std::string job, std::string video, std::vector<Cue> cues, std::string mode,
                   std::string output) {
                    // The texts and cues are moved into the closure, which then owns them. The job
                    // registry is captured by reference, because the run must register in the
                    // shared one, and so it has to outlive the closure.
                    return inv.run([&jobs = inv.state.jobs, job = std::move(job), video = std::move(video),
                                    cues = std::move(cues), mode = std::move(mode), output = std::move(output)]() -> CommandResult {
                        auto st = burn_subtitles(make_progress_sink(app_handle()), jobs, job, video, cues, mode, output);
                        if (!st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
        command("prepare_preview", M::Logged, reads(arg::text("jobId"), arg::text("videoPath")),
                [](Invocation& inv, std::string job, std::string video) {
                    // Carries the path out of the closure, since run returns only the JSON answer.
                    // Both sides share ownership, and the text stays empty unless a preview was
                    // made.
                    auto answered = std::make_shared<std::string>();
                    auto r = inv.run([&jobs = inv.state.jobs, answered, job = std::move(job), video = std::move(video)]() -> CommandResult {
                        auto preview = make_preview(make_progress_sink(app_handle()), jobs, job, video);
                        if (!preview) return std::move(preview).take_error();
                        *answered = preview->path;
                        // The path is the video itself or a proxy in tmp; either one has to be
                        // admitted below before the page can load it.
                        return json_text(preview_result_json(*preview));
                    });
                    // The page loads the answered file through the local video server, which serves only this scope.
                    if (r) allow_media_file(std::filesystem::path(*answered));
                    return r;
                }),
    };
}

}  // namespace vk
