/*
 * Filters the query of a mailto: address, copying the accepted fields in order and exactly as
 * written; the name is decoded and lowered just for the comparison.
 */
#include "shell/mailto_fields.hpp"

#include "text/percent_decoding.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvan::shell {
namespace {

constexpr std::array<std::string_view, 5> kept_fields{"to", "cc", "bcc", "subject", "body"};

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower() needs a value in the unsigned char range; a negative char would be undefined.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Mail clients decode the field's name before they look at it, so
// "%61ttach" is "attach" to them and must be to this filter too.
bool kept(std::string_view field) {
    const std::string name = lower(percent_decode(field.substr(0, field.find('='))));
    return std::find(kept_fields.begin(), kept_fields.end(), name) != kept_fields.end();
}

} // namespace

std::string keep_mailto_fields(std::string_view url) {
    if (url.size() < 7 || lower(url.substr(0, 7)) != "mailto:")
        return std::string(url);
    // Cut before the search for '?', so one inside the fragment does not start a query. Without a
    // '#', substr() takes it all.
    url = url.substr(0, url.find('#'));
    const std::size_t question = url.find('?');
    std::string out(url.substr(0, question));
    if (question == std::string_view::npos)
        return out;

    // Becomes '&' only once a field is kept: "?attach=x&cc=y" gives "?cc=y", and with nothing kept
    // no '?' is written.
    char separator = '?';
    std::string_view rest = url.substr(question + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view field = rest.substr(0, amp);
        if (!field.empty() && kept(field)) {
            out += separator;
            out += field;
            separator = '&';
        }
        if (amp == std::string_view::npos)
            break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

} // namespace quorvan::shell
