#include "run_application.hpp"
#include "shell/launch_args.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    quorvan::shell::capture_launch_args(argc, argv);
    quorvan::run_application();
    // Worker threads of the task runner may still be answering the page or
    // finishing a stopped update; static destructors must not run under them.
    std::fflush(nullptr);
    std::_Exit(0);
}
