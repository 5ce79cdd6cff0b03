/*
 * Connects the benchmark commands to running, listing, loading and exporting. Handlers move their
 * arguments into a closure and pass it to the invocation, which takes back JSON text or an error.
 * A run is answered in the same JSON form whether it was just made or loaded from disk.
 */
#include "benchmark/commands.h"

#include "benchmark/files.h"
#include "benchmark/run.h"
#include "benchmark/run_export.h"
#include "lib/command.h"
#include "lib/events.h"

namespace vk {

std::vector<Command> bench_commands() {
    using M = CommandMode;
    return {
        command("run_benchmark", M::Logged, reads(arg::record("req", bench_request_from_value)),
                [](Invocation& inv, BenchRequest req) {
                    // The closure is mutable because run_bench takes the request by move; this
                    // also means that it can be run only once with a full request.
                    return inv.run([&jobs = inv.state.jobs, req = std::move(req)]() mutable -> CommandResult {
                        auto run = run_bench(std::move(req), jobs, make_progress_sink(app_handle()));
                        if (!run) return std::move(run).take_error();
                        return bench_run_to_json(*run);
                    });
                }),
        command("list_benchmarks", M::Quiet,
                [](Invocation& inv) {
                    // Has no error path: files that cannot be read are simply absent from the
                    // list.
                    return inv.run([] { return json_text(bench_summaries_json(list_bench_summaries())); });
                }),
        command("load_benchmark", M::Logged, reads(arg::text("file")),
                [](Invocation& inv, std::string file) {
                    return inv.run([file = std::move(file)]() -> CommandResult {
                        auto run = load_bench_run(file);
                        if (!run) return std::move(run).take_error();
                        return bench_run_to_json(*run);
                    });
                }),
        command("export_benchmark", M::Logged, reads(arg::text("path"), arg::record("run", bench_run_from_value)),
                [](Invocation& inv, std::string path, BenchRun run) {
                    // The run to export comes from the caller as a record, so it need not be
                    // stored in the benchmarks folder. Success has no data to report and answers
                    // null.
                    return inv.run([path = std::move(path), run = std::move(run)]() -> CommandResult {
                        if (auto st = export_bench_run(run, path); !st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
    };
}

}  // namespace vk
