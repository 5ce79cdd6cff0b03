#pragma once
// Where a catalogue model's files lie on disk and whether they are complete: recognition checks
// this before it starts the worker, the models page reports it.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "worker/catalogue.h"

namespace vk {

// models/hub/models--{repo with "/" as "--"} beside the executable. Touches nothing.
std::filesystem::path model_dir(std::string_view repo);

// Total size in bytes of everything below a folder as its listings report it; linked folders are
// not followed. 0 for a folder that cannot be listed.
std::uint64_t dir_size(const std::filesystem::path& dir);

// Whether the model's folder, holding on_disk bytes (dir_size of it), has a snapshot and about its
// catalogue size of finished downloads.
bool model_files_complete(const ModelSpec& spec, const std::filesystem::path& dir, std::uint64_t on_disk);

// model_files_complete of the model's own folder.
bool model_installed(const ModelSpec& spec);

}  // namespace vk
