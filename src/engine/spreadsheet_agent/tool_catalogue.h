#pragma once
// The fixed list of tool definitions offered to the model on every call.
#include <vector>

#include "util/json.h"

namespace tabrelle::agent {

// The 24 definitions ({name, description, input_schema}) in catalogue order.
std::vector<Json> tool_definitions();

}  // namespace tabrelle::agent
