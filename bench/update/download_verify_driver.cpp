// The updater's own download-and-verify path, alone, for timing against curl
// and minisign: download_verify_driver URL SIGNATURE_FILE PUBLIC_KEY_FILE
#include "updater/package_download.hpp"
#include "updater/signature_verifier.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <string>

namespace {

// Encodes the whole file, line breaks included, because the updater takes its key as base64 of the
// minisign file, not as the file's text.
std::string base64_of_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The length counts the terminating zero: 3 bytes need 4 characters plus the zero, so 5, and
    // the resize below leaves 4.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorvan::updater;
    if (argc != 4 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: %s URL SIGNATURE_FILE PUBLIC_KEY_FILE\n", argv[0]);
        return 2;
    }
    AvailableUpdate update;
    update.download_url = argv[1];
    update.signature = base64_of_file(argv[2]);
    update.public_key = base64_of_file(argv[3]);

    // Done before the download, so a signature or key that is refused here ends the run with
    // status 1 before anything is fetched.
    auto prepared = prepare_signature_check(update.signature, update.public_key);
    if (!prepared) {
        std::fprintf(stderr, "%s\n", prepared.error().text.c_str());
        return 1;
    }
    // The second callback feeds the check with the bytes it is handed; the other two do nothing.
    auto package = download_package(
        update, [](std::span<const std::uint8_t>, auto) {},
        [&](std::span<const std::uint8_t> bytes) { prepared->update(bytes); }, [] {});
    if (!package) {
        std::fprintf(stderr, "%s\n", package.error().text.c_str());
        return 1;
    }
    // The verdict comes only here, after the download has returned, and the success line is
    // printed only past it.
    if (auto verified = prepared->finish(*package); !verified) {
        std::fprintf(stderr, "%s\n", verified.error().text.c_str());
        return 1;
    }
    std::printf("verified %zu bytes\n", package->size());
    return 0;
}
