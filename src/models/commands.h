#pragma once
#include "lib/dispatcher.h"

namespace vk {

// list_models, set_default_engine, download_model, delete_model, read_model_log.
void register_models_commands(Dispatcher& d);

}  // namespace vk
