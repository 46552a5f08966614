/*
 * Checks split_windows_arguments against a table that pairs each command-line text with the exact
 * argument list it must give. One parameterized body runs once per row, so a new rule needs only a
 * new row. The texts hold arguments without a program name in front: the first word is split by
 * the same rules as the rest.
 */
#include "text/windows_command_line.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvan {
namespace {

// The name becomes part of the gtest name, so it must be unique in the table and hold letters,
// digits or underscores only.
struct SplitCase {
    const char* name;
    // gtest finds this friend by argument-dependent lookup; the quotes keep a blank-only text
    // visible in a failure.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
    std::string_view text;
    std::vector<std::string> arguments;
};

class WindowsCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLine, SplitsLikeTheCRuntime) {
    EXPECT_EQ(split_windows_arguments(GetParam().text), GetParam().arguments)
        << "text: " << GetParam().text;
}

// In EvenBackslashesBeforeQuote two backslashes give one and the quote opens a group; a third
// backslash makes the quote literal instead.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCommandLine,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"BlanksOnly", " \t ", {}},
        SplitCase{"InstallerFlags", "/P /R /UPDATE /ARGS", {"/P", "/R", "/UPDATE", "/ARGS"}},
        SplitCase{"TabsAndSpacesSeparate", "  a\t\tb  ", {"a", "b"}},
        // Quotes group and vanish, also in the middle of an argument.
        SplitCase{"QuotedSpace", R"("a b" c)", {"a b", "c"}},
        SplitCase{"QuotesInsideArgument", R"(x"a b"y z)", {"xa by", "z"}},
        SplitCase{"EmptyQuotedFirst", R"("" a)", {"", "a"}},
        SplitCase{"EmptyQuotedLast", R"(a "")", {"a", ""}},
        SplitCase{"UnterminatedQuote", R"("unterminated quote)", {"unterminated quote"}},
        // Backslashes are literal unless a quote follows them.
        SplitCase{
            "BackslashesWithoutQuoteAreLiteral", R"(C:\dir\ a\\b)", {R"(C:\dir\)", R"(a\\b)"}},
        SplitCase{"BackslashBeforeQuoteEscapesIt", R"(x\"y)", {R"(x"y)"}},
        SplitCase{"EvenBackslashesBeforeQuote", R"(a\\"b c")", {R"(a\b c)"}},
        SplitCase{"OddBackslashesBeforeQuote", R"(a\\\"b)", {R"(a\"b)"}},
        SplitCase{"QuotedPathEndingInBackslash",
                  R"("C:\Program Files\\" x)",
                  {R"(C:\Program Files\)", "x"}},
        // A doubled quote inside quoted text is one literal quote.
        SplitCase{"DoubledQuoteInsideQuotes", R"("a""b" c)", {R"(a"b)", "c"}},
        SplitCase{"DoubledQuoteClosingQuotes", R"(a"b"" c d)", {R"(ab" c d)"}},
        SplitCase{"QuotedValueAfterSwitch", R"(/D="C:\x y")", {R"(/D=C:\x y)"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvan
