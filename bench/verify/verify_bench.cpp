// Times the signature check on a package file, for bench/verify/run.sh.
// Prints three numbers in milliseconds, the best of the given rounds: the
// check of bytes already in memory, reading the file into memory plus the
// check, and (prehashed signatures only, else "-") the chunked check fed from
// the file through one small buffer, as the download feeds it.
#include "updater/signature_verifier.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Read with read(2) into memory nobody has touched yet, like the download
// fills its buffer: no zero-filling pass over 256 MiB first.
struct Package {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::span<const std::uint8_t> span() const { return {bytes.get(), size}; }
};

Package read_package(const char* path) {
    Package package;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return package;
    package.bytes.reset(new std::uint8_t[static_cast<std::size_t>(info.st_size)]);
    while (package.size < static_cast<std::size_t>(info.st_size)) {
        const ssize_t n = ::read(fd, package.bytes.get() + package.size,
                                 static_cast<std::size_t>(info.st_size) - package.size);
        if (n <= 0)
            break;
        package.size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return package;
}

// The prehashed form as the download uses it: chunks fed as they arrive,
// through one reused buffer, then the check.
bool verify_streamed(const char* path, const std::string& signature,
                     const std::string& public_key) {
    auto prepared = quorvan::updater::prepare_signature_check(signature, public_key);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (!prepared || fd < 0)
        return false;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        prepared->update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    ::close(fd);
    return prepared->finish({}).has_value();
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s PACKAGE SIGNATURE_B64_FILE PUBLIC_KEY_B64_FILE ROUNDS STREAMED\n",
                     argv[0]);
        return 2;
    }
    const std::string signature = read_text(argv[2]);
    const std::string public_key = read_text(argv[3]);
    const int rounds = std::atoi(argv[4]);
    const bool streamed = std::string_view(argv[5]) == "1";

    double best_in_memory = 1e300;
    double best_with_read = 1e300;
    double best_streamed = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto package = read_package(argv[1]);
        const auto verified = std::chrono::steady_clock::now();
        const auto result =
            quorvan::updater::verify_package_signature(package.span(), signature, public_key);
        best_in_memory = std::min(best_in_memory, milliseconds_since(verified));
        best_with_read = std::min(best_with_read, milliseconds_since(start));
        if (!result) {
            std::fprintf(stderr, "verification failed: %s\n", result.error().text.c_str());
            return 1;
        }
        if (streamed) {
            const auto stream_start = std::chrono::steady_clock::now();
            if (!verify_streamed(argv[1], signature, public_key)) {
                std::fprintf(stderr, "streamed verification failed\n");
                return 1;
            }
            best_streamed = std::min(best_streamed, milliseconds_since(stream_start));
        }
    }
    if (streamed)
        std::printf("%.1f %.1f %.1f\n", best_in_memory, best_with_read, best_streamed);
    else
        std::printf("%.1f %.1f -\n", best_in_memory, best_with_read);
    return 0;
}
