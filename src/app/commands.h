#pragma once
#include <vector>

#include "lib/dispatcher.h"

namespace vk {

// The program's command table: every area's rows, in one list.
std::vector<Command> command_table();

// Gives the dispatcher every row of the table.
void register_all_commands(Dispatcher& d);

}  // namespace vk
