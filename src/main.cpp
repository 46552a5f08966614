#include "app/run_application.hpp"
#include "platform/launch_args.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    quorvan::platform::capture_launch_args(argc, argv);
    // Both are defined in the files generated for this copy of the program.
    quorvan::run_application(quorvan::compiled_build_settings(),
                             quorvan::embedded_builtin_assets());
    // Worker threads of the task runner may still be answering the page or
    // finishing a stopped update; static destructors must not run under them.
    quorvan::platform::end_process(0);
}
