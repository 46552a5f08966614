#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvan::net {

// HTTP header fields as (name, value) pairs, in the order sent or received.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

} // namespace quorvan::net
