/*
 * Holds one process-wide argument list, built on first use and handed out by reference without a
 * lock, so capture must precede concurrent reads.
 */
#include "platform/launch_args.hpp"

namespace quorvan::platform {
namespace {

std::vector<std::string>& stored() {
    static std::vector<std::string> args;
    return args;
}

} // namespace

void capture_launch_args(int argc, char** argv) {
    stored() = read_launch_args(argc, argv);
}

const std::vector<std::string>& launch_args() {
    return stored();
}

} // namespace quorvan::platform
