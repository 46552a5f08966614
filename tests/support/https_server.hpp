#pragma once

// Starts tests/support/https_server.py for one test and stops it again.
//
//   ScriptedServer server(ca_dir);               // TLS with the test CA's server.pem
//   server.set_routes(R"({"/a": {"status": 204}})");
//   std::string url = server.url("/a");          // https://127.0.0.1:<port>/a
//   auto requests = server.requests();           // what the server was asked
//
// The server rereads its routes for every request, so set_routes may be called
// between requests. Needs QUORVAN_SOURCE_DIR (defined for every gtest).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvan::test {

struct ServerOptions {
    bool plain = false;   // plain HTTP instead of TLS
    std::string cert_pem; // default: <ca_dir>/server.pem
    std::string key_pem;  // default: <ca_dir>/server.key
};

struct LoggedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header with this name (case-insensitive), or "" if none.
    std::string header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < key.size(); ++i)
                same = same && (key[i] | 0x20) == (name[i] | 0x20);
            if (same)
                return value;
        }
        return "";
    }
};

class ScriptedServer {
  public:
    explicit ScriptedServer(const std::filesystem::path& ca_dir, ServerOptions options = {}) {
        char pattern[] = "/tmp/quorvan-server-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        set_routes("{}");
        std::vector<std::string> args{"/usr/bin/python3",
                                      QUORVAN_SOURCE_DIR "/tests/support/https_server.py",
                                      "--routes",
                                      (dir_ / "routes.json").string(),
                                      "--log",
                                      (dir_ / "log.jsonl").string()};
        if (options.plain) {
            args.push_back("--plain");
        } else {
            args.insert(
                args.end(),
                {"--cert",
                 options.cert_pem.empty() ? (ca_dir / "server.pem").string() : options.cert_pem,
                 "--key",
                 options.key_pem.empty() ? (ca_dir / "server.key").string() : options.key_pem});
        }
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start the test server");
        }
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0)
            throw std::runtime_error("the test server did not report a port");
        scheme_ = options.plain ? "http" : "https";
    }

    ~ScriptedServer() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }

    // scheme://127.0.0.1:port + path
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
        return scheme_ + "://" + std::string(host) + ":" + std::to_string(port_) +
               std::string(path);
    }

    void set_routes(std::string_view routes_json) {
        auto tmp = dir_ / "routes.json.tmp";
        std::ofstream(tmp) << routes_json;
        std::filesystem::rename(tmp, dir_ / "routes.json");
    }

    std::vector<LoggedRequest> requests() const {
        std::vector<LoggedRequest> out;
        std::ifstream in(dir_ / "log.jsonl");
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            LoggedRequest r{j["method"], j["target"], {}};
            for (const auto& h : j["headers"])
                r.headers.emplace_back(h[0], h[1]);
            out.push_back(std::move(r));
        }
        return out;
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : requests())
            out.push_back(r.target);
        return out;
    }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string scheme_;
};

// A loopback port on which nothing listens: connecting is refused at once.
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace quorvan::test
