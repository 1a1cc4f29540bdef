#include "engine/provider_config/provider_config.h"

#include <gtest/gtest.h>

namespace tabrelle::provider_config {
namespace {

TEST(ProviderConfigTest, ModelDefaultsPerExactProviderName) {
  struct Case {
    const char* provider;
    const char* model;
  } cases[] = {{"grok", "grok-3"},
               {"openai", "gpt-5"},
               {"gemini", "gemini-2.5-flash"},
               {"openai-codex", "gpt-5.5"},
               {"claude", "claude-sonnet-4-6"},
               {"Claude", "claude-sonnet-4-6"},
               {"", "claude-sonnet-4-6"},
               {" openai-codex", "claude-sonnet-4-6"}};
  for (const auto& c : cases) EXPECT_EQ(model_for_provider(c.provider), c.model) << c.provider;
}

TEST(ProviderConfigTest, ChosenModelReplacesDefaultUntilCleared) {
  set_model_for_provider("claude", "claude-opus-4-1");
  EXPECT_EQ(model_for_provider("claude"), "claude-opus-4-1");
  EXPECT_EQ(model_for_provider("Claude"), "claude-sonnet-4-6");
  set_model_for_provider("claude", "claude-haiku-4-5");
  EXPECT_EQ(model_for_provider("claude"), "claude-haiku-4-5");
  set_model_for_provider("claude", "");
  EXPECT_EQ(model_for_provider("claude"), "claude-sonnet-4-6");
}

TEST(ProviderConfigTest, ReasoningEffortDefaultsToMediumAndIsKeptAsGiven) {
  set_reasoning_effort("");
  EXPECT_EQ(reasoning_effort(), "medium");
  set_reasoning_effort(" HIGH ");
  EXPECT_EQ(reasoning_effort(), " HIGH ");
  set_reasoning_effort("");
  EXPECT_EQ(reasoning_effort(), "medium");
}

TEST(ProviderConfigTest, RemoveWhitespaceDropsEveryUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {" a b\tc\n", "abc"},
      {" \t\r\n", ""},
      {"sk-ant-\xC2\xA0key\xE2\x80\x83x\xE3\x80\x80y",
       "sk-ant-keyxy"},  // NBSP, em space, ideographic
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c",
       "abc"},                                             // NEL, line separator
      {"zero\xE2\x80\x8Bwidth", "zero\xE2\x80\x8Bwidth"},  // U+200B is not white space
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_whitespace(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tabrelle::provider_config
