// The pure rules of the package download: the content length, the status
// text, and which chunks move the splash page's percentage.
#include "net/http_reason_phrase.hpp"
#include "support/host_command.hpp"
#include "updater/download_progress.hpp"
#include "updater/package_download.hpp"
#include "updater/splash_scripts.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace quorvan::updater {
namespace {

// The headers keep their order, because the first Content-Length decides. An empty `expected`
// means the length is unknown, which is different from a length of 0.
struct ContentLengthCase {
    const char* name;
    HeaderList headers;
    std::optional<std::uint64_t> expected;
};

class ContentLength : public testing::TestWithParam<ContentLengthCase> {};

// Compares the whole optional, so a row fails both for a wrong number and for a number where none
// may be given.
TEST_P(ContentLength, FollowsTheFirstHeaderUnlessATransferCodingIsGiven) {
    EXPECT_EQ(parse_content_length(GetParam().headers), GetParam().expected);
}

// Max64 is 2^64 - 1, the largest value that fits; one more must give no length instead of wrapping
// round to 0. A single leading plus and leading zeros are accepted, but any other character beside
// the digits rejects the value as a whole: "12\t" is not read as 12. A bad first header is not
// skipped in favour of a good second one.
INSTANTIATE_TEST_SUITE_P(
    Rule, ContentLength,
    testing::Values(
        ContentLengthCase{"Plain", {{"Content-Length", "1234"}}, 1234},
        ContentLengthCase{"NameInAnyCase", {{"content-length", "7"}}, 7},
        ContentLengthCase{"Zero", {{"Content-Length", "0"}}, 0},
        ContentLengthCase{"LeadingPlus", {{"Content-Length", "+42"}}, 42},
        ContentLengthCase{"LeadingZeros", {{"Content-Length", "007"}}, 7},
        ContentLengthCase{"Max64", {{"Content-Length", "18446744073709551615"}}, UINT64_MAX},
        ContentLengthCase{"Beyond64", {{"Content-Length", "18446744073709551616"}}, std::nullopt},
        ContentLengthCase{
            "FarBeyond64", {{"Content-Length", "99999999999999999999999"}}, std::nullopt},
        ContentLengthCase{"Empty", {{"Content-Length", ""}}, std::nullopt},
        ContentLengthCase{"LonePlus", {{"Content-Length", "+"}}, std::nullopt},
        ContentLengthCase{"LoneMinus", {{"Content-Length", "-"}}, std::nullopt},
        ContentLengthCase{"Negative", {{"Content-Length", "-5"}}, std::nullopt},
        ContentLengthCase{"DoublePlus", {{"Content-Length", "++5"}}, std::nullopt},
        ContentLengthCase{"InnerSpace", {{"Content-Length", "1 2"}}, std::nullopt},
        ContentLengthCase{"TabIsVisibleButNoDigit", {{"Content-Length", "12\t"}}, std::nullopt},
        ContentLengthCase{"NonAscii", {{"Content-Length", "12\xc2\xb2"}}, std::nullopt},
        ContentLengthCase{"Hex", {{"Content-Length", "0x10"}}, std::nullopt},
        ContentLengthCase{"List", {{"Content-Length", "5,5"}}, std::nullopt},
        ContentLengthCase{"Absent", {{"Content-Type", "application/octet-stream"}}, std::nullopt},
        ContentLengthCase{"FirstWins", {{"Content-Length", "10"}, {"Content-Length", "20"}}, 10},
        ContentLengthCase{"BadFirstHidesGoodSecond",
                          {{"Content-Length", "ten"}, {"Content-Length", "20"}},
                          std::nullopt},
        // The body's framing is the transfer coding's, in either order.
        ContentLengthCase{"ChunkedBeforeTheLength",
                          {{"Transfer-Encoding", "chunked"}, {"Content-Length", "99999999"}},
                          std::nullopt},
        ContentLengthCase{"ChunkedAfterTheLength",
                          {{"Content-Length", "99999999"}, {"transfer-encoding", "chunked"}},
                          std::nullopt},
        ContentLengthCase{"AnyTransferCoding",
                          {{"Content-Length", "10"}, {"Transfer-Encoding", "gzip, chunked"}},
                          std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Codes without a known reason still give a full text with the number in front, whether they lie
// inside the usual ranges (306, 499) or outside them (999).
TEST(StatusText, NamesTheReasonOrSaysItIsUnknown) {
    struct Case {
        int status;
        const char* text;
    };
    for (auto [status, text] : std::vector<Case>{{404, "404 Not Found"},
                                                 {500, "500 Internal Server Error"},
                                                 {100, "100 Continue"},
                                                 {203, "203 Non-Authoritative Information"},
                                                 {418, "418 I'm a teapot"},
                                                 {511, "511 Network Authentication Required"},
                                                 {306, "306 <unknown status code>"},
                                                 {499, "499 <unknown status code>"},
                                                 {999, "999 <unknown status code>"}})
        EXPECT_EQ(net::describe_http_status(status), text) << status;
}

// Feeds chunk sizes and collects the percentages the page would be sent.
std::vector<std::uint64_t> shown_percentages(std::optional<std::uint64_t> content_length,
                                             const std::vector<std::uint64_t>& chunks) {
    // One progress object lives through all chunks of a call, since each percentage depends on the
    // bytes before it. Each call starts afresh, so the expectations do not affect one another.
    DownloadProgress progress;
    std::vector<std::uint64_t> shown;
    // The condition tests whether a percentage was returned, not its value, so a reported 0 is
    // collected too.
    for (auto chunk : chunks)
        if (auto percent = advance_download_progress(progress, chunk, content_length))
            shown.push_back(*percent);
    return shown;
}

// In the first case the running totals are 1, 2, 10, 11 and 1000 of 1000 bytes, or 0, 0, 1, 1 and
// 100 %; repeats are dropped, which leaves 0, 1, 100. In the last case half of UINT64_MAX rounds
// down to 49 % and both halves together are one byte short of the length, hence 99. Multiplying
// the byte count by 100 in 64 bits would overflow there.
TEST(DownloadProgress, ReportsEachWholePercentageOnce) {
    using V = std::vector<std::uint64_t>;
    // The first chunk always reports, even below 1 %.
    EXPECT_EQ(shown_percentages(1000, {1, 1, 8, 1, 989}), (V{0, 1, 100}));
    // Chunks that stay inside one percentage send nothing new.
    EXPECT_EQ(shown_percentages(200, {1, 1, 1, 1, 196}), (V{0, 1, 2, 100}));
    // At or past the announced length it stays at 100, reported once.
    EXPECT_EQ(shown_percentages(10, {5, 5, 5, 5}), (V{50, 100}));
    // 25 of 10 bytes would be 250 %, so this needs the cap at 100 on the very first chunk.
    EXPECT_EQ(shown_percentages(10, {25}), (V{100}));
    // Rounded down: 2/3 is 66.
    EXPECT_EQ(shown_percentages(3, {1, 1, 1}), (V{33, 66, 100}));
    // Lengths near the 64-bit limit neither wrap nor stall.
    EXPECT_EQ(shown_percentages(UINT64_MAX, {UINT64_MAX / 2, UINT64_MAX / 2}), (V{49, 99}));
}

// A length of 0 is treated like an absent one: no percentage can be computed from it, and dividing
// by it must not happen.
TEST(DownloadProgress, ShowsNothingWithoutAUsableLength) {
    EXPECT_TRUE(shown_percentages(std::nullopt, {1, 100, 1000}).empty());
    EXPECT_TRUE(shown_percentages(0, {1, 100, 1000}).empty());
    // The bytes are counted even when no percentage can be shown: 7 + 5 gives 12. The last
    // reported percentage stays at -1, below every real one, so a first report of 0 still counts
    // as new.
    DownloadProgress progress;
    advance_download_progress(progress, 7, std::nullopt);
    advance_download_progress(progress, 5, 0);
    EXPECT_EQ(progress.downloaded_bytes, 12u);
    EXPECT_EQ(progress.last_reported_percent, -1);
}

// Runs the scripts in node against recording hooks and returns, one line per
// script, the JSON of the arguments each hook received (or the syntax error).
std::vector<std::string> run_in_node(const std::vector<std::string>& scripts) {
    auto file = std::filesystem::path(testing::TempDir()) / "splash_scripts_probe.js";
    std::ofstream js(file);
    // The hooks print their arguments as a JSON array, which stays on one line because JSON
    // escapes line breaks. The second hook puts 'go' in front, so that a call without arguments
    // can be told from the other hook's.
    js << "const window = { __quorvanUpdate: (...a) => console.log(JSON.stringify(a)),\n"
          "                 __quorvanGo: (...a) => console.log(JSON.stringify(['go', ...a])) };\n"
          "const scripts = "
       << "[\n";
    for (const auto& script : scripts) {
        // Hand each script over as its byte values so node parses the script
        // itself, not our quoting of it.
        js << "  Buffer.from([";
        // Going through unsigned char keeps bytes above 127 from turning negative, and int makes
        // the stream write a number instead of a character.
        for (unsigned char c : script)
            js << int(c) << ',';
        js << "]).toString('utf8'),\n";
    }
    // Each script is compiled by its own new Function inside the try, so a syntax error becomes
    // that script's ERROR line and the scripts after it still run. Written straight into the file,
    // one broken script would stop node from parsing any of it.
    js << "];\nfor (const s of scripts) {\n"
          "  try { new Function('window', s)(window); } catch (e) { console.log('ERROR ' + e); }\n"
          "}\n";
    // Closing flushes the stream; node must find the complete file.
    js.close();
    const auto ran = test::run_host_command({"node", test::host_path(file)});
    // A failed expectation does not end the helper, so the caller still compares whatever lines
    // were printed.
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::vector<std::string> lines;
    // When no newline is left, find returns npos and min turns it into the end of the text, so an
    // unterminated last line is kept. A final newline adds no empty line: for "a\n" the next start
    // is 2, past the size.
    for (std::size_t start = 0; start < ran.out.size();) {
        const std::size_t end = std::min(ran.out.find('\n', start), ran.out.size());
        lines.push_back(ran.out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Quotes and backslashes must reach the page unchanged, as text inside the string literal and
// never as the end of it. A carriage return and a line feed each become one space, so "\r\n" gives
// two. The row with alert shows the difference: run as code it would print an ERROR line, since
// node has no alert.
TEST(SplashScripts, StayWellFormedWhateverTheVersionHolds) {
    struct Case {
        std::string version;
        std::string label; // as the page receives it
    };
    std::vector<Case> cases{
        {"1.2.0", "1.2.0"},
        {"it's", "it's"},
        {"a\\b", "a\\b"},
        {"a\\'); alert(1); ('", "a\\'); alert(1); ('"},
        {"\\'", "\\'"},
        {"line\nbreak", "line break"},
        {"cr\rlf\r\nend", "cr lf  end"},
        {"trailing\\", "trailing\\"},
        {"caf\u00e9 \u2028", "caf\u00e9 \u2028"},
    };
    // The scripts are queued in the same order as the expected lines below: the announcements, two
    // progress scripts, installing, then the hand-over.
    std::vector<std::string> scripts;
    for (const auto& c : cases)
        scripts.push_back(announcement_script(c.version));
    scripts.push_back(progress_script(0));
    scripts.push_back(progress_script(57));
    scripts.push_back(std::string(installing_script));
    scripts.push_back(std::string(hand_over_script));

    // Escapes what JSON.stringify escapes in these labels, the backslash and the double quote. The
    // labels hold no control characters, and U+2028 passes through JSON.stringify as it is.
    auto quoted = [](const std::string& label) {
        std::string json = "\"";
        for (char c : label)
            json += c == '\\'  ? std::string("\\\\")
                    : c == '"' ? std::string("\\\"")
                               : std::string(1, c);
        return json + "\"";
    };
    std::vector<std::string> expected;
    // An announcement passes -1 in the place where the progress scripts pass their percentage.
    for (const auto& c : cases)
        expected.push_back("[-1," + quoted("Aggiorno Quorvan alla " + c.label + "\u2026") + "]");
    expected.push_back("[0,\"Scarico l'aggiornamento\u2026\"]");
    expected.push_back("[57,\"Scarico l'aggiornamento\u2026\"]");
    expected.push_back("[100,\"Installo l'aggiornamento\u2026\"]");
    expected.push_back("[\"go\"]");
    // Comparing the full list also catches a script that calls no hook or calls one twice.
    EXPECT_EQ(run_in_node(scripts), expected);
}

// Here the scripts stand directly in the file, so calling a missing hook would throw, end node
// with an error status and keep the final 'ok' from being printed.
TEST(SplashScripts, DoNothingOnAPageWithoutTheHooks) {
    auto file = std::filesystem::path(testing::TempDir()) / "splash_scripts_nohooks.js";
    std::ofstream js(file);
    js << "const window = {};\n";
    // All elements of a braced list in a range-for must have one type, hence the conversions to
    // std::string.
    for (const auto& s : {announcement_script("1.2.0"), progress_script(3),
                          std::string(installing_script), std::string(hand_over_script)})
        js << s << ";\n";
    js << "console.log('ok');\n";
    js.close();
    const auto ran = test::run_host_command({"node", test::host_path(file)});
    EXPECT_EQ(ran.status, 0);
    // Joining both outputs makes a message on the error stream fail the test as well.
    EXPECT_EQ(ran.out + ran.err, "ok\n");
}

} // namespace
} // namespace quorvan::updater
