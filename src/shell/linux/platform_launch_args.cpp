// The process's arguments on Linux: main's argv as it came.
#include "shell/launch_args.hpp"

namespace quorvan::shell {

std::vector<std::string> read_launch_args(int argc, char** argv) {
    return {argv, argv + argc};
}

} // namespace quorvan::shell
