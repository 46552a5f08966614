/*
 * Turns version text into a Version and back, and decides whether one version is newer than
 * another. Parsing cuts off the build metadata, then the pre-release, then reads the three numbers
 * before it checks the identifier lists, so a bad number is reported ahead of a bad identifier.
 * Numeric identifiers stay as text and are compared as digit strings, so they may be larger than
 * 64 bits can hold. Ordering goes through the three numbers, then pre-release, then build, and
 * stops at the first difference.
 */
#include "config/semver.hpp"

#include <algorithm>
#include <charconv>

namespace quorvan {
namespace {

// False for empty text, which makes parse_component refuse a missing number, as in "1..2".
bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::expected<std::uint64_t, std::string> parse_component(std::string_view part,
                                                          std::string_view what) {
    if (!is_digits(part))
        return std::unexpected(std::string("invalid ") + std::string(what) + " version number");
    // "0" passes and "01" does not.
    if (part.size() > 1 && part.front() == '0')
        return std::unexpected(std::string("invalid leading zero in ") + std::string(what) +
                               " version number");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The part is all digits by now, so only overflow can fail here: 18446744073709551615 is the
    // largest value accepted.
    if (ec != std::errc{} || end != part.data() + part.size())
        return std::unexpected(std::string("value of ") + std::string(what) +
                               " version number exceeds u64::MAX");
    return value;
}

std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       bool pre_release) {
    std::vector<std::string> out;
    const char* what = pre_release ? "pre-release" : "build metadata";
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // This catches "a..b", a dot at either end, and an empty list such as the one in "1.0.0-".
        if (id.empty())
            return std::unexpected(std::string("empty identifier segment in ") + what);
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return std::unexpected(std::string("unexpected character in ") + what);
        // "01" is refused in a pre-release but allowed in build metadata; "0a" passes in both
        // because it is not a number.
        if (pre_release && is_digits(id) && id.size() > 1 && id.front() == '0')
            return std::unexpected("invalid leading zero in pre-release identifier");
        out.emplace_back(id);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return out;
}

// Numeric identifiers compare by value; comparing digit strings without their
// leading zeros by length first, then lexically, avoids any overflow.
int compare_numeric(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        std::size_t i = s.find_first_not_of('0');
        return i == std::string_view::npos ? std::string_view{} : s.substr(i);
    };
    // "0" and "00" strip to empty text and compare equal; "10" beats "9" on length alone.
    std::string_view sa = strip(a), sb = strip(b);
    if (sa.size() != sb.size())
        return sa.size() < sb.size() ? -1 : 1;
    if (int c = sa.compare(sb); c != 0)
        return c < 0 ? -1 : 1;
    return 0;
}

// Byte order puts '-' before digits, digits before capitals and capitals before small letters, so
// "RC" comes before "alpha".
int compare_ascii(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_pre_release(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Having no pre-release ranks higher: 1.0.0 comes after 1.0.0-rc.1.
    if (a.empty() != b.empty())
        return a.empty() ? 1 : -1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool na = is_digits(a[i]), nb = is_digits(b[i]);
        // A number ranks below a word in the same place, so alpha.1 comes before alpha.beta.
        int c = (na && nb) ? compare_numeric(a[i], b[i])
                : na       ? -1
                : nb       ? 1
                           : compare_ascii(a[i], b[i]);
        if (c != 0)
            return c;
    }
    // The shared places are equal, so the longer list wins: alpha comes before alpha.1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // The reverse of the pre-release rule: 1.0.0+1 comes after 1.0.0.
    if (a.empty() != b.empty())
        return a.empty() ? -1 : 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool na = is_digits(a[i]), nb = is_digits(b[i]);
        int c = 0;
        if (na && nb) {
            c = compare_numeric(a[i], b[i]);
            // Equal value: more leading zeros is greater.
            if (c == 0 && a[i].size() != b[i].size())
                c = a[i].size() < b[i].size() ? -1 : 1;
        } else if (na || nb) {
            c = na ? -1 : 1;
        } else {
            c = compare_ascii(a[i], b[i]);
        }
        if (c != 0)
            return c;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
    if (text.empty())
        return std::unexpected("empty string, expected a semver version");
    Version v;
    std::string_view core = text;
    // The plus must be found first, because build metadata may itself hold a dash: "1.0.0+a-b" has
    // no pre-release.
    std::size_t plus = core.find('+');
    std::string_view build;
    bool has_build = plus != std::string_view::npos;
    if (has_build) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
    }
    // Only the first dash splits; in "1.0.0-x-y" the pre-release is "x-y".
    std::size_t dash = core.find('-');
    std::string_view pre;
    bool has_pre = dash != std::string_view::npos;
    if (has_pre) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* names[] = {"major", "minor", "patch"};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = core.find('.', start);
        bool last = i == 2;
        // "1.2" fails in the minor round and names the patch number as the missing one; i + 1
        // stays in range because the last round is excluded.
        if (!last && dot == std::string_view::npos)
            return std::unexpected(std::string("unexpected end of input while parsing ") +
                                   names[i + 1] + " version number");
        if (last && dot != std::string_view::npos)
            return std::unexpected("unexpected character '.' after patch version number");
        std::string_view part = core.substr(start, last ? std::string_view::npos : dot - start);
        auto n = parse_component(part, names[i]);
        if (!n)
            return std::unexpected(n.error());
        *parts[i] = *n;
        // After the patch number, dot is npos and this wraps to 0, but the loop ends before start
        // is used again.
        start = dot + 1;
    }
    // The flag is tested, not the text, so that "1.0.0-" reaches the empty-identifier error
    // instead of passing as 1.0.0.
    if (has_pre) {
        auto ids = parse_identifiers(pre, true);
        if (!ids)
            return std::unexpected(ids.error());
        v.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = parse_identifiers(build, false);
        if (!ids)
            return std::unexpected(ids.error());
        v.build = std::move(*ids);
    }
    return v;
}

std::string to_string(const Version& v) {
    std::string out =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    // An empty list adds nothing, not even its lead character, so a parsed version prints exactly
    // as it was written.
    auto join = [&out](char lead, const std::vector<std::string>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out += i == 0 ? lead : '.';
            out += ids[i];
        }
    };
    join('-', v.pre_release);
    join('+', v.build);
    return out;
}

bool is_newer_version(const Version& offered, const Version& running) {
    if (offered.major != running.major)
        return offered.major > running.major;
    if (offered.minor != running.minor)
        return offered.minor > running.minor;
    if (offered.patch != running.patch)
        return offered.patch > running.patch;
    if (int c = compare_pre_release(offered.pre_release, running.pre_release); c != 0)
        return c > 0;
    // Identical versions compare as 0 and are not newer, while 1.0.0+2 is newer than 1.0.0+1.
    return compare_build(offered.build, running.build) > 0;
}

} // namespace quorvan
