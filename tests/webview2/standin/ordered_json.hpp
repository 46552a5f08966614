#pragma once

#include <nlohmann/json.hpp>

namespace standin {

// A log record: the system's nlohmann::json, keeping its fields in the order
// they were written, so a log reads naturally.
using Json = nlohmann::ordered_json;

} // namespace standin
