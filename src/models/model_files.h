#pragma once
// Removing a model's cache folder and reading a model's worker log.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/jobs.h"
#include "platform/result.h"

namespace vk {

// Whether `path` lies inside `root`, compared component by component without looking at the disk.
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);

// Removes a catalogue model's folder under the models folder. Links inside it (and the folder itself
// when it is a link) are removed as links; their targets stay. Refused while the model downloads.
Status delete_model(const Jobs& jobs, std::string_view id);

// The model's worker log as text (invalid UTF-8 replaced), or the empty text when there is none.
Result<std::string> read_model_log(std::string_view id);

}  // namespace vk
