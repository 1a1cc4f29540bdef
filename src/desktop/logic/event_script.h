#pragma once
// Builds the script that hands queued events to the page's dispatcher
// window.__tabrelle_emit(name, payload), in order.
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::desktop {

struct PageEvent {
  std::string name;
  std::string payload_json;  // one valid JSON value
};

// One script for a run of events. Each payload travels as a JSON string that
// the page parses with JSON.parse, inside a guard of its own: a "__proto__"
// key stays an ordinary member, and a payload that cannot be parsed (too deep
// for the page) or a dispatcher that throws loses only that event. Without a
// dispatcher on the page the events are dropped.
//
// The script's value is the list of lost events, [[name, error text], ...],
// for the native side to log.
std::string emit_script(const std::vector<PageEvent>& events);

struct LostEvent {
  std::string name;
  std::string error;
};
// Reads the script's value (as JSON text); anything else gives no entries.
std::vector<LostEvent> parse_lost_events(std::string_view json);

}  // namespace tabrelle::desktop
