#pragma once

// Runs the Linux tools a test needs (minisign, zip, node, the test servers)
// from a test program of either build:
//
//   auto made = run_host_command({"minisign", "-G", "-W", ...});   // to its end
//   HostProcess server({"/usr/bin/python3", "server.py"});         // in the background
//   server.first_line();                                           // e.g. its port
//
// A Linux test program starts them itself. A Windows test program under Wine
// cannot start a Linux program, so it asks tests/support/host_services.py,
// which tests/support/with_host_services.sh runs beside it (see there).
// Paths handed to these tools go through host_path().

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows/utf16.hpp"

#include <nlohmann/json.hpp>
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quorvan::test {

struct HostCommandResult {
    int status = -1; // the exit status; -1 when the command could not run
    std::string out;
    std::string err; // its standard error, or why it could not run
};

struct HostCommandOptions {
    std::string cwd;        // a host path; empty: the test's own
    std::string input = {}; // standard input
};

#ifdef _WIN32

// Whether Windows sockets are ready in this program; started on first use.
inline bool winsock_started() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

namespace host_services {

// One request, one answer (see host_services.py); throws when the service
// cannot be reached or reports an error.
inline nlohmann::json ask(nlohmann::json request) {
    const char* where = std::getenv("QUORVAN_HOST_SERVICES");
    if (!where)
        throw std::runtime_error("QUORVAN_HOST_SERVICES is not set: run the test through "
                                 "tests/support/with_host_services.sh");
    std::string port, token;
    {
        const std::string text = where;
        const auto space = text.find(' ');
        port = text.substr(0, space);
        token = space == std::string::npos ? "" : text.substr(space + 1);
    }
    if (!winsock_started())
        throw std::runtime_error("WSAStartup failed");

    request["token"] = token;
    const std::string line = request.dump() + "\n";
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET ||
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        throw std::runtime_error("cannot reach the host service on port " + port);
    }
    bool sent = true;
    for (std::size_t at = 0; sent && at < line.size();) {
        const int n = ::send(s, line.data() + at, static_cast<int>(line.size() - at), 0);
        sent = n > 0;
        at += sent ? static_cast<std::size_t>(n) : 0;
    }
    std::string answer;
    char buffer[65536];
    for (int n; sent && (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::closesocket(s);
    if (!sent || answer.empty())
        throw std::runtime_error("the host service gave no answer");
    auto reply = nlohmann::json::parse(answer);
    if (reply.contains("error"))
        throw std::runtime_error("host service: " + reply["error"].get<std::string>());
    return reply;
}

} // namespace host_services

// The path as the host's tools name the same file: "Z:\work\a" is "/work/a".
// A path that starts with "/" is one of the host's already (the build's
// folders are compiled in as such).
inline std::string host_path(const std::filesystem::path& path) {
    std::string text = platform::windows::to_utf8(path.native()).value_or("");
    if (text.starts_with('/')) {
        for (char& c : text)
            c = c == '\\' ? '/' : c;
        return text;
    }
    using ToUnix = char*(CDECL*)(LPCWSTR);
    static const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix)
        throw std::runtime_error("not under Wine: no host paths");
    char* unix_path = to_unix(std::filesystem::absolute(path).c_str());
    if (!unix_path)
        throw std::runtime_error("no host path for " + text);
    std::string out = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    return out;
}

inline HostCommandResult run_host_command(const std::vector<std::string>& argv,
                                          const HostCommandOptions& options = {}) {
    try {
        const auto reply =
            host_services::ask({{"run", argv}, {"cwd", options.cwd}, {"stdin", options.input}});
        return {reply["status"].get<int>(), reply["stdout"], reply["stderr"]};
    } catch (const std::exception& error) {
        return {-1, "", error.what()};
    }
}

class HostProcess {
  public:
    explicit HostProcess(const std::vector<std::string>& argv) {
        const auto reply = host_services::ask({{"start", argv}});
        id_ = reply["id"].get<int>();
        first_line_ = reply["line"];
    }
    ~HostProcess() {
        try {
            host_services::ask({{"stop", id_}});
        } catch (const std::exception&) {
            // The service ends it with the test program at the latest.
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    const std::string& first_line() const { return first_line_; }

  private:
    int id_ = 0;
    std::string first_line_;
};

#else

inline std::string host_path(const std::filesystem::path& path) {
    return path.string();
}

namespace host_services {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

// Starts argv with the given ends as its standard input and output (-1: the
// test's own); the child's ends are closed here once it has them.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, Pipe* input,
                   Pipe* output, Pipe* errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, input->read, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, output->write, 1);
    if (errors)
        posix_spawn_file_actions_adddup2(&actions, errors->write, 2);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input)
        input->close_read();
    if (output)
        output->close_write();
    if (errors)
        errors->close_write();
    return rc == 0 ? pid : -1;
}

} // namespace host_services

inline HostCommandResult run_host_command(const std::vector<std::string>& argv,
                                          const HostCommandOptions& options = {}) {
    using host_services::Pipe;
    Pipe input, output, errors;
    const pid_t pid = host_services::spawn(argv, options.cwd, &input, &output, &errors);
    if (pid < 0)
        return {-1, "", "cannot start " + argv.at(0)};
    HostCommandResult result;
    std::size_t written = 0;
    if (options.input.empty())
        input.close_write();
    else
        ::fcntl(input.write, F_SETFL, O_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN); // a command that ignores its input must not end the test
    while (output.read >= 0 || errors.read >= 0) {
        pollfd watched[3] = {
            {output.read, POLLIN, 0}, {errors.read, POLLIN, 0}, {input.write, POLLOUT, 0}};
        if (::poll(watched, 3, -1) < 0)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (!watched[i].revents)
                continue;
            Pipe& from = i == 0 ? output : errors;
            const ssize_t n = ::read(from.read, buffer, sizeof buffer);
            if (n <= 0)
                from.close_read();
            else
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        }
        if (watched[2].revents) {
            const ssize_t n = ::write(input.write, options.input.data() + written,
                                      options.input.size() - written);
            written += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n <= 0 || written == options.input.size())
                input.close_write();
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

class HostProcess {
  public:
    explicit HostProcess(const std::vector<std::string>& argv) {
        host_services::Pipe output;
        pid_ = host_services::spawn(argv, "", nullptr, &output, nullptr);
        if (pid_ < 0)
            throw std::runtime_error("cannot start " + argv.at(0));
        char c;
        while (::read(output.read, &c, 1) == 1 && c != '\n')
            first_line_ += c;
    }
    ~HostProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    const std::string& first_line() const { return first_line_; }

  private:
    pid_t pid_ = -1;
    std::string first_line_;
};

#endif

} // namespace quorvan::test
