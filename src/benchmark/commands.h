#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The rows of the benchmark commands: run, list, load and export.
std::vector<Command> bench_commands();

}  // namespace vk
