#include <gtest/gtest.h>

#include "engine/spreadsheet_agent/registries.h"
#include "main/command_bodies.h"
#include "support/fake_app.h"

namespace tabrelle::agent {
namespace {

using namespace std::chrono_literals;

CommandArgs args_of(std::initializer_list<std::pair<const char*, std::string>> values) {
  CommandArgs args;
  for (const auto& [k, v] : values) args.set(k, v);
  return args;
}

TEST(AgentCommands, StopAndToolResultAlwaysAnswerNull) {
  tabrelle::testing::FakeApp app;
  EXPECT_EQ(commands::spreadsheet_agent_stop(app, args_of({{"batchId", "never-seen"}})), "null");
  EXPECT_EQ(
      commands::spreadsheet_tool_result(app, args_of({{"toolUseId", "nobody"}, {"content", "x"}})),
      "null");

  auto flag = register_batch("cmd-batch");
  EXPECT_EQ(commands::spreadsheet_agent_stop(app, args_of({{"batchId", "cmd-batch"}})), "null");
  EXPECT_TRUE(flag->load());
  unregister_batch("cmd-batch");

  auto rx = register_pending_tool_result("cmd-tool");
  EXPECT_EQ(commands::spreadsheet_tool_result(
                app, args_of({{"toolUseId", "cmd-tool"}, {"content", R"({"cells":[]})"}})),
            "null");
  EXPECT_EQ(rx.wait_for(0ms).value, R"({"cells":[]})");
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace tabrelle::agent
