#include "engine/workbook/session_title.h"

#include <gtest/gtest.h>

#include "auth/codex_tokens.h"
#include "configuration/call_command.h"
#include "configuration/test_database.h"
#include "engine/llm_providers/claude_request.h"
#include "util/scripted_http_server.h"

namespace tabrelle::workbook {
namespace {

using tabrelle::testing::ScriptedHttpServer;
using tabrelle::testing::ScriptStep;

TEST(SessionTitleText, RequestTextAndInstructionLength) {
  const std::string head = session_title_request_text("", std::nullopt);
  // The instruction with its two line feeds: 180 characters, the dash taking three bytes.
  const std::string instruction = head.substr(0, head.find("User request:"));
  EXPECT_EQ(instruction.size(), 182u);
  EXPECT_TRUE(head.ends_with("\n\nUser request:\n"));

  struct Case {
    std::optional<std::string> justification;
    std::string tail;
  } cases[] = {{std::nullopt, "User request:\nSum B"},
               {"", "User request:\nSum B"},
               {" \n\t", "User request:\nSum B"},
               {"  Added totals \n", "User request:\nSum B\n\nWhat was built:\nAdded totals"}};
  for (const auto& c : cases)
    EXPECT_TRUE(session_title_request_text("  Sum B\n", c.justification).ends_with(c.tail))
        << c.justification.value_or("<none>");
}

TEST(SessionTitleText, CleaningTable) {
  const std::string sixty(60, 'a');
  struct Case {
    std::string answer;
    std::string title;  // empty: fails with "title generation returned empty"
  } cases[] = {
      {"Quarterly Sales Summary", "Quarterly Sales Summary"},
      {"  \"Quarterly  Sales\tSummary.\" \n", "Quarterly Sales Summary"},
      {"`'\"Budget Plan\"'`", "Budget Plan"},
      {"\" Budget Plan \"", "Budget Plan"},
      {"Title: Budget Plan", "Title: Budget Plan"},
      {"Budget Plan\" .", "Budget Plan\""},
      {"Don't Stop.Me", "Don't Stop.Me"},
      {"Line\nBreak\r\nTitle", "Line Break Title"},
      {sixty, sixty},
      {sixty + "b", sixty + "\u2026"},
      {std::string(59, 'a') + " bcd", std::string(59, 'a') + "\u2026"},
      {std::string(60, 'x').replace(0, 60, std::string(30, 'x')) + std::string(30, 'y') +
           "\xC3\xA9",
       std::string(30, 'x') + std::string(30, 'y') + "\u2026"},
      {"\xC3\xA9" + std::string(59, 'e'),
       "\xC3\xA9" + std::string(59, 'e')},  // 60 characters, 61 bytes
      {"...\"''", ""},
      {"  \n ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto title = clean_session_title(c.answer);
    if (c.title.empty()) {
      ASSERT_FALSE(title) << c.answer;
      EXPECT_EQ(title.error(), "title generation returned empty");
    } else {
      ASSERT_TRUE(title) << c.answer;
      EXPECT_EQ(*title, c.title) << c.answer;
    }
  }
}

TEST(SessionTitleText, AnswerTextJoinsTextBlocksOnly) {
  EXPECT_EQ(collect_answer_text(Json::parse(
                R"({"content":[{"type":"text","text":"Budget "},{"type":"tool_use","text":"x"},)"
                R"({"type":"text","text":5},"odd",{"type":"text","text":"Plan"}]})")),
            "Budget Plan");
  EXPECT_EQ(collect_answer_text(Json::parse(R"({"content":"Budget"})")), "");
  EXPECT_EQ(collect_answer_text(Json::parse(R"([1])")), "");
}

class SessionTitle : public tabrelle::testing::DatabaseTest {
 protected:
  void TearDown() override {
    llm::set_claude_api_base_for_tests("");
    auth::set_clock_for_tests(nullptr);
  }
  std::unique_ptr<ScriptedHttpServer> serve(int status, const std::string& body) {
    auto server = std::make_unique<ScriptedHttpServer>(std::vector<ScriptStep>{
        {ScriptedHttpServer::head(status, "X", "Content-Type: application/json\r\n") + body}});
    llm::set_claude_api_base_for_tests(server->base_url());
    return server;
  }
  void use(const std::string& choice, const std::string& key, const std::string& oauth) {
    ASSERT_TRUE(write_setting(state_, "api_choice", choice));
    ASSERT_TRUE(write_setting(state_, "api_key_claude", key));
    ASSERT_TRUE(write_setting(state_, "api_key_claude_oauth", oauth));
  }
  CommandResult title(Json args) {
    return tabrelle::testing::call_command(app_, "generate_session_title", std::move(args));
  }
};

TEST_F(SessionTitle, ApiKeyRequestAndAnswer) {
  use("claude", " sk-ant-api03-key ", "");
  auto server = serve(200, R"({"content":[{"type":"text","text":" \"Monthly Budget\" "}]})");
  auto answer = title({{"prompt", "Make a budget"}, {"justification", nullptr}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "\"Monthly Budget\"");
  EXPECT_EQ(
      server->last_body(),
      R"({"model":"claude-haiku-4-5","max_tokens":32,"messages":[{"role":"user","content":[{"text":)" +
          dump_compact(Json(session_title_request_text("Make a budget", std::nullopt))) +
          R"(,"type":"text"}]}],"stream":false})");
  std::vector<std::string> ours;
  for (const auto& line : server->last_header_lines())
    for (const char* name :
         {"Content-Type:", "anthropic-version:", "x-api-key:", "Authorization:", "anthropic-beta:"})
      if (line.starts_with(name)) ours.push_back(line);
  EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type: application/json",
                                            "anthropic-version: 2023-06-01",
                                            "x-api-key: sk-ant-api03-key"}));
}

