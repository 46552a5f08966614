#pragma once

#include <string>
#include <vector>

namespace quorvan::platform {

// Keeps the process's arguments for a later restart. The program itself reads
// none of them.
void capture_launch_args(int argc, char** argv);

// The captured arguments, the program's own name first; empty if never captured.
const std::vector<std::string>& launch_args();

// The process's arguments as UTF-8, read the platform's way (each backend
// defines it in its platform_launch_args.cpp).
std::vector<std::string> read_launch_args(int argc, char** argv);

} // namespace quorvan::platform
