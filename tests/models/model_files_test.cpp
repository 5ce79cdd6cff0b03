/*
 * Checks what deleting a model leaves on disk and how its worker log is read. The fixture tests
 * lay out files under the models and logs folders, call the command by name and then look at what
 * remains. Deletion takes the model's own folder and removes links without following them, while
 * neighbouring models, loose files and the log stay. It depends on the job registry too: a
 * download key for the same model blocks it. The path comparison is tested apart, on plain strings
 * that need no files.
 */
#include <gtest/gtest.h>

#include "lib/json.h"
#include "models/model_files.h"
#include "models/model_status.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {
const char* kId = "whisper-large-v3-turbo";
// Must belong to the same model as kId. It comes from the repository
// openai/whisper-large-v3-turbo: the prefix models--, then the name with its slash written as two
// hyphens.
const char* kRepoFolder = "models--openai--whisper-large-v3-turbo";
}  // namespace

// The path helpers create nothing, so a test that writes no files starts without a models folder.
class ModelFilesTest : public InstallTest {
protected:
    fs::path hub() const { return root / "models" / "hub"; }
    fs::path model() const { return hub() / kRepoFolder; }
    CommandResult del(std::string_view id) { return call("delete_model", Json{{"id", id}}); }
};

TEST(PathWithin, ComparesWholeComponents) {
    struct Case {
        const char* root;
        const char* path;
        bool inside;
    };
    // The folder modelsx begins with the same text as models but is another component, so
    // comparing strings would take it as inside. The root counts as inside itself, a trailing
    // slash changes nothing, and relative and absolute paths do not match.
    const Case cases[] = {
        {"/opt/app/models", "/opt/app/models/hub/models--a--b", true},
        {"/opt/app/models", "/opt/app/models", true},
        {"/opt/app/models/", "/opt/app/models/hub", true},
        {"models", "models/hub/models--a--b", true},
        {"/opt/app/models", "/opt/app/modelsx/hub", false},
        {"/opt/app/models", "/opt/app/other/hub", false},
        {"/opt/app/models", "/opt/app", false},
        {"/opt/app/models", "opt/app/models/hub", false},
        {"models", "/models/hub", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_within(c.root, c.path), c.inside) << c.root << " " << c.path;
}

TEST_F(ModelFilesTest, DeletesOnlyTheModelFolder) {
    EXPECT_EQ(model_dir("openai/whisper-large-v3-turbo"), model());
    write_file(model() / "blobs" / "abc.incomplete", "partial");
    write_file(model() / "refs" / "main", "rev");
    fs::create_directories(model() / "snapshots" / "rev");
    // The target is relative to snapshots/rev, so two steps up lead to the model folder, where
    // blobs lies.
    fs::create_symlink("../../blobs/abc.incomplete", model() / "snapshots" / "rev" / "model.safetensors");
    // A linked folder inside the model folder points outside it; the target survives.
    write_file(root / "shared" / "keep.bin", "keep");
    fs::create_directory_symlink(root / "shared", model() / "linked");
    // This folder's name is a prefix of the deleted one's, so matching by prefix instead of the
    // full name would show here.
    write_file(hub() / "models--openai--whisper-large-v3" / "blobs" / "x", "other model");
    write_file(root / "models" / "loose.txt", "loose");
    write_file(data() / "logs" / (std::string(kId) + ".log"), "worker log");

    auto r = del(kId);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
    // symlink_status does not follow links, so even a link to nothing left in this place would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(model())));
    EXPECT_EQ(read_file(root / "shared" / "keep.bin"), "keep");
    EXPECT_EQ(read_file(hub() / "models--openai--whisper-large-v3" / "blobs" / "x"), "other model");
    EXPECT_EQ(read_file(root / "models" / "loose.txt"), "loose");
    EXPECT_EQ(read_file(data() / "logs" / (std::string(kId) + ".log")), "worker log");
    auto info = compute_model_status(*find_model(kId), std::nullopt);
    EXPECT_FALSE(info.installed);
    EXPECT_EQ(info.installed_mb, 0u);

    auto lines = log_lines_from("delete_model");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "시작");
    EXPECT_EQ(lines[1].rfind("완료 (", 0), 0u);
}

