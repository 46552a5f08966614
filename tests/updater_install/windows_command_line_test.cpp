#include "windows_command_line.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvan {
namespace {

struct SplitCase {
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
    std::string_view text;
    std::vector<std::string> arguments;
};

class WindowsCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(WindowsCommandLine, SplitsLikeTheCRuntime) {
    EXPECT_EQ(split_windows_arguments(GetParam().text), GetParam().arguments)
        << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCommandLine,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{" \t ", {}},
        SplitCase{"/P /R /UPDATE /ARGS", {"/P", "/R", "/UPDATE", "/ARGS"}},
        SplitCase{"  a\t\tb  ", {"a", "b"}},
        // Quotes group and vanish, also in the middle of an argument.
        SplitCase{R"("a b" c)", {"a b", "c"}}, SplitCase{R"(x"a b"y z)", {"xa by", "z"}},
        SplitCase{R"("" a)", {"", "a"}}, SplitCase{R"(a "")", {"a", ""}},
        SplitCase{R"("unterminated quote)", {"unterminated quote"}},
        // Backslashes are literal unless a quote follows them.
        SplitCase{R"(C:\dir\ a\\b)", {R"(C:\dir\)", R"(a\\b)"}}, SplitCase{R"(x\"y)", {R"(x"y)"}},
        SplitCase{R"(a\\"b c")", {R"(a\b c)"}}, SplitCase{R"(a\\\"b)", {R"(a\"b)"}},
        SplitCase{R"("C:\Program Files\\" x)", {R"(C:\Program Files\)", "x"}},
        // A doubled quote inside quoted text is one literal quote.
        SplitCase{R"("a""b" c)", {R"(a"b)", "c"}}, SplitCase{R"(a"b"" c d)", {R"(ab" c d)"}},
        SplitCase{R"(/D="C:\x y")", {R"(/D=C:\x y)"}}));

} // namespace
} // namespace quorvan
