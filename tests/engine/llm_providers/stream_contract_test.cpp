#include "engine/llm_providers/stream_contract.h"

#include <gtest/gtest.h>

namespace tabrelle::llm {
namespace {

TEST(StreamContractTest, ChatMessageSerialisesRoleThenContentWithSortedBlocks) {
  ChatMessage message{
      "assistant",
      Json::array({Json{
          {"type", "tool_use"}, {"name", "set_cell"}, {"id", "t1"}, {"input", Json::object()}}})};
  EXPECT_EQ(
      dump_compact(to_ordered_json(message)),
      R"({"role":"assistant","content":[{"id":"t1","input":{},"name":"set_cell","type":"tool_use"}]})");
  EXPECT_EQ(provider_name(LlmProvider::Claude), "Claude");
  EXPECT_EQ(provider_name(LlmProvider::Codex), "Codex");
}

}  // namespace
}  // namespace tabrelle::llm
