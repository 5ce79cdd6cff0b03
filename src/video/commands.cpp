#include "video/commands.h"

#include <memory>

#include "lib/events.h"
#include "lib/media_scope.h"
#include "lib/paths.h"
#include "lib/settings.h"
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
