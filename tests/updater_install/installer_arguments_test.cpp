/*
 * Checks the text of the command line handed to an installer, without touching files or starting
 * anything. Single arguments are quoted in two ways, for an installer that splits its own command
 * line and for a value inside an MSI property, and the first form is also split again to prove
 * that it survives. Whole argument lists are then compared for each installer kind and mode, and
 * finally the joining into one string and the choice of the msiexec program are tested. Expected
 * values are literal, so a change in order, spacing or quoting shows up as a failure.
 */
#include "text/windows_command_line.hpp"
#include "updater/installer_arguments.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvan::updater {
namespace {

// One argument with both of its quoted forms. Failures print the argument itself, while `name`
// supplies the test's name, which may hold only letters, digits and underscores.
struct QuoteCase {
    const char* name;
    friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << '"' << c.argument << '"'; }
    std::string_view argument;
    std::string_view for_installer;
    std::string_view for_msi_property;
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Quoting, ForTheInstallerAndForMsiexec) {
    EXPECT_EQ(quote_for_installer_arg(GetParam().argument), GetParam().for_installer);
    EXPECT_EQ(quote_for_msi_property(GetParam().argument), GetParam().for_msi_property);
}

// The installer reads its command line with the C runtime's rules, so what we
// quote must come back unchanged (after UTF-8 repair).
TEST_P(Quoting, InstallerQuotingSurvivesTheWindowsSplit) {
    const std::string quoted(GetParam().for_installer);
    const auto split = split_windows_arguments(quoted);
    // A blank or quote left unprotected would split the argument in two or more, and an empty
    // argument written without quotes would vanish.
    ASSERT_EQ(split.size(), 1u) << quoted;
    // An invalid byte is replaced by U+FFFD when quoting, so that row cannot return to its
    // original; only its staying one argument is checked.
    if (GetParam().argument.find('\xFF') == std::string_view::npos) {
        EXPECT_EQ(split[0], GetParam().argument);
    }
}

