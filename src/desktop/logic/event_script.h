#pragma once
// Builds the script that hands queued events to the page's dispatcher
// window.__tabrelle_emit(name, payload), in order.
#include <string>
#include <vector>

namespace tabrelle::desktop {

struct PageEvent {
  std::string name;
  std::string payload_json;  // one valid JSON value
};

// One script for a run of events; a handler that throws does not stop the
// events after it. Without a dispatcher on the page the events are dropped.
std::string emit_script(const std::vector<PageEvent>& events);

}  // namespace tabrelle::desktop
