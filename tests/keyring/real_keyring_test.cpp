// The desktop keyring for real: run by run_real_keyring.sh inside a private session bus with an
// unlocked keyring in a temporary home folder.
#include <gtest/gtest.h>

#include "lib/file_io.h"
#include "platform/credentials.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "translate/api_keys.h"

using namespace vk;
using namespace vk::test;

namespace {

// Gives 0 when the script exits with success, 1 when it ends otherwise and -1 when run_capture
// gives no result. A check against 0 therefore covers both a failing tool and a comparison inside
// the script that does not hold.
int run_shell(const std::string& script) {
    platform::SpawnOptions o;
    o.argv = {"/bin/sh", "-c", script};
    auto out = platform::run_capture(o);
    if (!out) return -1;
    return out->status.success() ? 0 : 1;
}

class RealKeyringTest : public InstallTest {
protected:
    // The keyring outlives a single test, so a key left here would be found by the next one. The
    // results are dropped because most tests store keys for only some of these providers.
    void TearDown() override {
        for (const char* p : {"openai", "deepl", "nllb"}) (void)delete_api_key(p);
        InstallTest::TearDown();
    }
};

}  // namespace

TEST_F(RealKeyringTest, StoreLookupReplaceAndRemove) {
    auto store = platform::credential_store();
    // A missing item is a successful read holding an empty optional; an error is kept for a read
    // that failed.
    auto none = store->read("Velkora", "api-key:openai");
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value());

    // Mixes two- and three-byte UTF-8 characters, including the wide space U+3000, so a store that
    // converts or trims the value would fail the comparison.
    const std::string value = "sk-한국어-日本語-\u00e9\u3000end";
    ASSERT_TRUE(store->write("Velkora", "api-key:openai", value).ok());
    auto back = store->read("Velkora", "api-key:openai");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, value);
    // The user attribute keeps providers apart.
    EXPECT_FALSE(store->read("Velkora", "api-key:deepl")->has_value());

    // Writing under the same service and user replaces the item. If it added a second one, the
    // single remove below would leave a value behind.
    ASSERT_TRUE(store->write("Velkora", "api-key:openai", "second").ok());
    EXPECT_EQ(*store->read("Velkora", "api-key:openai"), "second");

    // The answer tells whether something was deleted: true the first time, false once the item is
    // gone, and neither is an error.
    auto removed = store->remove("Velkora", "api-key:openai");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(*store->remove("Velkora", "api-key:openai"));
    EXPECT_FALSE(store->read("Velkora", "api-key:openai")->has_value());
}

TEST_F(RealKeyringTest, KeyCommandsAndMigration) {
    // The key is given with a space at each end and must be stored without them.
    ASSERT_TRUE(call("set_api_key", {{"provider", "deepl"}, {"key", " 키-deepl:fx "}}).ok());
    EXPECT_EQ(get_api_key("deepl"), "키-deepl:fx");
    // Another tool sees the item under the attributes the issue names.
    EXPECT_EQ(run_shell("test \"$(secret-tool lookup service Velkora user api-key:deepl)\" = '키-deepl:fx'"), 0);

    write_file(data() / "api-keys.json", R"({"openai":"sk-file"})");
    // Asking for a key that is only in the file moves it: the value is returned, its member leaves
    // the file, and the keyring holds it afterwards.
    EXPECT_EQ(get_api_key("openai"), "sk-file");
    EXPECT_EQ(read_file(data() / "api-keys.json"), "{}");
    EXPECT_EQ(*platform::credential_store()->read("Velkora", "api-key:openai"), "sk-file");

    ASSERT_TRUE(call("delete_api_key", {{"provider", "deepl"}}).ok());
    EXPECT_EQ(get_api_key("deepl"), std::nullopt);
}

TEST_F(RealKeyringTest, ItemsOfOtherProgramsAreLeftAlone) {
    // This item has the same service and user but does not name the schema org.velkora.Credential,
    // so our read must not take it for its own.
    ASSERT_EQ(run_shell("printf other | secret-tool store --label=x service Velkora user api-key:openai"), 0);
    EXPECT_FALSE(platform::credential_store()->read("Velkora", "api-key:openai")->has_value());
    ASSERT_TRUE(call("set_api_key", {{"provider", "openai"}, {"key", "mine"}}).ok());
    ASSERT_TRUE(call("delete_api_key", {{"provider", "openai"}}).ok());
    // Our own set and delete must have neither overwritten nor removed the other item.
    EXPECT_EQ(run_shell("test \"$(secret-tool lookup service Velkora user api-key:openai)\" = other"), 0);
    (void)run_shell("secret-tool clear service Velkora user api-key:openai");
}

TEST_F(RealKeyringTest, ValueThatIsNotUtf8IsUnreadable) {
    // printf turns \377 into the byte 0xFF, which cannot occur in UTF-8. The schema is named so
    // that our read does pick the item up.
    ASSERT_EQ(run_shell("printf 'a\\377b' | secret-tool store --label=x xdg:schema org.velkora.Credential "
                        "service Velkora user api-key:nllb"),
              0);
    auto r = platform::credential_store()->read("Velkora", "api-key:nllb");
    EXPECT_FALSE(r.ok());
    // An unreadable item counts as missing: a file member moves over it.
    write_file(data() / "api-keys.json", R"({"nllb":"n-file"})");
    EXPECT_EQ(get_api_key("nllb"), "n-file");
    EXPECT_EQ(*platform::credential_store()->read("Velkora", "api-key:nllb"), "n-file");
}

TEST_F(RealKeyringTest, FileKeyWithNulIsNeverStoredCutShort) {
    // The file holds "sk-a", NUL, "b": the keyring would keep only "sk-a".
    const std::string text = "{\"openai\":\"sk-a\\u0000b\"}";
    // The file holds the six-character escape, not a raw NUL; the NUL appears only once the JSON
    // is parsed.
    write_file(data() / "api-keys.json", text);
    EXPECT_EQ(get_api_key("openai"), std::nullopt);
    auto stored = platform::credential_store()->read("Velkora", "api-key:openai");
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_FALSE(stored->has_value());
    // The file stays as it was, so the refused key is not lost.
    EXPECT_EQ(read_file(data() / "api-keys.json"), text);
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and be
    // just "x".
    EXPECT_FALSE(platform::credential_store()->write("Velkora", "api-key:openai", std::string("x\0y", 3)).ok());
    EXPECT_FALSE(platform::credential_store()->read("Velkora", "api-key:openai")->has_value());
}
