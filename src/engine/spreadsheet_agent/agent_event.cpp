/*
 * Turns an agent event into a log line and a JSON payload, then sends the payload to the page.
 * Both forms are chosen by visiting the event's variant, so the kind name, the fields and the log
 * text follow from the alternative it holds. The payload is assembled as text by hand, which fixes
 * the order of its fields, while strings and tool inputs go through the JSON dumper for quoting
 * and escaping. Logging comes before sending, so an event the page does not receive has still been
 * handed to the log.
 */
#include "engine/spreadsheet_agent/agent_event.h"

#include <fmt/format.h>

#include "engine/web_fetcher/unicode_text.h"
#include "util/log.h"

namespace tabrelle::agent {
namespace {

// Dumping a JSON string value yields the surrounding quotes and the escapes together, so callers
// add neither.
void append_json_string(std::string& out, std::string_view text) {
  out += dump_compact(Json(std::string(text)));
}

// Writes a leading comma, so the object must already hold a field. The key is copied without
// escaping and has to be a plain literal.
void append_field(std::string& out, std::string_view key, std::string_view text) {
  out += ",\"";
  out += key;
  out += "\":";
  append_json_string(out, text);
}

void append_field(std::string& out, std::string_view key, std::uint32_t number) {
  out += ",\"";
  out += key;
  out += "\":";
  out += fmt::format_int(number).str();
}

// The visitor has one overload per alternative and no catch-all, so adding an event kind without
// naming it here does not compile.
std::string_view kind_name(const AgentEvent& event) {
  struct Names {
    std::string_view operator()(const StartedEvent&) const { return "started"; }
    std::string_view operator()(const TextDeltaEvent&) const { return "text_delta"; }
    std::string_view operator()(const ToolCallEvent&) const { return "tool_call"; }
    std::string_view operator()(const ToolRefusedEvent&) const { return "tool_refused"; }
    std::string_view operator()(const DoneEvent&) const { return "done"; }
    std::string_view operator()(const ErrorEvent&) const { return "error"; }
  };
  return std::visit(Names{}, event.body);
}

// Rejects characters that would be invisible or disturb a log line: the control ranges, soft
// hyphen, zero-width characters, line and paragraph separators, bidirectional controls, the byte
// order mark and the interlinear annotation marks.
bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || cp == 0x2028 || cp == 0x2029) return false;
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF)
    return false;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  return true;
}

void log_event(const AgentEvent& e) {
  struct Logger {
    const AgentEvent& e;
    void operator()(const StartedEvent&) const {
      log::info(kAgentLogTarget, "agent_event: started tab={} batch={}", e.tab_id, e.batch_id);
    }
    void operator()(const TextDeltaEvent& d) const {
      // The arguments are built before the log call can discard them, so this check spares quoting
      // each streamed piece when the level is off.
      if (!log::enabled(log::Level::Info)) return;
      log::info(kAgentLogTarget, "agent_event: text_delta batch={} delta={}", e.batch_id,
                quoted_for_log(d.delta));
    }
    void operator()(const ToolCallEvent& t) const {
      if (!log::enabled(log::Level::Info)) return;
      log::info(kAgentLogTarget, "agent_event: tool_call batch={} name={} input={}", e.batch_id,
                t.name, dump_compact(t.input));
    }
    void operator()(const ToolRefusedEvent& r) const {
      log::warn(kAgentLogTarget, "agent_event: tool_refused batch={} id={} name={} reason={}",
                e.batch_id, r.tool_use_id, r.name, r.reason);
    }
    void operator()(const DoneEvent& d) const {
      log::info(kAgentLogTarget,
                "agent_event: done batch={} reason={} in={} out={} cache_read={} "
                "cache_creation={}",
                e.batch_id, d.stop_reason, d.totals.input_tokens, d.totals.output_tokens,
                d.totals.cache_read_tokens, d.totals.cache_creation_tokens);
    }
    void operator()(const ErrorEvent& m) const {
      log::error(kAgentLogTarget, "agent_event: error batch={} msg={}", e.batch_id, m.message);
    }
  };
  std::visit(Logger{e}, e.body);
}

}  // namespace

std::string quoted_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Advances `i` past the character it decodes, which is why the loop header has no increment.
    char32_t cp = text::next_code_point(text, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_printable(cp)) {
          text::append_utf8(out, cp);
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        }
    }
  }
  out += '"';
  return out;
}

// A text delta "Hi" for tab t1 and batch b1 gives
// {"kind":"text_delta","tab_id":"t1","batch_id":"b1","delta":"Hi"}. A started event adds nothing
// after batch_id.
std::string agent_event_payload(const AgentEvent& event) {
  std::string out = "{\"kind\":";
  append_json_string(out, kind_name(event));
  append_field(out, "tab_id", event.tab_id);
  append_field(out, "batch_id", event.batch_id);
  struct Fields {
    std::string& out;
    void operator()(const StartedEvent&) const {}
    void operator()(const TextDeltaEvent& d) const { append_field(out, "delta", d.delta); }
    void operator()(const ToolCallEvent& t) const {
      append_field(out, "tool_use_id", t.tool_use_id);
      append_field(out, "name", t.name);
      // The input is already JSON, so it is embedded as a value; append_field would turn it into a
      // quoted string.
      out += ",\"input\":";
      out += dump_compact(t.input);
    }
    void operator()(const ToolRefusedEvent& r) const {
      append_field(out, "tool_use_id", r.tool_use_id);
      append_field(out, "name", r.name);
      append_field(out, "reason", r.reason);
    }
    void operator()(const DoneEvent& d) const {
      append_field(out, "stop_reason", d.stop_reason);
      append_field(out, "input_tokens", d.totals.input_tokens);
      append_field(out, "output_tokens", d.totals.output_tokens);
      append_field(out, "cache_read_tokens", d.totals.cache_read_tokens);
      append_field(out, "cache_creation_tokens", d.totals.cache_creation_tokens);
    }
    void operator()(const ErrorEvent& m) const { append_field(out, "message", m.message); }
  };
  std::visit(Fields{out}, event.body);
  out += '}';
  return out;
}

void emit_agent_event(AppHandle& app, AgentEvent event) {
  log_event(event);
  auto sent = app.emit(kAgentEventName, agent_event_payload(event));
  if (!sent) log::error(kAgentLogTarget, "Failed to emit spreadsheet event: {}", sent.error());
}

}  // namespace tabrelle::agent