// The two forms differ because the MSI one stands inside LAUNCHAPPARGS="...", where a quote must
// be doubled. So x"y is x\"y for the installer, but ""x""""y"" for MSI: two quotes on each side
// and four for its own. In a\"b the single backslash becomes 2*1+1 = 3. A trailing backslash is
// doubled only when a closing quote follows it, as in "C:\Program Files\\". With a leading dash
// and an equals sign, the MSI form quotes just the value: -key=""va lue"".
INSTANTIATE_TEST_SUITE_P(
    Table, Quoting,
    ::testing::Values(
        QuoteCase{"Plain", "a", "a", "a"}, QuoteCase{"Slash", "b/c", R"("b/c")", "b/c"},
        QuoteCase{"Space", "a space", R"("a space")", R"(""a space"")"},
        QuoteCase{"Quote", R"(x"y)", R"(x\"y)", R"(""x""""y"")"},
        QuoteCase{"PathEndingInBackslash", R"(C:\Program Files\)", R"("C:\Program Files\\")",
                  R"(""C:\Program Files\"")"},
        QuoteCase{"KeyValueWithSpace", "-key=va lue", R"("-key=va lue")", R"(-key=""va lue"")"},
        QuoteCase{"Empty", "", R"("")", R"("""")"},
        QuoteCase{"Tab", "tab\there", "\"tab\there\"", "tab\there"},
        // n backslashes before a quote become 2n+1; elsewhere they stay.
        QuoteCase{"BackslashBeforeQuote", R"(a\"b)", R"(a\\\"b)", R"(""a\""""b"")"},
        QuoteCase{"TrailingBackslashWithoutBlank", R"(C:\dir\)", R"(C:\dir\)", R"(C:\dir\)"},
        QuoteCase{"BackslashesWithBlank", R"(a\\b c)", R"("a\\b c")", R"(""a\\b c"")"},
        // Only a leading dash makes the key form.
        QuoteCase{"EqualsWithoutDash", "a=b c", R"("a=b c")", R"(""a=b c"")"},
        QuoteCase{"KeyValueWithQuotes", R"(-k="v")", R"(-k=\"v\")", R"(-k=""""""v"""""")"},
        QuoteCase{"InvalidUtf8",
                  "a\xFF"
                  "b",
                  "a\xEF\xBF\xBD"
                  "b",
                  "a\xEF\xBF\xBD"
                  "b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Inputs and the expected list, compared item by item before joining, so a failure shows which
// argument differs.
struct ArgumentsCase {
    friend void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    std::string_view name;
    InstallerKind kind;
    WindowsInstallMode mode;
    std::vector<std::string> installer_args;
    std::vector<std::string> launch_args;
    std::vector<std::string> expected;
};

class InstallerArguments : public ::testing::TestWithParam<ArgumentsCase> {};

// The installer path is the same in every row; it shows up only in the MSI lists, since an NSIS
// installer is itself the program being started.
TEST_P(InstallerArguments, InOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(installer_arguments({.kind = c.kind,
                                   .installer_path = R"(C:\Temp\w\setup.msi)",
                                   .install_mode = c.mode,
                                   .installer_args = c.installer_args,
                                   .launch_args = c.launch_args}),
              c.expected);
}

// The first item is the application's own path and is dropped, which leaves the four arguments the
// name refers to.
const std::vector<std::string> four_args{"quorvan.exe", "a", "b/c", "a space", R"(x"y)"};

// Extra installer arguments are passed on unquoted, so "a b" stays as it is. For NSIS they come
// after the launch arguments, for MSI before AUTOLAUNCHAPP. An empty launch list gives the same
// NSIS tail as one holding only the program path, and basic_ui adds no mode switch for NSIS but
// /qb+ for MSI.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerArguments,
    ::testing::Values(ArgumentsCase{"nsis_passive_started_bare",
                                    InstallerKind::nsis,
                                    WindowsInstallMode::passive,
                                    {},
                                    {"quorvan.exe"},
                                    {"/P", "/R", "/UPDATE", "/ARGS"}},
                      ArgumentsCase{"nsis_quiet_without_own_path",
                                    InstallerKind::nsis,
                                    WindowsInstallMode::quiet,
                                    {},
                                    {},
                                    {"/S", "/R", "/UPDATE", "/ARGS"}},
                      ArgumentsCase{"nsis_basic_ui_with_arguments",
                                    InstallerKind::nsis,
                                    WindowsInstallMode::basic_ui,
                                    {"/NCRC", "a b"},
                                    four_args,
                                    {"/UPDATE", "/ARGS", "a", R"("b/c")", R"("a space")", R"(x\"y)",
                                     "/NCRC", "a b"}},
                      ArgumentsCase{"msi_passive_started_bare",
                                    InstallerKind::msi,
                                    WindowsInstallMode::passive,
                                    {},
                                    {"quorvan.exe"},
                                    {"/i", R"("C:\Temp\w\setup.msi")", "/passive", "/promptrestart",
                                     "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
                      ArgumentsCase{"msi_quiet_with_arguments",
                                    InstallerKind::msi,
                                    WindowsInstallMode::quiet,
                                    {"TARGETDIR=x", "/l*v log"},
                                    four_args,
                                    {"/i", R"("C:\Temp\w\setup.msi")", "/quiet", "/promptrestart",
                                     "TARGETDIR=x", "/l*v log", "AUTOLAUNCHAPP=True",
                                     R"(LAUNCHAPPARGS="a b/c ""a space"" ""x""""y""")"}},
                      ArgumentsCase{"msi_basic_ui",
                                    InstallerKind::msi,
                                    WindowsInstallMode::basic_ui,
                                    {},
                                    {"quorvan.exe", "-key=va lue"},
                                    {"/i", R"("C:\Temp\w\setup.msi")", "/qb+", "/promptrestart",
                                     "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="-key=""va lue""")"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Items arrive already quoted, and quoting them again would break them. The empty item is not
// skipped: it leaves two spaces in a row before LAUNCHAPPARGS.
TEST(InstallerParameters, JoinedBySingleSpacesWithoutFurtherQuoting) {
    const std::vector<std::string> args{"/i", R"("C:\a b\x.msi")", "", "LAUNCHAPPARGS=\"\""};
    EXPECT_EQ(join_parameters(args), R"(/i "C:\a b\x.msi"  LAUNCHAPPARGS="")");
    EXPECT_EQ(join_parameters({}), "");
}

// Without a system root there is no folder to build a full path from, so the bare name is left for
// the system's program search.
TEST(InstallerParameters, MsiexecFromSystemRootOrByBareName) {
    EXPECT_EQ(msiexec_program(R"(C:\Windows)"), R"(C:\Windows\System32\msiexec.exe)");
    EXPECT_EQ(msiexec_program(std::nullopt), "msiexec.exe");
}

} // namespace
} // namespace quorvan::updater
