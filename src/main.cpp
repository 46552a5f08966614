#include "run_application.hpp"
#include "shell/launch_args.hpp"

int main(int argc, char** argv) {
    quorvan::shell::capture_launch_args(argc, argv);
    quorvan::run_application();
    return 0;
}
