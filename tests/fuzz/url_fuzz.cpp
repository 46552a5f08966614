// Any input either fails to parse or gives a URL whose href parses again to the
// very same URL: serialising never produces text the parser reads differently.
#include "url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorvan::url::parse_url;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto url = parse_url(input);
    if (!url) {
        return 0;
    }
    const std::string href = url->href();
    const auto again = parse_url(href);
    if (!again || again->href() != href || !(*again == *url)) {
        std::abort();
    }
    // Resolving the text against its own result must also hold together.
    const auto relative = parse_url(input, *url);
    if (relative) {
        const auto relative_again = parse_url(relative->href());
        if (!relative_again || relative_again->href() != relative->href()) {
            std::abort();
        }
    }
    (void)url->origin();
    return 0;
}
