/*
 * Obtains a password as a string, from the environment first and otherwise from one line on
 * descriptor 0. A pipe or file is read directly, while a terminal gets a prompt and has its echo
 * suppressed by a scoped guard during the same read. Failures come back as error text instead of a
 * password.
 */
#include "password_input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace quorvan::release {
namespace {

// Longer than any password typed or kept in a secret store.
constexpr std::size_t password_limit = 4096;

// Turns the terminal's echo off for as long as it lives.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0)
            return;
        // The untouched settings stay in saved_ for the destructor, and only this copy is altered.
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With echo off, ECHONL still shows the newline, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards input typed before the switch. If the call fails, active_ stays
        // false and the destructor restores nothing.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// Reads byte by byte so nothing after the line is taken from the input.
std::expected<std::string, std::string> read_line(int fd) {
    std::string line;
    bool got_any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected("cannot read the password from standard input");
        // End of input closes the line just as a newline does. Neither sets got_any, so a bare
        // newline is reported as no password.
        if (n == 0 || c == '\n')
            break;
        got_any = true;
        // Tested before appending: 4096 bytes are accepted and the 4097th fails.
        if (line.size() == password_limit)
            return std::unexpected("the password on standard input is longer than " +
                                   std::to_string(password_limit) + " bytes");
        line += c;
    }
    if (!got_any)
        return std::unexpected("no password given: set " + std::string(password_variable) +
                               " or write it as one line on standard input");
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

} // namespace

std::expected<std::string, std::string> read_password(std::string_view key_name) {
    if (const char* given = std::getenv(std::string(password_variable).c_str()))
        return std::string(given);
    if (!::isatty(STDIN_FILENO))
        return read_line(STDIN_FILENO);
    std::fprintf(stderr, "Password for %.*s: ", static_cast<int>(key_name.size()), key_name.data());
    std::fflush(stderr);
    EchoOff quiet(STDIN_FILENO);
    return read_line(STDIN_FILENO);
}

} // namespace quorvan::release
