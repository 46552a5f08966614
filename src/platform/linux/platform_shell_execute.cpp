// Starting the installer: Linux has no shell verb to ask, so the program is
// executed directly, with its parameters split as Windows would split them.
#include "platform/platform.hpp"
#include "text/windows_command_line.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvan::platform {

std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                               std::string_view parameters,
                                               const std::function<void()>& before_it_runs) {
    // The installer was written as plain data; Windows needs no execute bit.
    std::error_code ignored;
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ignored);

    std::vector<std::string> arguments = split_windows_arguments(parameters);
    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program_text.data());
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Detached like a program the Windows shell started: its own session, no
    // inherited standard streams, default signal handling.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // A bare name ("msiexec.exe") is looked up on the search path, as the
    // shell would.
    // glibc's spawn reports a failed exec (missing file, no permission, not
    // a program) as its result, so a result of 0 means the program runs.
    pid_t child = 0;
    const int failed =
        program_text.find('/') == std::string::npos
            ? posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ)
            : posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return std::unexpected(std::generic_category().message(failed) + " (os error " +
                               std::to_string(failed) + ")");
    if (before_it_runs)
        before_it_runs();
    return {};
}

} // namespace quorvan::platform
