#pragma once
// The models page's list: every catalogue model's status and one recommendation for this machine.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "worker/catalogue.h"
#include "lib/hardware.h"
#include "models/model_status.h"

namespace vk {

// Preferred recommendation ids, best first.
extern const std::array<std::string_view, 10> RECOMMENDED_MODELS;

// The id to recommend on a machine with these hardware facts, looked up in the given catalogue
// rows; none when nothing qualifies.
std::optional<std::string_view> recommended_model_id(const HardwareInfo& hw, std::span<const ModelSpec> catalogue);

// One status per row in the rows' order, the recommended one flagged.
std::vector<ModelInfo> list_model_infos(const HardwareInfo& hw, std::span<const ModelSpec> catalogue);

// The list as the command answers it: a compact JSON array of objects in field order.
std::string model_list_json(const std::vector<ModelInfo>& models);

}  // namespace vk
