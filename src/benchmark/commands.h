#pragma once
#include "lib/dispatcher.h"

namespace vk {

// run_benchmark, list_benchmarks, load_benchmark and export_benchmark.
void register_bench_commands(Dispatcher& d);

}  // namespace vk
