// The process's arguments on Linux: main's argv as it came.
#include "platform/launch_args.hpp"

namespace quorvan::platform {

std::vector<std::string> read_launch_args(int argc, char** argv) {
    return {argv, argv + argc};
}

} // namespace quorvan::platform
