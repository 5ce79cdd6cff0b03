#include "video/commands.h"

#include <memory>

#include "lib/events.h"
#include "lib/media_scope.h"
#include "lib/file_io.h"
#include "lib/settings.h"
#include "subtitle/cue.h"
#include "video/embedded.h"
#include "video/burn.h"
#include "video/preview.h"
#include "video/probe.h"

namespace vk {

void register_video_commands(Dispatcher& d) {
    d.add("probe_video", [](Invocation& inv) -> CommandResult {
        auto path = inv.args.text("path");
        if (!path) return std::move(path).take_error();
        return inv.run([path = std::move(*path)]() -> CommandResult {
            auto checked = check_input_file(path, VIDEO_EXTENSIONS);
            if (!checked) return std::move(checked).take_error();
            auto info = probe_media(*checked, load_settings());
            if (!info) return std::move(info).take_error();
            return json_text(video_info_json(*info));
        });
    });

    d.add("extract_subtitle", [](Invocation& inv) -> CommandResult {
        auto path = inv.args.text("path");
        if (!path) return std::move(path).take_error();
        auto index = inv.args.u32("streamIndex");
        if (!index) return std::move(index).take_error();
        return inv.run([path = std::move(*path), index = *index]() -> CommandResult {
            auto cues = extract_subtitle_cues(path, index);
            if (!cues) return std::move(cues).take_error();
            return json_text(cues_to_json(*cues));
        });
    });

    d.add("dump_subtitle", [](Invocation& inv) -> CommandResult {
        auto video = inv.args.text("videoPath");
        if (!video) return std::move(video).take_error();
        auto index = inv.args.u32("streamIndex");
        if (!index) return std::move(index).take_error();
        auto out = inv.args.text("outPath");
        if (!out) return std::move(out).take_error();
        return inv.run([video = std::move(*video), index = *index, out = std::move(*out)]() -> CommandResult {
            if (auto st = dump_subtitle_file(video, index, out); !st) return std::move(st).take_error();
            return json_null();
        });
    });

    d.add("burn_subtitles", [](Invocation& inv) -> CommandResult {
        auto job_id = inv.args.text("jobId");
        if (!job_id) return std::move(job_id).take_error();
        auto video = inv.args.text("videoPath");
        if (!video) return std::move(video).take_error();
        auto cues = inv.args.record<std::vector<Cue>>("cues", [](const Json& v) { return cues_from_value(v); });
        if (!cues) return std::move(cues).take_error();
        auto mode = inv.args.text("mode");
        if (!mode) return std::move(mode).take_error();
        auto output = inv.args.text("output");
        if (!output) return std::move(output).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs, job = std::move(*job_id), video = std::move(*video), cues = std::move(*cues),
                        mode = std::move(*mode), output = std::move(*output)]() -> CommandResult {
            auto st = burn_subtitles(make_progress_sink(app_handle()), jobs, job, video, cues, mode, output);
            if (!st) return std::move(st).take_error();
            return json_null();
        });
    });

    d.add("prepare_preview", [](Invocation& inv) -> CommandResult {
        auto job_id = inv.args.text("jobId");
        if (!job_id) return std::move(job_id).take_error();
        auto video = inv.args.text("videoPath");
        if (!video) return std::move(video).take_error();
        Jobs& jobs = inv.state.jobs;
        auto answered = std::make_shared<std::string>();
        auto r = inv.run([&jobs, answered, job = std::move(*job_id), video = std::move(*video)]() -> CommandResult {
            auto preview = make_preview(make_progress_sink(app_handle()), jobs, job, video);
            if (!preview) return std::move(preview).take_error();
            *answered = preview->path;
            return json_text(preview_result_json(*preview));
        });
        // The page loads the answered file through the local video server, which serves only this scope.
        if (r) allow_media_file(std::filesystem::path(*answered));
        return r;
    });
}

}  // namespace vk
