// libFuzzer target for the update service's answer: reading the JSON,
// decoding the manifest and choosing this platform's entry.
#include "updater/update_manifest.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quorvan;
using namespace quorvan::updater;
using quorvan::url::parse_url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto document = parse_manifest_document(body);
    if (!document)
        return 0;
    auto manifest = decode_update_manifest(*document);
    if (!manifest)
        return 0;

    // A decoded version prints as text that parses back to the same version.
    auto again = parse_version(to_string(manifest->version));
    if (!again || !(*again == manifest->version))
        std::abort();
    if (!manifest->platforms && (!manifest->url || !manifest->signature))
        std::abort();

    auto chosen = select_platform_entry(*manifest, {"windows-x86_64-nsis", "windows-x86_64"});
    if (chosen) {
        // The chosen address serialises to a URL that parses to itself.
        auto reparsed = parse_url(chosen->url.href());
        if (!reparsed || reparsed->href() != chosen->url.href())
            std::abort();
    } else if (!manifest->platforms) {
        std::abort();
    }
    return 0;
}
