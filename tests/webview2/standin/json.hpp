#pragma once

#include <nlohmann/json.hpp>

namespace standin {

// Records keep their fields in the order written, so a log reads naturally.
using Json = nlohmann::ordered_json;

} // namespace standin