TEST_F(SessionTitle, SubscriptionTokenSendsTheIdentityBlockAndBearer) {
  use("claude-subscription", "", "sk-ant-oat01-tok");
  auto server = serve(200, R"({"content":[{"type":"text","text":"Plan"}]})");
  ASSERT_TRUE(title({{"prompt", "p"}, {"justification", "j"}}));
  const std::string body = server->last_body();
  EXPECT_NE(body.find(R"(],"system":[{"type":"text","text":")" +
                      std::string(llm::kClaudeIdentitySentence) + R"("}],"stream":false})"),
            std::string::npos)
      << body;
  bool bearer = false;
  for (const auto& line : server->last_header_lines())
    bearer |= line == "Authorization: Bearer sk-ant-oat01-tok";
  EXPECT_TRUE(bearer);
}

TEST_F(SessionTitle, FailureTable) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {401, R"({"error":"invalid x-api-key"})",
       R"(Claude brief HTTP 401 Unauthorized: {"error":"invalid x-api-key"})"},
      {429, "", "Claude brief HTTP 429 Too Many Requests: "},
      {200, "not json", "Claude brief: bad JSON: "},
      {200, R"({"content":[{"type":"text","text":" ... "}]})", "title generation returned empty"},
      {200, R"({"content":[]})", "title generation returned empty"},
  };
  use("claude", "sk-key", "");
  for (const auto& c : cases) {
    auto server = serve(c.status, c.body);
    auto answer = title({{"prompt", "p"}});
    ASSERT_FALSE(answer) << c.body;
    EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
  }

  use("proxy", "", "");
  auto answer = title({{"prompt", "p"}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("No LLM credential configured.")) << answer.error();
}

TEST_F(SessionTitle, RefusedOnTheChatGptSignIn) {
  auth::set_clock_for_tests([] { return std::int64_t{1000}; });
  ASSERT_TRUE(save_codex_tokens(state_, {"access", "refresh", 10'000'000, "acct"}));
  use("openai-codex", "", "");
  auto server = serve(200, R"({"content":[{"type":"text","text":"Plan"}]})");
  auto answer = title({{"prompt", "p"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "title generation not supported on Codex provider");
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace tabrelle::workbook