TEST_F(ModelFilesTest, LinkedModelFolderIsRemovedAsALink) {
    // The model folder itself links to a folder outside the models folder.
    write_file(root / "outside" / "model" / "blobs" / "w", "weights");
    // The parent has to exist first, since creating a link makes no folders.
    fs::create_directories(hub());
    fs::create_directory_symlink(root / "outside" / "model", model());
    ASSERT_TRUE(del(kId).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(model())));
    EXPECT_EQ(read_file(root / "outside" / "model" / "blobs" / "w"), "weights");
}

TEST_F(ModelFilesTest, NothingToDeleteIsNoError) {
    // Never downloaded.
    ASSERT_TRUE(del(kId).ok());
    // Deleting a model that was not downloaded must not create the models folder on the way.
    EXPECT_FALSE(fs::exists(root / "models"));
    // A plain file where the folder would be stays.
    write_file(model(), "file");
    ASSERT_TRUE(del(kId).ok());
    EXPECT_EQ(read_file(model()), "file");
    // A link to nothing stays as well (its metadata cannot be read).
    fs::remove(model());
    fs::create_directory_symlink(root / "missing", model());
    ASSERT_TRUE(del(kId).ok());
    // Asks about the link itself, because fs::exists would follow it and report false whether or
    // not it is still there.
    EXPECT_TRUE(fs::is_symlink(model()));
}

TEST_F(ModelFilesTest, RefusedWhileTheDownloadKeyIsPresent) {
    write_file(model() / "blobs" / "x.incomplete", "partial");
    // The test starts no process for this number; the key in the registry is enough for the
    // refusal.
    dispatcher.state().jobs.insert("dl-" + std::string(kId), 4242);
    auto r = del(kId);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "다운로드 중인 모델은 삭제할 수 없습니다. 다운로드를 취소하거나 완료된 뒤에 삭제해 주세요.");
    EXPECT_EQ(read_file(model() / "blobs" / "x.incomplete"), "partial");
    // Another model's key does not block it.
    dispatcher.state().jobs.remove("dl-" + std::string(kId));
    // Keys are compared whole: this one is a prefix of the key for kId and still must not block
    // it.
    dispatcher.state().jobs.insert("dl-whisper-large-v3", 4243);
    EXPECT_TRUE(del(kId).ok());
    EXPECT_FALSE(fs::exists(model()));
}

TEST_F(ModelFilesTest, UnknownIdsAreRefused) {
    // The ids app and ../logs/app would lead to this file if they were put into the log path as
    // they are. They have to be looked up as models first, and fail there.
    write_file(data() / "logs" / "app.log", "app");
    for (const char* id : {"", "WHISPER-LARGE-V3-TURBO", "../logs/app", "app", "whisper-large-v3-turbo/"}) {
        for (const char* command : {"delete_model", "read_model_log"}) {
            auto r = call(command, Json{{"id", id}});
            ASSERT_FALSE(r.ok()) << command << " " << id;
            EXPECT_EQ(r.error(), "알 수 없는 모델") << command << " " << id;
        }
    }
    // An absent id fails while the arguments are read, with another message than the empty id
    // above, which is looked up and not found.
    auto r = call("read_model_log", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid args `id` for command `read_model_log`: command read_model_log missing required key id");
}

TEST_F(ModelFilesTest, ReadsTheWorkerLog) {
    auto r = call("read_model_log", Json{{"id", kId}});
    ASSERT_TRUE(r.ok()) << r.error();
    // The answer is JSON text, so a missing log reads as an empty string, written as two quotes.
    EXPECT_EQ(*r, "\"\"");

    write_file(data() / "logs" / (std::string(kId) + ".log"), "Traceback\n\xff\xfe 한국어 \xe2\x82\n");
    r = call("read_model_log", Json{{"id", kId}});
    ASSERT_TRUE(r.ok()) << r.error();
    // FF and FE become one U+FFFD each, written EF BF BD in UTF-8. E2 82 is a cut three-byte
    // sequence and becomes a single one, and the valid Korean text between them is kept.
    EXPECT_EQ(Json::parse(*r), "Traceback\n\xEF\xBF\xBD\xEF\xBF\xBD 한국어 \xEF\xBF\xBD\n");
    // A folder of the log's name reads as no log.
    fs::remove(data() / "logs" / (std::string(kId) + ".log"));
    fs::create_directories(data() / "logs" / (std::string(kId) + ".log"));
    r = call("read_model_log", Json{{"id", kId}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "\"\"");
    // Quiet: no lines of its own on success.
    EXPECT_TRUE(log_lines_from("read_model_log").empty());
}
