// The program's command registration as a whole.
#include <gtest/gtest.h>

#include "lib/dispatcher.h"
#include "support/test_support.h"

namespace vk::test {
namespace {

class CommandRegistrationTest : public InstallTest {};

// The dispatcher keeps bodies for names of the table only, one each: as many bodies as names means
// that every name of the table has a body once every area has registered its commands.
TEST_F(CommandRegistrationTest, EveryNameOfTheTableHasABody) {
    EXPECT_EQ(dispatcher.size(), command_table_size());
}

}  // namespace
}  // namespace vk::test
