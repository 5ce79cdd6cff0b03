#pragma once
// The remote services and the key store of the programs that run the page for tests (the test host
// and the driven window): API keys live in memory instead of the desktop keyring;
// VELKORA_TEST_DEEPL_BASE points both DeepL plans at a local server and VELKORA_TEST_EXTRA_CA names
// a CA file that translation requests trust besides the system's roots.

namespace vk::test {

void use_test_services();

}  // namespace vk::test
