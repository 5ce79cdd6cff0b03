/*
 * Checks how API keys are validated, kept in the keyring and moved there from a key file that
 * holds them in the clear. The ApiKeyRules tests call the parsing and formatting functions
 * directly, while the ApiKeyTest ones go through the commands and get_api_key and then look at
 * both places. A lookup asks the keyring first, under "api-key:" and the provider's id, and a key
 * found only in the file is moved over. Setting or deleting a key also takes its member out of the
 * file, so later lookups cannot bring an old copy back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <thread>

#include "lib/log.h"
#include "lib/text.h"
#include "translate/api_keys.h"
#include "translate_fixtures.h"

using namespace vk;
using namespace vk::test;

namespace {

class ApiKeyTest : public TranslateTest {
protected:
    fs::path file() const { return data() / "api-keys.json"; }
    unsigned mode(const fs::path& p) const {
        struct stat st {};
        ::stat(p.c_str(), &st);
        // The mask drops the file type bits, so the result compares directly with values such as
        // 0600.
        return st.st_mode & 0777;
    }
};

}  // namespace

TEST(ApiKeyRules, Validity) {
    // One such syllable takes three bytes in UTF-8, so 170 of them make 510 bytes and 171 make
    // 513. Together with the 512 and 513 plain letters below, this shows that the limit is 512
    // bytes, not characters.
    const std::string hangul = "가";
    std::string h170, h171;
    for (int i = 0; i < 170; ++i) h170 += hangul;
    h171 = h170 + hangul;
    // No stored value means the key is refused. Blanks at the ends are trimmed, including U+3000,
    // U+00A0 and U+0085, but inside a key the control characters refuse it while U+00A0 stays. The
    // case with a NUL gives its length, since the literal would otherwise end at that byte.
    struct Case {
        std::string key;
        std::optional<std::string> stored;
    } cases[] = {
        {"  sk-abc\t\r\n", "sk-abc"},
        {"\u3000\u00a0sk\u0085", "sk"},
        {std::string(512, 'k'), std::string(512, 'k')},
        {std::string(513, 'k'), std::nullopt},
        {h170, h170},
        {h171, std::nullopt},
        {"a\u00a0b", "a\u00a0b"},
        {"a\tb", std::nullopt},
        {"a\nb", std::nullopt},
        {"a\x7f" "b", std::nullopt},
        {"a\u0085b", std::nullopt},
        {"a\u009fb", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {" \t\u3000 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_api_key(c.key), c.stored) << c.key;
}

TEST(ApiKeyRules, KeyFileReading) {
    fs::path dir = make_temp_dir();
    fs::path f = dir / "api-keys.json";
    // Reading is all or nothing: one member that is not a string, as in the third and fourth
    // cases, loses the valid "deepl" key beside it too. Surrounding JSON white space is accepted,
    // a byte order mark or trailing text is not, and of two equal names the last wins.
    struct Case {
        std::string text;
        std::map<std::string, std::string> keys;
    } cases[] = {
        {" \r\n{\"deepl\":\"d\",\"other\":\"o\"}\t\n", {{"deepl", "d"}, {"other", "o"}}},
        {R"({"deepl":"a","deepl":"b"})", {{"deepl", "b"}}},
        {R"({"deepl":"d","openai":null})", {}},
        {R"({"deepl":"d","openai":1})", {}},
        {"\xEF\xBB\xBF{\"deepl\":\"d\"}", {}},
        {R"({"deepl":"d"} x)", {}},
        {R"(["d"])", {}},
        {"", {}},
        {"{\"deepl\":\"\xff\"}", {}},
    };
    for (const auto& c : cases) {
        write_file(f, c.text);
        EXPECT_EQ(load_api_keys(f), c.keys) << c.text;
    }
    // A missing file reads like an empty one, not as an error.
    EXPECT_TRUE(load_api_keys(dir / "missing.json").empty());
    fs::remove_all(dir);
}

TEST(ApiKeyRules, KeyFileText) {
    EXPECT_EQ(api_keys_text({}), "{}");
    // Quotes, backslashes and line breaks are escaped, while other characters such as é are
    // written as they are.
    EXPECT_EQ(api_keys_text({{"a", "x\"\\\n\u00e9"}, {"b", "y"}}), "{\n  \"a\": \"x\\\"\\\\\\n\u00e9\",\n  \"b\": \"y\"\n}");
}

TEST_F(ApiKeyTest, ProviderIdsAreExact) {
    // Neither case nor blanks are forgiven: "DEEPL" and "nllb " are both unknown, although "nllb"
    // is accepted below.
    for (const char* p : {"OpenAI", "DEEPL", "", "nllb "}) {
        auto r = call("set_api_key", {{"provider", p}, {"key", "k"}});
        EXPECT_EQ(r.ok() ? "" : r.error(), "알 수 없는 번역 제공자") << p;
        EXPECT_EQ(call("delete_api_key", {{"provider", p}}).error(), "알 수 없는 번역 제공자");
        EXPECT_EQ(get_api_key(p), std::nullopt);
    }
    EXPECT_TRUE(call("set_api_key", {{"provider", "nllb"}, {"key", "n"}}).ok());
    EXPECT_EQ(store->get("api-key:nllb"), "n");
}

TEST_F(ApiKeyTest, SetStoresTheTrimmedKeyAndDeleteRemovesIt) {
    auto r = call("set_api_key", {{"provider", "deepl"}, {"key", "  dk-1 \n"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(store->get("api-key:deepl"), "dk-1");
    EXPECT_EQ(get_api_key("deepl"), "dk-1");
    EXPECT_FALSE(fs::exists(file()));
    // The line break sits inside the key, so trimming cannot remove it. The refusal must leave the
    // earlier key in place.
    EXPECT_EQ(call("set_api_key", {{"provider", "deepl"}, {"key", "a\nb"}}).error(), "올바르지 않은 API 키입니다.");
    EXPECT_EQ(store->get("api-key:deepl"), "dk-1");

    EXPECT_TRUE(call("delete_api_key", {{"provider", "deepl"}}).ok());
    EXPECT_EQ(get_api_key("deepl"), std::nullopt);
    // Deleting what is not there succeeds and writes nothing.
    EXPECT_TRUE(call("delete_api_key", {{"provider", "deepl"}}).ok());
    EXPECT_FALSE(fs::exists(file()));
    // No key text reaches the log.
    for (const auto& e : log_snapshot()) EXPECT_EQ(e.msg.find("dk-1"), std::string::npos) << e.msg;
}

TEST_F(ApiKeyTest, ArgumentsAreReadFirst) {
    auto r = call("set_api_key", {{"provider", "deepl"}});
    EXPECT_EQ(r.error(), "invalid args `key` for command `set_api_key`: command set_api_key missing required key key");
    r = call("set_api_key", {{"provider", "deepl"}, {"key", 5}});
    EXPECT_TRUE(starts_with(r.error(), "invalid args `key` for command `set_api_key`: invalid type: integer `5`"));
    // Arguments of the wrong shape are answered before the command itself runs, so it logs no
    // failure, unlike the keyring error in FailingKeyringNeverFallsBackToTheFile.
    EXPECT_TRUE(log_lines_from("set_api_key").empty());
}

TEST_F(ApiKeyTest, FileKeyMovesToTheKeyringAtItsFirstLookup) {
    write_file(file(), R"({"deepl": " d-file ", "openai": "o-file", "x": "kept"})");
    ::chmod(file().c_str(), 0644);
    // The blanks around the key survive the move: only set_api_key trims, a key from the file is
    // taken over as it stands.
    EXPECT_EQ(get_api_key("deepl"), " d-file ");
    EXPECT_EQ(store->get("api-key:deepl"), " d-file ");
    // Only the member that was looked up leaves the file. The others stay, even "x", which is no
    // provider.
    EXPECT_EQ(read_file(file()), "{\n  \"openai\": \"o-file\",\n  \"x\": \"kept\"\n}");
    // The file still holds keys in the clear: its rewrite is private.
    EXPECT_EQ(mode(file()), 0600u);
    EXPECT_TRUE(temporaries_of(data() / "api-keys.json").empty());
    // The second lookup answers from the keyring and writes nothing.
    fs::remove(file());
    EXPECT_EQ(get_api_key("deepl"), " d-file ");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ApiKeyTest, CopyInTheClearLeavesTheFileOnceTheKeyringHoldsTheKey) {
    struct Case {
        std::string file_text;
        std::string after;  // the file after a lookup of "deepl", whose keyring item holds "d"
        unsigned mode;
    } cases[] = {
        {R"({"deepl":"d","openai":"o"})", "{\n  \"openai\": \"o\"\n}", 0600},
        {R"({"deepl":"d"})", "{}", 0600},
        // Another key than the keyring's is the user's own business: it stays as it is, but a file
        // that holds keys in the clear is for its owner alone to read.
        {R"({"deepl":"d-other","openai":"o"})", R"({"deepl":"d-other","openai":"o"})", 0600},
        {R"({"openai":"o"})", R"({"openai":"o"})", 0600},
        {R"({})", R"({})", 0644},
    };
    store->put("api-key:deepl", "d");
    for (const auto& c : cases) {
        // Each round starts again from 0644, so a mode of 0600 afterwards comes from this round's
        // lookup and not from the one before.
        write_file(file(), c.file_text);
        ::chmod(file().c_str(), 0644);
        EXPECT_EQ(get_api_key("deepl"), "d") << c.file_text;
        // A rewrite would lay the members out on indented lines, so the compact text expected in
        // the third and fourth cases also proves that the file was not rewritten.
        EXPECT_EQ(read_file(file()), c.after) << c.file_text;
        EXPECT_EQ(mode(file()), c.mode) << c.file_text;
    }
}

TEST_F(ApiKeyTest, FileKeyWithNulIsRefusedAndKept) {
    // The doubled backslash puts the JSON escape into the file, so the NUL appears only once the
    // text is parsed.
    const std::string text = "{\"openai\":\"sk-a\\u0000b\"}";
    write_file(file(), text);
    ::chmod(file().c_str(), 0644);
    EXPECT_EQ(get_api_key("openai"), std::nullopt);
    EXPECT_EQ(store->get("api-key:openai"), std::nullopt);
    EXPECT_EQ(read_file(file()), text);
    // The mode is tightened even though the key was refused, because the file still holds it.
    EXPECT_EQ(mode(file()), 0600u);
}

TEST_F(ApiKeyTest, LastMemberLeavesAnEmptyObject) {
    write_file(file(), R"({"openai":"o"})");
    EXPECT_EQ(get_api_key("openai"), "o");
    // The file stays behind as an empty object and is not removed.
    EXPECT_EQ(read_file(file()), "{}");
}

TEST_F(ApiKeyTest, BlankFileMembersAndEmptyCredentials) {
    write_file(file(), "{\"deepl\": \" \\t\u3000\", \"openai\": \"o\"}");
    ::chmod(file().c_str(), 0644);
    const std::string before = read_file(file());
    // A member of nothing but blanks counts as no key, and it is left in the file.
    EXPECT_EQ(get_api_key("deepl"), std::nullopt);
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(mode(file()), 0600u);  // it still holds a key
    // An empty credential counts as missing: the file member moves over it.
    store->put("api-key:openai", "");
    EXPECT_EQ(get_api_key("openai"), "o");
    EXPECT_EQ(store->get("api-key:openai"), "o");
}

TEST_F(ApiKeyTest, SetAndDeleteTakeTheFileMemberOut) {
    write_file(file(), R"({"deepl":"old","openai":"o"})");
    ASSERT_TRUE(call("set_api_key", {{"provider", "deepl"}, {"key", "new"}}).ok());
    // No lookup has moved the old "deepl" key, so set_api_key itself must drop it from the file.
    EXPECT_EQ(read_file(file()), "{\n  \"openai\": \"o\"\n}");
    // This key exists only in the file, and deleting it still succeeds.
    ASSERT_TRUE(call("delete_api_key", {{"provider", "openai"}}).ok());
    EXPECT_EQ(read_file(file()), "{}");
    EXPECT_EQ(get_api_key("openai"), std::nullopt);
}

TEST_F(ApiKeyTest, FailedFileRewriteFailsTheCommands) {
    write_file(file(), R"({"deepl":"old"})");
    // Held in an optional so that the limit can be lifted in the middle of the test by reset().
    std::optional<NoFileGrowth> full(std::in_place);
    auto r = call("delete_api_key", {{"provider", "deepl"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), "파일 저장 실패 (")) << r.error();
    // The failed save must leave the old file whole, not cut short.
    EXPECT_EQ(read_file(file()), R"({"deepl":"old"})");
    r = call("set_api_key", {{"provider", "deepl"}, {"key", "new"}});
    full.reset();
    EXPECT_TRUE(starts_with(r.error(), "파일 저장 실패 (")) << r.error();
    // The keyring is written before the file, so the new key is already stored although the
    // command reports a failure.
    EXPECT_EQ(store->get("api-key:deepl"), "new");
}

TEST_F(ApiKeyTest, FailingKeyringNeverFallsBackToTheFile) {
    platform::set_credential_store_for_tests(std::make_shared<FailingStore>());
    write_file(file(), R"({"deepl":"d"})");
    // The file does hold this key, but an error from the keyring ends the lookup. Only a keyring
    // that answers "no such item" lets the file be asked.
    EXPECT_EQ(get_api_key("deepl"), std::nullopt);
    EXPECT_EQ(read_file(file()), R"({"deepl":"d"})");
    auto r = call("set_api_key", {{"provider", "openai"}, {"key", "sk-secret"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(starts_with(r.error(), "API 키를 키링에 저장하지 못했습니다: ")) << r.error();
    // The error text is shown and logged, so it must not carry the key.
    EXPECT_EQ(r.error().find("sk-secret"), std::string::npos);
    EXPECT_EQ(read_file(file()), R"({"deepl":"d"})");
    r = call("delete_api_key", {{"provider", "openai"}});
    EXPECT_TRUE(starts_with(r.error(), "API 키를 키링에서 삭제하지 못했습니다: ")) << r.error();
    auto lines = log_lines_from("set_api_key");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(starts_with(lines.back(), "실패: API 키를 키링에 저장하지 못했습니다"));
}

TEST_F(ApiKeyTest, DeleteIsNeverUndoneByAConcurrentMigration) {
    // Repeating the race gives both orders a chance. If the lookup runs first, it moves "d" to the
    // keyring and the delete removes it there; if the delete runs first, the lookup finds nothing.
    // Were the two to interleave, the lookup could read "d" from the file, wait out the delete and
    // then store it again.
    for (int round = 0; round < 40; ++round) {
        write_file(file(), R"({"deepl":"d"})");
        std::thread lookup([] { (void)get_api_key("deepl"); });
        std::thread remove([] { (void)delete_api_key("deepl"); });
        lookup.join();
        remove.join();
        // Whichever ran first, the delete ran after it: no copy is left anywhere.
        EXPECT_EQ(store->get("api-key:deepl"), std::nullopt) << round;
        EXPECT_EQ(load_api_keys(file()).count("deepl"), 0u) << round;
    }
}
