#include "engine/spreadsheet_agent/request_size.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tabrelle::agent {
namespace {

namespace fs = std::filesystem;

llm::ChatMessage user_text(const std::string& text) {
  return {"user", Json::array({Json{{"text", text}, {"type", "text"}}})};
}

TEST(RequestSize, MessageFigures) {
  struct Case {
    const char* label;
    llm::ChatMessage message;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"first user message", user_text("hello"),
       "  msg[0] user      | bytes={} text=5 tool_use=0(max=0B,) tool_result=0(max=0B)"},
      {"tool uses, first of equal size wins",
       {"assistant",
        Json::array({Json{{"type", "text"}, {"text", "ab"}},
                     Json{{"type", "tool_use"}, {"name", "one"}, {"input", {{"a", 1}}}},
                     Json{{"type", "tool_use"}, {"name", "two"}, {"input", {{"b", 2}}}},
                     Json{{"type", "tool_use"}, {"name", 5}, {"input", {{"c", 3}}}}})},
       "  msg[0] assistant | bytes={} text=2 tool_use=3(max=7B,one) tool_result=0(max=0B)"},
      {"largest input with a name that is not a string",
       {"assistant",
        Json::array({Json{{"type", "tool_use"}, {"name", "one"}, {"input", {{"a", 1}}}},
                     Json{{"type", "tool_use"}, {"name", 5}, {"input", {{"c", 33}}}}})},
       "  msg[0] assistant | bytes={} text=0 tool_use=2(max=8B,) tool_result=0(max=0B)"},
      {"tool results",
       {"user", Json::array({Json{{"type", "tool_result"}, {"content", "ok"}},
                             Json{{"type", "tool_result"}, {"content", {{"x", 1}}}},
                             Json{{"text", 5}, {"type", "text"}}, Json{{"type", 1}},
                             Json{{"text", "ignored"}}})},
       "  msg[0] user      | bytes={} text=0 tool_use=0(max=0B,) tool_result=2(max=7B)"},
      {"content not an array",
       {"a-very-long-role", Json("plain")},
       "  msg[0] a-very-long-role | bytes={} text=0 tool_use=0(max=0B,) tool_result=0(max=0B)"},
  };
  for (const auto& c : cases) {
    std::string expected =
        fmt::format(fmt::runtime(c.line), dump_compact(c.message.content).size());
    EXPECT_EQ(message_line(0, c.message, measure_message(c.message)), expected) << c.label;
  }
}

TEST(RequestSize, SafeDumpNames) {
  for (const char* ok : {"3f2a9c1e-0b7d-4c55-9a0e-1d2c3b4a5f60", "abc_DEF-123"})
    EXPECT_TRUE(is_safe_dump_name(ok)) << ok;
  for (const char* bad : {"", "../x", "a/b", "a.b", "..", "a b", "a\\b", "\u00e9"})
    EXPECT_FALSE(is_safe_dump_name(bad)) << bad;
}

class DebugDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tabrelle-dump-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    unsetenv("TABRELLE_AGENT_DEBUG");
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(DebugDump, AppendsOneLinePerCallOnlyWhenSwitchedOn) {
  std::vector<llm::ChatMessage> messages = {user_text("hi")};
  std::vector<Json> tools = {Json{{"name", "t"}}};
  setenv("TABRELLE_AGENT_DEBUG", "true", 1);
  report_request_size_in(dir, "batch-1", 0, "sys", tools, messages);
  EXPECT_FALSE(fs::exists(dir / "agent_debug"));

  setenv("TABRELLE_AGENT_DEBUG", "1", 1);
  for (std::uint32_t turn = 0; turn < 3; ++turn)
    report_request_size_in(dir, "batch-1", turn, "sys", tools, messages);
  report_request_size_in(dir, "../escape", 0, "sys", tools, messages);

  std::ifstream in(dir / "agent_debug" / "batch-1.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      R"({"messages":[{"content":[{"text":"hi","type":"text"}],"role":"user"}],"msgs_bytes":29,"sys_bytes":3,"tools_bytes":12,"turn":0})");
  EXPECT_TRUE(lines[2].ends_with(R"("turn":2})"));
  EXPECT_FALSE(fs::exists(dir / "escape.jsonl"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "agent_debug"), fs::directory_iterator()),
            1);
}

TEST_F(DebugDump, UnwritableFolderIsIgnored) {
  setenv("TABRELLE_AGENT_DEBUG", "1", 1);
  std::ofstream(dir / "agent_debug") << "a file where the folder belongs";
  report_request_size_in(dir, "batch-2", 0, "sys", {}, {user_text("x")});
  EXPECT_TRUE(fs::is_regular_file(dir / "agent_debug"));
}

}  // namespace
}  // namespace tabrelle::agent
