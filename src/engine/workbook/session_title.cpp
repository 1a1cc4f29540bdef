/*
 * Asks Claude for a short session title and cleans the reply into one line of text. The command
 * body at the end reads the page's arguments and calls workbook::generate_session_title, which
 * resolves a credential, builds the request text and sends a single request. The parsed answer
 * then passes through collect_answer_text and clean_session_title. A failure at any of these steps
 * ends the chain and comes back as error text. The functions share constants but keep no state
 * between calls.
 */
#include "engine/workbook/session_title.h"

#include <fmt/format.h>

#include "engine/llm_providers/claude_request.h"
#include "engine/llm_providers/stream_contract.h"
#include "engine/provider_config/credential_resolution.h"
#include "engine/provider_config/provider_config.h"
#include "main/command_bodies.h"
#include "util/bounded_json.h"
#include "util/http_client.h"
#include "util/http_client_text.h"
#include "util/log.h"

namespace tabrelle::workbook {

namespace {

constexpr std::string_view kLogTarget = "tabrelle::engine::spreadsheet_agent::commands";
constexpr std::string_view kTitleModel = "claude-haiku-4-5";
constexpr std::uint64_t kTitleMaxTokens = 32;
constexpr std::size_t kMaxTitleChars = 60;

constexpr std::string_view kInstruction =
    "Suggest a 3-5 word session title for the work below. Output ONLY the title \u2014 no quotes, "
    "no punctuation, no leading 'Title:'. Title-case the first letter of each significant word.";

bool is_title_punctuation(char c) {
  return c == '"' || c == '\'' || c == '.' || c == ':' || c == '`';
}

// In UTF-8 the bytes after a character's first have the form 10xxxxxx. For "é" (C3 A9), C3 masks
// to C0 and is counted, while A9 masks to 80 and is skipped.
bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string session_title_request_text(std::string_view prompt,
                                       const std::optional<std::string>& justification) {
  std::string text = fmt::format("{}\n\nUser request:\n{}", kInstruction,
                                 provider_config::trim_whitespace(prompt));
  // A justification of nothing but whitespace is treated like an absent one, so the heading never
  // stands without text under it.
  if (justification) {
    std::string_view built = provider_config::trim_whitespace(*justification);
    if (!built.empty()) text += fmt::format("\n\nWhat was built:\n{}", built);
  }
  return text;
}

// Works on single bytes and returns a view into the caller's buffer, so that buffer must outlive
// the result. Inner punctuation stays: "Sales: Q3." in quotes becomes Sales: Q3.
std::string_view trim_title_punctuation(std::string_view text) {
  while (!text.empty() && is_title_punctuation(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_title_punctuation(text.back())) text.remove_suffix(1);
  return text;
}

// Blocks or answers of an unexpected shape are skipped, not reported. The result is then empty,
// which clean_session_title turns into the error.
std::string collect_answer_text(const Json& answer) {
  std::string text;
  if (!answer.is_object()) return text;
  auto content = answer.find("content");
  if (content == answer.end() || !content->is_array()) return text;
  for (const Json& block : *content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    auto piece = block.find("text");
    if (type == block.end() || !type->is_string() || *type != "text") continue;
    if (piece == block.end() || !piece->is_string()) continue;
    text += piece->get_ref<const std::string&>();
  }
  return text;
}

std::expected<std::string, std::string> clean_session_title(std::string_view answer_text) {
  // Whitespace goes first, because a newline after a closing quote would stop the punctuation
  // trimming before it reached the quote.
  std::string_view trimmed = trim_title_punctuation(provider_config::trim_whitespace(answer_text));
  std::string title;
  // Joining the words with one space turns line breaks and runs of spaces inside the reply into
  // single spaces.
  for (std::string_view word : provider_config::split_whitespace(trimmed)) {
    if (!title.empty()) title.push_back(' ');
    title.append(word);
  }
  // Count Unicode scalar values, not bytes.
  std::size_t chars = 0, cut = title.size();
  // The cut falls on the first byte of the 61st character, so a multi-byte character is never
  // split. A title of exactly 60 characters leaves cut at the end and is returned whole.
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (is_continuation(title[i])) continue;
    if (chars == kMaxTitleChars) {
      cut = i;
      break;
    }
    ++chars;
  }
  if (cut < title.size()) {
    // The cut can fall right after a space. If character 60 is a space, 59 characters remain and
    // the ellipsis follows the last word directly.
    std::string shortened(provider_config::trim_whitespace(std::string_view(title).substr(0, cut)));
    return shortened + "\u2026";
  }
  // Also reached when the reply held only quotes, stops or whitespace.
  if (title.empty()) return std::unexpected("title generation returned empty");
  return title;
}

std::expected<std::string, std::string> generate_session_title(
    AppHandle& app, std::string_view prompt, const std::optional<std::string>& justification) {
  auto credential = provider_config::resolve_provider_credential(app);
  if (!credential) return std::unexpected(credential.error());
  const std::string request_text = session_title_request_text(prompt, justification);
  // Refused before a client is created, so nothing is sent for this provider.
  if (credential->provider == llm::LlmProvider::Codex)
    return std::unexpected("title generation not supported on Codex provider");

  const bool subscription = llm::is_subscription_token(credential->credential);
  std::vector<llm::ChatMessage> messages{
      {"user", Json::array({Json{{"text", request_text}, {"type", "text"}}})}};
  const std::string body =
      llm::claude_brief_request_body(std::string(kTitleModel), kTitleMaxTokens, messages,
                                     llm::claude_system_blocks("", subscription));

  // The limit covers the whole exchange, so a stalled server cannot hold the task longer than 20
  // seconds.
  auto client = http::HttpClient::create({.total_timeout = std::chrono::seconds(20)});
  if (!client)
    return std::unexpected(fmt::format("Failed to create HTTP client: {}", client.error()));
  http::HttpRequest request{
      "POST",
      llm::claude_messages_url(),
      {{"Content-Type", "application/json"}, {"anthropic-version", "2023-06-01"}},
      body};
  llm::apply_claude_auth(request, credential->credential);

  auto response = client->send(request);
  if (!response)
    return std::unexpected(
        fmt::format("Failed to send brief Claude request: {}", response.error()));
  // The body is read before the status is checked so that an HTTP error can quote the server's
  // explanation. If that read fails, the status is still reported, with empty text.
  auto raw = response->read_all();
  if (!response->is_success()) {
    std::string text = raw ? http::decode_utf8_lossy(*raw) : std::string();
    return std::unexpected(fmt::format("Claude brief HTTP {}: {}", response->status_line(), text));
  }
  if (!raw) return std::unexpected(fmt::format("Claude brief: bad JSON: {}", raw.error()));
  auto answer = parse_json_within_depth(http::decode_utf8_lossy(*raw), llm::kMaxModelJsonDepth);
  if (!answer)
    return std::unexpected(fmt::format("Claude brief: bad JSON: {}", answer.error().message));

  auto title = clean_session_title(collect_answer_text(*answer));
  if (!title) return title;
  log::info(kLogTarget, "generate_session_title: \"{}\"", *title);
  return title;
}

}  // namespace tabrelle::workbook

namespace tabrelle::commands {

// The workbook:: qualifier is needed: inside this namespace the bare name finds this function
// instead. Both keys must match the command table's entry, or the lookup throws.
CommandResult generate_session_title(AppHandle& app, const CommandArgs& args) {
  auto title = workbook::generate_session_title(app, args.text("prompt"),
                                                args.optional_text("justification"));
  if (!title) return std::unexpected(title.error());
  return ok_json(Json(*title));
}

}  // namespace tabrelle::commands
