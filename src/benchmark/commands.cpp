#include "benchmark/commands.h"

#include "benchmark/run_export.h"
#include "benchmark/files.h"
#include "benchmark/run.h"
#include "lib/events.h"

namespace vk {

void register_bench_commands(Dispatcher& d) {
    d.add("run_benchmark", [](Invocation& inv) -> CommandResult {
        auto req = inv.args.record<BenchRequest>("req", [](const Json& v) { return bench_request_from_value(v); });
        if (!req) return std::move(req).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs, req = std::move(*req)]() mutable -> CommandResult {
            auto run = run_bench(std::move(req), jobs, make_progress_sink(app_handle()));
            if (!run) return std::move(run).take_error();
            return bench_run_to_json(*run);
        });
    });
    d.add("list_benchmarks", [](Invocation& inv) {
        return inv.run([] { return json_text(bench_summaries_json(list_bench_summaries())); });
    });
    d.add("load_benchmark", [](Invocation& inv) -> CommandResult {
        auto file = inv.args.text("file");
        if (!file) return std::move(file).take_error();
        return inv.run([file = std::move(*file)]() -> CommandResult {
            auto run = load_bench_run(file);
            if (!run) return std::move(run).take_error();
            return bench_run_to_json(*run);
        });
    });
    d.add("export_benchmark", [](Invocation& inv) -> CommandResult {
        auto path = inv.args.text("path");
        if (!path) return std::move(path).take_error();
        auto run = inv.args.record<BenchRun>("run", [](const Json& v) { return bench_run_from_value(v); });
        if (!run) return std::move(run).take_error();
        return inv.run([path = std::move(*path), run = std::move(*run)]() -> CommandResult {
            if (auto st = export_bench_run(run, path); !st) return std::move(st).take_error();
            return json_null();
        });
    });
}

}  // namespace vk
