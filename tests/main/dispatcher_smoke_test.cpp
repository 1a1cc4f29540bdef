/*
 * Compares the number of rows in the command table with a constant.
 */
#include <gtest/gtest.h>

#include "main/command_table.h"

namespace tabrelle {
namespace {

TEST(CommandTable, HoldsTwentyEightCommands) {
  EXPECT_EQ(command_table().size(), 28u);
}

}  // namespace
}  // namespace tabrelle
