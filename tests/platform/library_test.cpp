// Libraries opened on first use: a function is found by name, and a library or function that is not
// there is an error with the loader's text rather than a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/library.h"

namespace vk::test {
namespace {

TEST(Library, AFunctionIsFoundAndCalled) {
    Result<void*> fn = platform::library_function("libc.so.6", "strlen");
    ASSERT_TRUE(fn) << fn.error();
    auto strlen_fn = reinterpret_cast<decltype(&std::strlen)>(*fn);
    EXPECT_EQ(strlen_fn("velkora"), 7u);
    // The same library again: the same function.
    Result<void*> again = platform::library_function("libc.so.6", "strlen");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *fn);
}

TEST(Library, AMissingLibraryOrFunctionIsAnError) {
    Result<void*> no_library = platform::library_function("libvelkora-none.so.1", "f");
    ASSERT_FALSE(no_library);
    EXPECT_NE(no_library.error().find("libvelkora-none.so.1"), std::string::npos) << no_library.error();
    Result<void*> no_function = platform::library_function("libc.so.6", "velkora_no_such_function");
    ASSERT_FALSE(no_function);
    EXPECT_NE(no_function.error().find("velkora_no_such_function"), std::string::npos) << no_function.error();
}

}  // namespace
}  // namespace vk::test
