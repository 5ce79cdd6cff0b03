#pragma once
// The user's default recognition engine, kept in settings.json.
#include <optional>
#include <string>

#include "worker/catalogue.h"
#include "platform/result.h"

namespace vk {

// Whether a catalogue row (null for an unknown id) may become the default engine.
Status check_default_engine(const ModelSpec* row);

// Stores the default engine; none or the empty text clears it. Only a known, enabled recognition
// engine is accepted, and a refused id leaves the settings file untouched.
Status set_default_engine(const std::optional<std::string>& engine);

}  // namespace vk
