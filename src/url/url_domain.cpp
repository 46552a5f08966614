#include "url/url_domain.hpp"

#include <algorithm>
#include <idn2.h>
#include <iterator>
#include <memory>

namespace quorvan::url {
namespace {

bool is_forbidden_domain_byte(unsigned char c) {
    static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
    return c <= 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != forbidden.npos;
}

constexpr std::string_view forbidden_code_point =
    "domain-invalid-code-point: the domain holds a forbidden code point";

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_punycode_label(std::string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

// ß, ς, ZWNJ and ZWJ: the only code points that the two processing modes treat differently.
bool has_deviation_character(std::string_view label) {
    for (std::string_view deviation : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"}) {
        if (label.find(deviation) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::expected<std::string, int> idn2_convert(const std::string& label, int flags) {
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(label.c_str(), &raw, flags);
    const std::unique_ptr<char, decltype(&idn2_free)> output(raw, &idn2_free);
    if (rc != IDN2_OK) {
        return std::unexpected(rc);
    }
    return std::string(output.get());
}

std::expected<std::string, std::string> label_to_ascii(std::string_view label) {
    if (is_ascii(label) && !is_punycode_label(label)) {
        // UTS #46 without STD3 rules maps such a label to its lower case, and the hyphen
        // and length limits that libidn2 would add do not apply to URL hosts.
        std::string lower;
        lower.reserve(label.size());
        std::transform(label.begin(), label.end(), std::back_inserter(lower), ascii_lower);
        return lower;
    }
    if (label.find('\0') != std::string_view::npos) {
        // libidn2 reads up to the first NUL; the rest of the label must not slip past it.
        return std::unexpected(std::string(forbidden_code_point));
    }
    const std::string input(label);
    auto converted = idn2_convert(input, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (!converted && converted.error() == IDN2_DISALLOWED && !has_deviation_character(label)) {
        // libidn2 adds IDNA2008's table on top of UTS #46 in this mode, which refuses
        // symbols such as U+2603 that UTS #46 keeps. Without deviation characters the
        // transitional mode maps identically and checks UTS #46's table alone.
        converted = idn2_convert(input, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    }
    if (!converted) {
        return std::unexpected(
            std::string("domain-to-ASCII: the domain cannot be converted to ASCII: ") +
            idn2_strerror(converted.error()));
    }
    return std::move(*converted);
}

// "." and the three full stops that UTS #46 maps to it.
constexpr std::string_view label_separators[] = {".", "\xE3\x80\x82", "\xEF\xBC\x8E",
                                                 "\xEF\xBD\xA1"};

} // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
    // Label by label, so that the limits libidn2 sets for DNS names apply to no label
    // that needs no conversion.
    std::string result;
    std::size_t label_start = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t separator_length = 0;
        if (i < domain.size()) {
            for (std::string_view separator : label_separators) {
                if (domain.substr(i).starts_with(separator)) {
                    separator_length = separator.size();
                    break;
                }
            }
            if (separator_length == 0) {
                ++i;
                continue;
            }
        }
        auto label = label_to_ascii(domain.substr(label_start, i - label_start));
        if (!label) {
            return label;
        }
        result += *label;
        if (i == domain.size()) {
            break;
        }
        result += '.';
        i += separator_length;
        label_start = i;
    }
    if (result.empty()) {
        return std::unexpected("domain-to-ASCII: the domain is empty");
    }
    if (std::any_of(result.begin(), result.end(), [](char c) {
            return is_forbidden_domain_byte(static_cast<unsigned char>(c));
        })) {
        return std::unexpected(std::string(forbidden_code_point));
    }
    return result;
}

} // namespace quorvan::url
