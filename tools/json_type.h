// The JSON type the tool reads and writes: objects keep their members in the order written.
#pragma once

#include <nlohmann/json.hpp>

namespace qern::tool {

using Json = nlohmann::ordered_json;

}  // namespace qern::tool
