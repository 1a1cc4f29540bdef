/*
 * Turns queued events into one JavaScript function that calls the dispatcher and returns the
 * failures, then reads that list back from JSON text.
 */
#include "desktop/logic/event_script.h"

#include "util/json.h"

namespace tabrelle::desktop {

std::string emit_script(const std::vector<PageEvent>& events) {
  std::string script =
      "(function(){var lost=[];var emit=window.__tabrelle_emit;if(typeof emit!=='function')"
      "return lost;var parse=JSON.parse;";
  for (const auto& event : events) {
    // Dumped as JSON, the name becomes a quoted, escaped literal that serves both the emit call
    // and the lost entry.
    const std::string name = dump_compact(Json(event.name));
    script += "try{emit(";
    script += name;
    script += ",parse(";
    // The payload as a string literal: never read as script.
    script += dump_compact(Json(event.payload_json));
    script += "))}catch(e){lost.push([";
    script += name;
    script += ",String(e)])}";
  }
  script += "return lost;})();";
  return script;
}

std::vector<LostEvent> parse_lost_events(std::string_view json) {
  std::vector<LostEvent> out;
  // Parsing without exceptions turns malformed text into a discarded value, which is not an array.
  const Json value = Json::parse(json, nullptr, false);
  if (!value.is_array()) return out;
  for (const auto& entry : value) {
    // Checked before get, which throws on a non-string; a bad entry is skipped and the rest are
    // kept.
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string())
      continue;
    out.push_back({entry[0].get<std::string>(), entry[1].get<std::string>()});
  }
  return out;
}

}  // namespace tabrelle::desktop
