/*
 * Checks how one catalogue row, the files on disk and the GPU memory combine into a model's
 * status. The tests lay out a model folder below the test root, mostly with sparse files of exact
 * sizes, then call compute_model_status with the memory given as an argument. Download size and
 * the snapshots folder decide whether a model is installed; a ready environment and the enabled
 * flag are also needed before it is runnable. The last test uses model_status, which takes the
 * memory from the injected hardware instead.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "worker/catalogue.h"
#include "lib/hardware.h"
#include "models/model_status.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

// A file of the given size that takes no space on disk.
void sparse_file(const fs::path& p, std::uint64_t size) {
    // open creates the file but not its parent folders. The fatal checks below leave only this
    // helper, so a failed setup is recorded while the calling test goes on.
    fs::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the empty file leaves a hole: its reported length is the full size though no data
    // was written. The sizes expected in these tests are therefore file lengths, not disk blocks.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// The 64-bit type matters: 5000 * MiB is more than 32 bits can hold.
constexpr std::uint64_t MiB = 1ull << 20;

ModelSpec spec_with(std::string_view repo, std::uint64_t size_mb, std::uint64_t vram_mb = 1000, bool enabled = true,
                    bool gpu = true) {
    // Starting from a real row keeps the fields not set here, such as the environment and the
    // processor text, at catalogue values.
    ModelSpec s = MODEL_CATALOGUE[0];
    s.repo = repo;
    s.size_mb = size_mb;
    s.vram_mb = vram_mb;
    s.enabled = enabled;
    s.gpu = gpu;
    return s;
}

class ModelStatusTest : public InstallTest {};

}  // namespace

// The slash turns into a double hyphen, while single hyphens, underscores and dots in the name
// stay as they are.
TEST_F(ModelStatusTest, ModelDirFromRepository) {
    EXPECT_EQ(model_dir("org/name"), root / "models" / "hub" / "models--org--name");
    EXPECT_EQ(model_dir("nvidia/parakeet-tdt_ctc-0.6b-ja").filename(), "models--nvidia--parakeet-tdt_ctc-0.6b-ja");
}

TEST_F(ModelStatusTest, NoModelsFolder) {
    for (const auto& m : MODEL_CATALOGUE) {
        // A missing folder must count as nothing installed rather than as an error.
        auto info = compute_model_status(m, std::nullopt);
        EXPECT_EQ(info.installed_mb, 0u);
        EXPECT_FALSE(info.installed);
        EXPECT_FALSE(info.runnable);
        EXPECT_EQ(info.fit, "cpu_only");
        EXPECT_EQ(info.id, m.id);
        EXPECT_EQ(info.note, m.note);
        // Stays false even for the model the list would recommend on such a machine, since a
        // single row cannot tell which one is chosen.
        EXPECT_FALSE(info.recommended);
    }
}

TEST_F(ModelStatusTest, InstalledThreshold) {
    // For a row of 1000 MB the line lies at 850. Sizes are cut down to whole MiB, so one byte less
    // than 850 MiB shows as 849 and is not installed. Even 2000 MiB is not enough without
    // snapshots, which must be a folder: a plain file of that name does not count.
    struct Case {
        std::uint64_t bytes;
        bool snapshots_folder;
        bool snapshots_file;
        std::uint64_t want_mb;
        bool want_installed;
    } cases[] = {
        {850 * MiB, true, false, 850, true},
        {850 * MiB - 1, true, false, 849, false},
        {849 * MiB, true, false, 849, false},
        {MiB - 1, true, false, 0, false},
        {2000 * MiB, false, false, 2000, false},
        {2000 * MiB, false, true, 2000, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh repository name for each case keeps the files of earlier cases out of the sum.
        std::string repo = "org/m" + std::to_string(n++);
        fs::path dir = model_dir(repo);
        sparse_file(dir / "blobs" / "big", c.bytes);
        if (c.snapshots_folder) fs::create_directories(dir / "snapshots");
        if (c.snapshots_file) write_file(dir / "snapshots", "");
        auto info = compute_model_status(spec_with(repo, 1000), std::nullopt);
        EXPECT_EQ(info.installed_mb, c.want_mb) << c.bytes;
        EXPECT_EQ(info.installed, c.want_installed) << c.bytes;
    }
}

// The hub writes a download to "<blob>.incomplete" in blobs/ and renames it when it is whole: such a
// file is on disk (and shown) but does not make the model installed.
TEST_F(ModelStatusTest, PartialDownloadsDoNotCountAsInstalled) {
    // Two sums are at work: the shown size includes partial files, the installed check leaves them
    // out. With 849 MiB complete and 900 MiB partial, 1749 is shown but only 849 counts, one short
    // of 850.
    struct Case {
        std::uint64_t complete, partial;
        const char* partial_name;
        std::uint64_t want_mb;
        bool want_installed;
    } cases[] = {
        {0, 2800 * MiB, "blobs/abc.incomplete", 2800, false},
        {100 * MiB, 900 * MiB, "blobs/abc.incomplete", 1000, false},
        {850 * MiB, 900 * MiB, "blobs/abc.incomplete", 1750, true},
        {849 * MiB, 900 * MiB, "blobs/abc.incomplete", 1749, false},
        {0, 900 * MiB, "blobs/abc.incomplete.json", 900, true},  // only the hub's partial name counts
        {0, 900 * MiB, "snapshots/abc.incomplete", 900, true},   // and only in blobs/
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string repo = "org/p" + std::to_string(n++);
        fs::path dir = model_dir(repo);
        // Present in each case, so only the counted bytes can decide the result.
        fs::create_directories(dir / "snapshots");
        if (c.complete) sparse_file(dir / "blobs" / "done", c.complete);
        sparse_file(dir / c.partial_name, c.partial);
        auto info = compute_model_status(spec_with(repo, 1000), std::nullopt);
        EXPECT_EQ(info.installed_mb, c.want_mb) << c.partial_name << " " << c.complete;
        EXPECT_EQ(info.installed, c.want_installed) << c.partial_name << " " << c.complete;
    }
}

TEST_F(ModelStatusTest, LinksAreNeverFollowed) {
    fs::path outside = root / "outside";
    // Large enough that following either link to the outside would be plain in the total.
    sparse_file(outside / "huge", 5000 * MiB);
    fs::path dir = model_dir("org/linked");
    sparse_file(dir / "blobs" / "a", 10 * MiB);
    fs::create_directories(dir / "snapshots" / "rev");
    // The hub cache's snapshot entries are links to blobs; a linked folder is not descended into.
    fs::create_symlink(dir / "blobs" / "a", dir / "snapshots" / "rev" / "model.safetensors");
    fs::create_directory_symlink(outside, dir / "snapshots" / "rev" / "more");
    fs::create_symlink(outside / "huge", dir / "huge-link");
    // A link's own size is the length of its target path in bytes, so the expected total adds
    // those lengths to the one real file. Following the snapshot link would count blob "a" twice.
    std::uint64_t links = 0;
    for (auto* p : {"snapshots/rev/model.safetensors", "snapshots/rev/more", "huge-link"})
        links += fs::read_symlink(dir / p).native().size();
    EXPECT_EQ(dir_size(dir), 10 * MiB + links);
    EXPECT_EQ(dir_size(root / "missing"), 0u);
    // The link lengths are far below one MiB and vanish when the size is cut down.
    EXPECT_EQ(compute_model_status(spec_with("org/linked", 100), std::nullopt).installed_mb, 10u);
}

// The enabled flag outranks the rest, then unknown memory gives cpu_only, and only then is the
// need compared. 2504 and 2503 MB both print as 2.4GB; the verdict differs because nine tenths of
// them are 2253 and 2252, against a need of 2253.
TEST_F(ModelStatusTest, FitRules) {
    struct Case {
        std::optional<std::uint64_t> vram;
        std::uint64_t need;
        bool enabled;
        bool gpu;
        const char* fit;
        const char* note;
    } cases[] = {
        {2504, 2253, true, true, "gpu_ok", "이 GPU로 실행 가능합니다 (필요 약 2.2GB ≤ 보유 2.4GB)."},
        {2503, 2253, true, true, "vram_short", "VRAM이 부족합니다 (필요 약 2.2GB > 보유 2.4GB). CPU로는 가능(느림)."},
        {24576, 2253, true, true, "gpu_ok", "이 GPU로 실행 가능합니다 (필요 약 2.2GB ≤ 보유 24.0GB)."},
        {24576, 8448, true, false, "vram_short", "VRAM이 부족합니다 (필요 약 8.2GB > 보유 24.0GB). CPU로는 가능(느림)."},
        {std::nullopt, 2253, true, true, "cpu_only", "사용 가능한 NVIDIA GPU가 없어 CPU로만 실행됩니다 (가능(느림))."},
        {24576, 2253, false, true, "disabled", "이 환경에서 검증되지 않아 비활성 상태입니다."},
        {std::nullopt, 2253, false, true, "disabled", "이 환경에서 검증되지 않아 비활성 상태입니다."},
    };
    for (const auto& c : cases) {
        auto info = compute_model_status(spec_with("org/x", 100, c.need, c.enabled, c.gpu), c.vram);
        EXPECT_EQ(info.fit, c.fit);
        EXPECT_EQ(info.fit_note, c.note);
    }
}

TEST_F(ModelStatusTest, RunnableNeedsFilesEnvironmentAndEnabled) {
    const ModelSpec& row = MODEL_CATALOGUE[0];  // environment main
    fs::path dir = model_dir(row.repo);
    sparse_file(dir / "blobs" / "w", row.size_mb * MiB);
    fs::create_directories(dir / "snapshots");
    auto info = compute_model_status(row, std::nullopt);
    EXPECT_TRUE(info.installed);
    EXPECT_FALSE(info.env_ready);
    EXPECT_FALSE(info.runnable);

    fs::create_directories(root / "envs" / "main" / "bin");
    fs::create_symlink("/usr/bin/python3", root / "envs" / "main" / "bin" / "python3");
    // The interpreter alone is not enough: pyvenv.cfg, written next, is what makes the environment
    // ready.
    EXPECT_FALSE(compute_model_status(row, std::nullopt).env_ready);  // no ready marker yet
    write_file(root / "envs" / "main" / "pyvenv.cfg", "home = /usr/bin\n");
    // Computed again because info is a snapshot of the disk at the time of the call.
    info = compute_model_status(row, std::nullopt);
    EXPECT_TRUE(info.env_ready);
    EXPECT_TRUE(info.runnable);

    ModelSpec off = row;
    off.enabled = false;
    // With files and environment in place and 1048576 MB of memory, only the enabled flag can
    // still stop the model.
    info = compute_model_status(off, 1u << 20);
    EXPECT_FALSE(info.runnable);
    EXPECT_EQ(info.fit, "disabled");
}

TEST_F(ModelStatusTest, UsesTheProbedGpuMemory) {
    HardwareInfo hw;
    hw.gpu_name = "Known GPU";  // name known, memory not
    set_hardware_info_for_tests(hw);
    EXPECT_EQ(model_status(MODEL_CATALOGUE[0]).fit, "cpu_only");
    hw.vram_mb = 24576;
    set_hardware_info_for_tests(hw);
    EXPECT_EQ(model_status(MODEL_CATALOGUE[0]).fit, "gpu_ok");
    // The injected hardware is global, so it is cleared for later tests; the checks above are
    // non-fatal, so a failed one does not skip this line.
    set_hardware_info_for_tests(std::nullopt);
}
