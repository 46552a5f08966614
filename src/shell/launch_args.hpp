#pragma once

#include <string>
#include <vector>

namespace quorvan::shell {

// Keeps the process's arguments for a later restart. The program itself reads
// none of them.
void capture_launch_args(int argc, char** argv);

// The captured arguments, the program's own name first; empty if never captured.
const std::vector<std::string>& launch_args();

} // namespace quorvan::shell
