#pragma once
// The three Python environments of the worker and their listing.
#include <array>
#include <string>
#include <string_view>

namespace vk {

struct EnvSpec {
    const char* id;
    const char* name;
    const char* python;  // the version the set-up installs
    const char* python_hint;
    float approx_gb;
    const char* note;
};

extern const std::array<EnvSpec, 3> PYTHON_ENVS;

// The row whose id is exactly this text, or null.
const EnvSpec* find_env(std::string_view id);

// The answer of list_envs: [{"id","name","ready","python_hint","approx_gb","note"}, ...].
std::string list_envs_json();

}  // namespace vk
