#include "run_application.hpp"
#include "shell/launch_args.hpp"
#include "shell/platform.hpp"

int main(int argc, char** argv) {
    quorvan::shell::capture_launch_args(argc, argv);
    quorvan::run_application();
    // Worker threads of the task runner may still be answering the page or
    // finishing a stopped update; static destructors must not run under them.
    quorvan::platform::end_process(0);
}
