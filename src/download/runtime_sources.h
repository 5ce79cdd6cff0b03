#pragma once
// Where the runtimes come from: the download addresses and expected SHA-256 digests of the Python
// archives, the pip bootstrap script and FFmpeg, and the PyTorch CUDA 12.8 package index. One table
// per platform; every value is a build setting (src/download/module.cmake) and tests point the
// table at a local server, with that server's CA as an extra trusted root.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct PythonSource {
    std::string version;  // as in PYTHON_ENVS, e.g. "3.13.3"
    std::string url;
    std::string sha256;  // 64 lower-case hexadecimal digits
    // The most bytes the archive can have: a download that grows past it is stopped.
    std::uint64_t max_bytes = 0;
};

struct RuntimeSources {
    std::vector<PythonSource> python;
    // The archive folder whose content becomes the environment folder ("" for the whole archive).
    std::string python_archive_root;
    // File names under which the archives are received.
    std::string python_archive_name;
    std::string ffmpeg_archive_name;
    std::string get_pip_url;
    std::string get_pip_sha256;
    std::uint64_t get_pip_max_bytes = 0;
    std::string torch_index_url;
    std::string ffmpeg_url;
    std::string ffmpeg_sha256;
    std::uint64_t ffmpeg_max_bytes = 0;
    // A PEM file of certificates trusted in addition to the system's roots ("" for none).
    std::string extra_ca_file;
};

// The table in force (a copy).
RuntimeSources runtime_sources();
// Replaces the table in force (tests).
void set_runtime_sources(RuntimeSources sources);
// The built-in table of this build.
RuntimeSources default_runtime_sources();

// The row of a Python version; a row with empty address and digest when the table has none.
PythonSource python_source(const RuntimeSources& sources, std::string_view version);

}  // namespace vk
