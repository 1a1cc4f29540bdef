/*
 * Pins down the agent's system prompt at two stages: the template with its {RULE_10} placeholder,
 * and the finished text that system_prompt_for returns for a provider. The shape tests split text
 * with lines_of and compare line starts, while the later tests search the finished prompt for
 * exact substrings. The two rule 10 texts link the stages, because a finished prompt must be the
 * template with the placeholder swapped for that provider's rule. The tests share no state, so
 * their order does not matter.
 */
#include "engine/spreadsheet_agent/system_prompt.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tabrelle::agent {
namespace {

// Splits on line feeds only, so a carriage return would stay at the end of its line. std::getline
// yields no extra entry after a final line feed: "a\nb\n" gives two lines, not three, and the line
// counts asserted below rely on that.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SystemPrompt, TemplateLineStructure) {
  std::string tmpl(kSystemPromptTemplate);
  EXPECT_TRUE(tmpl.ends_with(".\n"));
  EXPECT_EQ(tmpl.find('\r'), std::string::npos);
  auto lines = lines_of(tmpl);
  // Fatal on purpose: the loop below reads up to lines[27], 3 leading lines plus 25 prefixes, and
  // a shorter template would be indexed out of bounds.
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_TRUE(lines[0].starts_with("You are a spreadsheet editing agent."));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Rules:");
  const std::vector<std::string> prefixes = {
      "1. ",    "2. ",       "3. ",    "4. ",  "5. ",  "6. ",  "6a. ", "7. ",  "8. ",
      "9. ",    "{RULE_10}", "10a. ",  "11. ", "12. ", "13. ", "14. ", "15. ", "    - ",
      "    - ", "    - ",    "    - ", "16. ", "17. ", "18. ", "19. "};
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    EXPECT_TRUE(lines[i + 3].starts_with(prefixes[i])) << "line " << i + 4 << ": " << lines[i + 3];
  // The prefix check would let text follow the placeholder. Equality makes it stand alone on its
  // line, so a rule of several lines can replace it without running into other words.
  EXPECT_EQ(lines[13], "{RULE_10}");
}

TEST(SystemPrompt, RuleTenShapes) {
  EXPECT_TRUE(kRule10FetchOnly.starts_with("10. "));
  EXPECT_EQ(kRule10FetchOnly.find('\n'), std::string_view::npos);
  auto claude = lines_of(std::string(kRule10SearchAndFetch));
  ASSERT_EQ(claude.size(), 4u);
  EXPECT_TRUE(claude[0].starts_with("10. "));
  EXPECT_TRUE(claude[1].starts_with("    - "));
  EXPECT_TRUE(claude[2].starts_with("    - "));
  // The last line is a continuation: indented like the bullets, but without a dash of its own.
  EXPECT_TRUE(claude[3].starts_with("    ") && !claude[3].starts_with("    - "));
  // The template already has a line feed after the placeholder. A second one here would leave a
  // blank line before rule 10a.
  EXPECT_FALSE(kRule10SearchAndFetch.ends_with("\n"));
}

TEST(SystemPrompt, CompletedPerProvider) {
  struct Case {
    PromptProvider provider;
    std::string_view rule10;
    bool mentions_search;
  };
  for (const auto& c : {Case{PromptProvider::Codex, kRule10FetchOnly, false},
                        Case{PromptProvider::Claude, kRule10SearchAndFetch, true}}) {
    std::string prompt = system_prompt_for(c.provider);
    // 9 is the length of "{RULE_10}". With a template of 1000 bytes and a rule of 100, the prompt
    // must have 1091, so text lost or added elsewhere shows up here.
    EXPECT_EQ(prompt.size(), kSystemPromptTemplate.size() - 9 + c.rule10.size());
    EXPECT_EQ(prompt.find("{RULE_10}"), std::string::npos);
    EXPECT_NE(prompt.find("fetch_web"), std::string::npos);
    EXPECT_EQ(prompt.find("web_search") != std::string::npos, c.mentions_search);
    EXPECT_TRUE(prompt.ends_with("Never set one without the other.\n"));
    auto lines = lines_of(prompt);
    int rule10_lines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The dot and blank keep "10a. " from being counted, so a total of 1 means that the rule was
      // inserted once.
      if (lines[i].starts_with("10. ")) ++rule10_lines;
    }
    EXPECT_EQ(rule10_lines, 1);
    std::size_t after = prompt.find(std::string(c.rule10) + "\n");
    ASSERT_NE(after, std::string::npos);
    // Despite its name, `after` is where the rule starts. Adding the rule's length and 1 for the
    // line feed lands on the next line, whose first five characters must be "10a. ".
    EXPECT_EQ(prompt.substr(after + c.rule10.size() + 1, 5), "10a. ");
    // A second call must give the same bytes, so nothing that varies between calls may enter the
    // prompt.
    EXPECT_EQ(prompt, system_prompt_for(c.provider));
  }
}

TEST(SystemPrompt, FixedPhrasesAndConstants) {
  std::string prompt = system_prompt_for(PromptProvider::Claude);
  // Phrases are matched byte for byte, so rewording one, changing its case or wrapping it across
  // two lines fails the test. Change the list together with the prompt.
  for (const char* phrase : {"Each separate tool call costs a full LLM turn.",
                             "Never use 0-indexed numeric coordinates.",
                             "Formula references must point at the FINAL placement of cells.",
                             "=A8",
                             "unintended circular refs",
                             "Every model MUST land with zero",
                             "#DIV/0!",
                             "#NAME?",
                             "IFERROR(...,0)",
                             "IF(divisor=0,...,calc)",
                             "The grid will evaluate the formula.",
                             "Do not invent values.",
                             "Pure conversational responses don't need a tool call.",
                             "I genuinely cannot impute reasonable intent.",
                             "Prior turns in this session",
                             "Today's date is at the top of every user message.",
                             "*historicals*",
                             "*forecasts*",
                             "*before*",
                             "That's ~6 tool calls total for a complete model",
                             "The user picked them deliberately.",
                             "Preserve existing template conventions.",
                             "Financial model conventions",
                             "#0000FF",
                             "#008000",
                             "#FF0000",
                             "#FFFF00",
                             "=B5*1.05",
                             "=B5*(1+$B$22)",
                             "#,##0;(#,##0);-",
                             "0.0%;(0.0%);-",
                             "0.0x",
                             "Revenue ($mm)",
                             "Verify your own work on long sheets.",
                             "more than ~30 rows",
                             "1.2M",
                             "Write raw numbers, not pre-formatted strings.",
                             "\"7,839\"",
                             "\"21.5%\"",
                             "\"(1,837)\"",
                             "#1F4E79",
                             "#FFFFFF",
                             "Never set one without the other.",
                             "Two tools available:",
                             "Don't invent numbers — search and fetch them.",
                             "[company] 10-K latest"}) {
    EXPECT_NE(prompt.find(phrase), std::string::npos) << phrase;
  }
  EXPECT_NE(system_prompt_for(PromptProvider::Codex).find("Don't invent numbers — fetch them."),
            std::string::npos);
}

}  // namespace
}  // namespace tabrelle::agent
