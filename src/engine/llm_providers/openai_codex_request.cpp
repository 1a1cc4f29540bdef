/*
 * Builds the parts of a Codex request from Messages-API data. The conversation becomes a flat list
 * of input items, each tool definition a function tool and the stored effort the reasoning member;
 * codex_request_body then joins them with the model and instructions into one JSON text.
 * Conversion is lenient: a missing field turns into null, empty text or a default instead of an
 * error. The only state is the base address, which the endpoint function reads on each call.
 */
#include "engine/llm_providers/openai_codex_request.h"

#include <cctype>

#include "engine/llm_providers/json_members.h"
#include "engine/llm_providers/openai_codex_client.h"
#include "engine/provider_config/provider_config.h"
#include "util/app_constants.h"
#include "util/http_client_service_base.h"

namespace tabrelle::llm {

namespace {

// The static inside the function gives all callers one shared instance, so an address replaced
// through it is seen by codex_responses_url.
http::ServiceBase& chatgpt_base() {
  static http::ServiceBase base("https://chatgpt.com");
  return base;
}

// Text the model wrote earlier goes back as output_text, other text as input_text. The role is
// passed on unchanged.
Json message_item(const std::string& role, std::string text, bool assistant_part) {
  Json part{{"text", std::move(text)}, {"type", assistant_part ? "output_text" : "input_text"}};
  return Json{{"content", Json::array({part})}, {"role", role}, {"type", "message"}};
}

}  // namespace

Json codex_tool_from_definition(const Json& definition) {
  // A definition that is not an object finds no fields, and so becomes a tool with a null name, a
  // null description and the empty schema.
  auto field = [&](const char* key) -> const Json* {
    if (!definition.is_object()) return nullptr;
    auto it = definition.find(key);
    return it == definition.end() ? nullptr : &*it;
  };
  Json parameters;
  // Presence decides, not content: {"input_schema": null, "parameters": {...}} yields null
  // parameters, and the second member is not looked at.
  if (const Json* schema = field("input_schema")) {
    parameters = *schema;  // kept even when null
  } else if (const Json* params = field("parameters")) {
    parameters = *params;
  } else {
    // Without a schema the tool is declared as taking an object with no listed properties.
    parameters = Json{{"properties", Json::object()}, {"type", "object"}};
  }
  const Json* name = field("name");
  const Json* description = field("description");
  return Json{{"description", description ? *description : Json()},
              {"name", name ? *name : Json()},
              {"parameters", std::move(parameters)},
              {"strict", false},
              {"type", "function"}};
}

// Tool calls and results are items of their own here, not parts of a message, so one message can
// yield several items. An assistant message holding a text and a tool_use block becomes a message
// item followed by a function_call item.
Json codex_input_items(const std::vector<ChatMessage>& messages) {
  Json items = Json::array();
  for (const ChatMessage& message : messages) {
    const bool assistant = message.role == "assistant";
    if (message.content.is_string()) {
      items.push_back(message_item(message.role, message.content.get<std::string>(), assistant));
      continue;
    }
    // Content that is neither text nor a list, such as null, adds no item.
    if (!message.content.is_array()) continue;
    for (const Json& block : message.content) {
      std::string type = text_member(block, "type");
      if (type == "text" || type == "input_text" || type == "output_text") {
        items.push_back(message_item(message.role, text_member(block, "text"), assistant));
      } else if (type == "tool_use") {
        // The block is surely an object here, since text_member gives empty text for other values
        // and no branch above matches that.
        auto input = block.find("input");
        // The arguments are JSON text, not a nested object: the input {"a":1} is sent as a string
        // of seven characters.
        items.push_back(
            Json{{"arguments", input == block.end() ? std::string("{}") : dump_compact(*input)},
                 {"call_id", text_member(block, "id")},
                 {"name", text_member(block, "name")},
                 {"type", "function_call"}});
      } else if (type == "tool_result") {
        auto content = block.find("content");
        std::string output;
        // A text result is passed on as it is, because dumping it would add quotes and escapes.
        // Other content is sent as compact JSON, and missing content as empty text.
        if (content != block.end())
          output = content->is_string() ? content->get<std::string>() : dump_compact(*content);
        items.push_back(Json{{"call_id", text_member(block, "tool_use_id")},
                             {"output", std::move(output)},
                             {"type", "function_call_output"}});
      } else {
        // A block of another type is not dropped: its JSON is sent as message text, so the model
        // still sees it.
        items.push_back(message_item(message.role, dump_compact(block), false));
      }
    }
  }
  return items;
}

Json codex_reasoning(std::string_view stored_effort) {
  std::string effort(provider_config::trim_whitespace(stored_effort));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F can have as plain char.
  for (char& c : effort) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An effort of only spaces ends up here as empty and gives null, while an unset effort does not,
  // because reasoning_effort() has already replaced it with "medium".
  if (effort.empty() || effort == "default" || effort == "none") return Json();
  return Json{{"effort", effort}, {"summary", "auto"}};
}

std::string codex_request_body(const std::string& model, const Json& input,
                               const std::string& instructions, const std::string& prompt_cache_key,
                               const Json& reasoning, const Json& tools) {
  // With "store" false the service keeps no answer to refer back to, so the input has to carry the
  // conversation itself. "stream" must stay true, since the client reads a successful answer as an
  // event stream.
  Json body{{"input", input},         {"instructions", instructions},
            {"model", model},         {"prompt_cache_key", prompt_cache_key},
            {"reasoning", reasoning}, {"store", false},
            {"stream", true},         {"tool_choice", "auto"},
            {"tools", tools}};
  return dump_compact(body);
}

std::string codex_user_agent() {
#if defined(__x86_64__)
  constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view arch = "aarch64";
#else
  constexpr std::string_view arch = "unknown";
#endif
  return std::string("wenmoth/") + std::string(context::kVersion) + " (linux; " +
         std::string(arch) + ")";
}

std::string codex_responses_url() {
  return chatgpt_base().get() + "/backend-api/codex/responses";
}

#ifdef TABRELLE_TEST_SEAMS
void set_chatgpt_base_for_tests(std::string base) {
  chatgpt_base().set_for_tests(std::move(base));
}
#endif

}  // namespace tabrelle::llm
