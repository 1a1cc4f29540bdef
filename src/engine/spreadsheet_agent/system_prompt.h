#pragma once
// The agent's system prompt: one template whose rule 10 depends on whether the
// provider also offers its own web search.
#include <string>
#include <string_view>

namespace tabrelle::agent {

enum class PromptProvider { Claude, Codex };

extern const std::string_view kSystemPromptTemplate;
extern const std::string_view kRule10FetchOnly;
extern const std::string_view kRule10SearchAndFetch;

// The template with its "{RULE_10}" line filled for the provider.
std::string system_prompt_for(PromptProvider provider);

}  // namespace tabrelle::agent
