#include "desktop/logic/event_script.h"

#include "util/json.h"

namespace tabrelle::desktop {

std::string emit_script(const std::vector<PageEvent>& events) {
  std::string script =
      "(function(){var emit=window.__tabrelle_emit;if(typeof emit!=='function')return;";
  for (const auto& event : events) {
    script += "try{emit(";
    script += dump_compact(Json(event.name));
    script += ',';
    script += event.payload_json;
    script += ")}catch(e){console.error(e)}";
  }
  script += "})();";
  return script;
}

}  // namespace tabrelle::desktop
