#pragma once

// Starts tests/support/https_server.py for one test and stops it again.
//
//   ScriptedServer server(ca_dir);               // TLS with the test CA's server.pem
//   server.set_routes(R"({"/a": {"status": 204}})");
//   std::string url = server.url("/a");          // https://<loopback_host>:<port>/a
//   auto requests = server.requests();           // what the server was asked
//
// The server rereads its routes for every request, so set_routes may be called
// between requests. Needs QUORVAN_SOURCE_DIR (defined for every gtest).

#include "host_command.hpp"
#include "test_environment.hpp"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quorvan::test {

// How a client names the server. Wine does not match an IP address against a
// certificate, so the Windows build connects by the name the test certificate
// holds; the server listens on 127.0.0.1 either way.
#ifdef _WIN32
inline constexpr std::string_view loopback_host = "localhost";
#else
inline constexpr std::string_view loopback_host = "127.0.0.1";
#endif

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
        dir_ = make_unique_folder(std::filesystem::temp_directory_path(), "quorvan-server-");
        set_routes("{}");
        std::vector<std::string> args{"/usr/bin/python3",
                                      QUORVAN_SOURCE_DIR "/tests/support/https_server.py",
                                      "--routes",
                                      host_path(dir_ / "routes.json"),
                                      "--log",
                                      host_path(dir_ / "log.jsonl")};
        if (options.plain) {
            args.push_back("--plain");
        } else {
            args.insert(
                args.end(),
                {"--cert",
                 options.cert_pem.empty() ? host_path(ca_dir / "server.pem") : options.cert_pem,
                 "--key",
                 options.key_pem.empty() ? host_path(ca_dir / "server.key") : options.key_pem});
        }
        process_.emplace(args);
        port_ = std::atoi(process_->first_line().c_str());
        if (port_ <= 0)
            throw std::runtime_error("the test server did not report a port");
        scheme_ = options.plain ? "http" : "https";
    }

    ~ScriptedServer() {
        process_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }

    // scheme://host:port + path
    std::string url(std::string_view path, std::string_view host = loopback_host) const {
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
    std::optional<HostProcess> process_;
    int port_ = 0;
    std::string scheme_;
};

// A loopback port on which nothing listens: connecting is refused at once.
inline int closed_port() {
#ifdef _WIN32
    winsock_started();
    SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
    return ntohs(address.sin_port);
}

} // namespace quorvan::test
