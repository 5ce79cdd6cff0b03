#include "download/runtime_sources.h"

#include <mutex>
#include <optional>

namespace vk {

namespace {

// Build settings override the built-in values when they are given (see module.cmake).
#define VK_SETTING(name, fallback) (std::string_view(name).empty() ? std::string(fallback) : std::string(name))

#ifndef VELKORA_PYTHON_313_URL
#define VELKORA_PYTHON_313_URL ""
#endif
#ifndef VELKORA_PYTHON_313_SHA256
#define VELKORA_PYTHON_313_SHA256 ""
#endif
#ifndef VELKORA_PYTHON_312_URL
#define VELKORA_PYTHON_312_URL ""
#endif
#ifndef VELKORA_PYTHON_312_SHA256
#define VELKORA_PYTHON_312_SHA256 ""
#endif
#ifndef VELKORA_GET_PIP_URL
#define VELKORA_GET_PIP_URL ""
#endif
#ifndef VELKORA_GET_PIP_SHA256
#define VELKORA_GET_PIP_SHA256 ""
#endif
#ifndef VELKORA_TORCH_INDEX_URL
#define VELKORA_TORCH_INDEX_URL ""
#endif
#ifndef VELKORA_FFMPEG_URL
#define VELKORA_FFMPEG_URL ""
#endif
#ifndef VELKORA_FFMPEG_SHA256
#define VELKORA_FFMPEG_SHA256 ""
#endif
#ifndef VELKORA_EXTRA_CA_FILE
#define VELKORA_EXTRA_CA_FILE ""
#endif

// An empty digest matches no download: a build that lacks one refuses that download after
// receiving it instead of installing something unverified.

// Relocatable CPython builds (x86-64, glibc); each archive holds one folder "python".
constexpr const char* kPython313Url =
    "https://github.com/astral-sh/python-build-standalone/releases/download/20250529/"
    "cpython-3.13.3%2B20250529-x86_64-unknown-linux-gnu-install_only_stripped.tar.gz";
constexpr const char* kPython313Sha = "532a6db30bcf8f8609a0c4e0a7c985315572364c19868bc9650a64df534954e7";
constexpr const char* kPython312Url =
    "https://github.com/astral-sh/python-build-standalone/releases/download/20250529/"
    "cpython-3.12.10%2B20250529-x86_64-unknown-linux-gnu-install_only_stripped.tar.gz";
constexpr const char* kPython312Sha = "f50d08e0304b15d752b22932047135c1dc02f81977b284e51288be9d90627bca";
constexpr const char* kPythonRoot = "python";
constexpr const char* kPythonArchiveName = "_python-embed.tar.gz";
constexpr const char* kFfmpegArchiveName = "ffmpeg.tar.xz";
// These builds bring pip along, so the bootstrap script is only needed when it is missing.
constexpr const char* kGetPipUrl = "https://bootstrap.pypa.io/get-pip.py";
constexpr const char* kGetPipSha = "";
// A static FFmpeg build (x86-64) with bin/ffmpeg and bin/ffprobe under one top-level folder.
constexpr const char* kFfmpegUrl =
    "https://github.com/BtbN/FFmpeg-Builds/releases/download/autobuild-2026-07-31-14-10/"
    "ffmpeg-n7.1.5-12-g1fdbca85aa-linux64-gpl-7.1.tar.xz";
constexpr const char* kFfmpegSha = "c1e6caf48923dd8e6bc5e54d51ba70c321175b8162ae9c414c392990e72f0e79";
constexpr const char* kTorchIndexUrl = "https://download.pytorch.org/whl/cu128";

// Upper bounds of the artefacts' sizes, several times what they weigh, so that another build of the
// same program fits too; they only stop a server that sends far more than any of them holds.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kPythonMaxBytes = 128 * kMiB;
constexpr std::uint64_t kGetPipMaxBytes = 32 * kMiB;
constexpr std::uint64_t kFfmpegMaxBytes = 512 * kMiB;

std::mutex g_mutex;
std::optional<RuntimeSources> g_sources;

}  // namespace

RuntimeSources default_runtime_sources() {
    RuntimeSources s;
    s.python = {
        {"3.13.3", VK_SETTING(VELKORA_PYTHON_313_URL, kPython313Url), VK_SETTING(VELKORA_PYTHON_313_SHA256, kPython313Sha),
         kPythonMaxBytes},
        {"3.12.10", VK_SETTING(VELKORA_PYTHON_312_URL, kPython312Url), VK_SETTING(VELKORA_PYTHON_312_SHA256, kPython312Sha),
         kPythonMaxBytes},
    };
    s.python_archive_root = kPythonRoot;
    s.python_archive_name = kPythonArchiveName;
    s.ffmpeg_archive_name = kFfmpegArchiveName;
    s.get_pip_url = VK_SETTING(VELKORA_GET_PIP_URL, kGetPipUrl);
    s.get_pip_sha256 = VK_SETTING(VELKORA_GET_PIP_SHA256, kGetPipSha);
    s.get_pip_max_bytes = kGetPipMaxBytes;
    s.torch_index_url = VK_SETTING(VELKORA_TORCH_INDEX_URL, kTorchIndexUrl);
    s.ffmpeg_url = VK_SETTING(VELKORA_FFMPEG_URL, kFfmpegUrl);
    s.ffmpeg_sha256 = VK_SETTING(VELKORA_FFMPEG_SHA256, kFfmpegSha);
    s.ffmpeg_max_bytes = kFfmpegMaxBytes;
    s.extra_ca_file = VELKORA_EXTRA_CA_FILE;
    return s;
}

RuntimeSources runtime_sources() {
    std::lock_guard lk(g_mutex);
    if (!g_sources) g_sources = default_runtime_sources();
    return *g_sources;
}

void set_runtime_sources(RuntimeSources sources) {
    std::lock_guard lk(g_mutex);
    g_sources = std::move(sources);
}

PythonSource python_source(const RuntimeSources& sources, std::string_view version) {
    for (const auto& p : sources.python)
        if (p.version == version) return p;
    return PythonSource{std::string(version), {}, {}, 0};
}

}  // namespace vk
