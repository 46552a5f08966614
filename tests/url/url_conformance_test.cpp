// Every web-platform-tests URL parsing case must give exactly the listed parts,
// those resolved against a base as well as those without one.
#include "url/url.hpp"

#include <cstdlib>
#include <expected>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace quorvan::url {
namespace {

// Lies outside the source folder, so it can be absent; the suite then skips instead of failing.
const std::string data_path = QUORVAN_SOURCE_DIR "/../shared/testdata/urltestdata.json";

struct Case {
    std::size_t index = 0; // position in the file, comments included
    // Null marks the placeholder made when no cases were loaded.
    nlohmann::json entry;
};

// The null check must come first, since value() throws on anything but an object.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "entry " << c.index << ": " << (c.entry.is_null() ? "" : c.entry.value("input", ""));
}

// A lone UTF-16 surrogate escape cannot become UTF-8; browsers hand the parser
// U+FFFD in its place, and so does this.
std::string replace_lone_surrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') {
            return false;
        }
        const unsigned value = std::stoul(text.substr(i + 2, 4), nullptr, 16);
        return value >= low && value <= high;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
            out.append(text, i, 12);
            i += 11;
        } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(text, i, 2); // any other escape, kept whole so "\\u" is not misread
            ++i;
        }
    }
    return out;
}

std::vector<Case> load_cases() {
    std::ifstream file(data_path);
    if (!file) {
        return {};
    }
    std::stringstream text;
    text << file.rdbuf();
    // The replacement has to work on the raw text: the parser rejects a lone surrogate escape and
    // would throw for the whole file.
    const nlohmann::json all = nlohmann::json::parse(replace_lone_surrogates(text.str()));
    std::vector<Case> cases;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The array also holds plain strings, which are comments. Keeping i, not the position in
        // `cases`, lets a failing entry be found in the file.
        if (all[i].is_object()) {
            cases.push_back({i, all[i]});
        }
    }
    return cases;
}

// With an empty list ValuesIn would generate no test, and nothing would show that the data is
// absent.
std::vector<Case> cases_or_placeholder() {
    std::vector<Case> cases = load_cases();
    if (cases.empty()) {
        cases.push_back({0, nullptr}); // one case that reports the missing file
    }
    return cases;
}

// Gives the form of the `search` and `hash` entries, where absent and empty look the same: "a"
// becomes "?a", while both "" and no value become "".
std::string search_or_hash(const std::optional<std::string>& part, char prefix) {
    return part && !part->empty() ? prefix + *part : "";
}

class UrlConformance : public testing::TestWithParam<Case> {};

TEST_P(UrlConformance, MatchesExpectedParts) {
    const nlohmann::json& entry = GetParam().entry;
    if (entry.is_null()) {
        GTEST_SKIP() << "conformance data not found at " << data_path;
    }
    const std::string input = entry["input"];
    SCOPED_TRACE("input: " + input);
    std::expected<Url, std::string> url;
    // entry is const, so operator[] needs the key to exist; keys that may be absent go through
    // value() or contains() instead.
    if (entry["base"].is_null()) {
        url = parse_url(input);
    } else {
        const std::string base_text = entry["base"];
        SCOPED_TRACE("base: " + base_text);
        const auto base = parse_url(base_text);
        // A base that does not parse is accepted only when the entry expects failure; its error
        // then stands in for the result.
        ASSERT_TRUE(base.has_value() || entry.value("failure", false)) << base.error();
        url = base ? parse_url(input, *base) : std::unexpected(base.error());
    }
    if (entry.value("failure", false)) {
        // The streamed text is evaluated only when the check fails, which is just when there is a
        // Url to print.
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    const std::string port = url->port ? std::to_string(*url->port) : "";
    const std::string hostname = url->host.value_or("");
    const std::string pathname = url->path;
    EXPECT_EQ(url->href(), entry["href"]);
    EXPECT_EQ(url->scheme + ":", entry["protocol"]);
    EXPECT_EQ(url->username, entry["username"]);
    EXPECT_EQ(url->password, entry["password"]);
    // The expected `host` includes the port, `hostname` does not: with port 8443 they are "h:8443"
    // and "h", without a port both are "h".
    EXPECT_EQ(port.empty() ? hostname : hostname + ":" + port, entry["host"]);
    EXPECT_EQ(hostname, entry["hostname"]);
    EXPECT_EQ(port, entry["port"]);
    EXPECT_EQ(pathname, entry["pathname"]);
    EXPECT_EQ(search_or_hash(url->query, '?'), entry["search"]);
    EXPECT_EQ(search_or_hash(url->fragment, '#'), entry["hash"]);
    if (entry.contains("origin")) {
        EXPECT_EQ(url->origin(), entry["origin"]);
    }
    // The serialised form must read back as the same URL.
    const auto again = parse_url(url->href());
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(WebPlatformTests, UrlConformance,
                         testing::ValuesIn(cases_or_placeholder()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Indexes are positions in the file and therefore unique, as test
                             // names must be.
                             return info.param.entry.is_null()
                                        ? std::string("data_missing")
                                        : "entry_" + std::to_string(info.param.index);
                         });

} // namespace
} // namespace quorvan::url
