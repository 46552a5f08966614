// Restarting and ending the process.
#include "platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace quorvan::platform {

std::string restart_process(const std::vector<std::string>& launch_args) {
    std::vector<std::string> args = launch_args;
    if (args.empty())
        args.emplace_back("quorvan");
    // These pointers lead into the strings of args, so args must not change or go away before
    // execv.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    // execv returns only on failure, so errno still holds its reason.
    return std::strerror(errno);
}

unsigned long current_process_id() {
    return static_cast<unsigned long>(::getpid());
}

bool named_mutex_exists(std::string_view) {
    return false;
}

void end_process(int status) {
    // _Exit runs no exit handlers and may leave stdio buffers unwritten, so they are flushed
    // first.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace quorvan::platform
