/*
 * Checks how a signed release statement, one line of space-separated key=value fields, is read and
 * then compared with the release on offer. The helpers derive inputs from a single valid field
 * list, so that a refusal can be traced to the one thing a case changed. statement_text turns a
 * field list into the line that parse_release_statement reads. Refused statements must stop there
 * with an error, while the comparison cases must parse first and only then meet
 * check_release_statement, which holds them against a fixed expected release.
 */
#include "updater/release_statement.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::updater {
namespace {

using ::testing::HasSubstr;

using Fields = std::vector<std::pair<std::string, std::string>>;

// The order matters as well as the values: the round trip in the first test compares the
// formatter's output with this list joined in this order. The values also have to agree with
// expected_release(), or the "Same" case would be refused.
const Fields good_fields = {{"app", "com.quorvan.app"}, {"target", "windows"}, {"arch", "x86_64"},
                            {"kind", "nsis"},           {"version", "1.2.0"},  {"size", "48213760"},
                            {"timestamp", "1797379200"}};

// Puts a space before each field and none after the last, so {"app", "x"} gives "quorvan-release 1
// app=x". Nothing is escaped or checked, which lets the cases pass in empty values, tabs and
// damaged heads.
std::string statement_text(const Fields& fields, std::string head = "quorvan-release 1") {
    for (const auto& [key, value] : fields)
        head += " " + key + "=" + value;
    return head;
}

// A key that is not in the list gives back the full list, so a misspelt key would make a valid
// statement instead of one with a gap.
Fields without(std::string_view key) {
    Fields fields;
    for (const auto& field : good_fields)
        if (field.first != key)
            fields.push_back(field);
    return fields;
}

// Replaces the value in place and keeps the field order. The value is moved out on a match, which
// works because good_fields holds each key once; a second match would receive a moved-from string.
Fields with(std::string_view key, std::string value) {
    Fields fields = good_fields;
    for (auto& field : fields)
        if (field.first == key)
            field.second = std::move(value);
    return fields;
}

// The copy goes to the end of the list, away from the original, so the repeat has to be found
// across other fields. The loop reads good_fields and not the list it appends to, since push_back
// may invalidate the iterators of the list being grown.
Fields repeated(std::string_view key) {
    Fields fields = good_fields;
    for (const auto& field : good_fields)
        if (field.first == key)
            fields.push_back(field);
    return fields;
}

TEST(ReleaseStatement, ReadsEveryFieldAndSkipsUnknownOnes) {
    Fields fields = good_fields;
    // The unknown field lands between target and arch, so skipping it must not disturb the known
    // fields that follow. The one appended next has an equals sign inside its value, which must
    // not split it again.
    fields.insert(fields.begin() + 2, {"channel", "beta"});
    fields.push_back({"notes-url", "https://x.example/?a=b"});
    auto statement = parse_release_statement(statement_text(fields));
    // The message is only evaluated when the assertion fails, so error() is not reached on a
    // result that holds a value. The assertion also has to come before the dereferences below.
    ASSERT_TRUE(statement.has_value()) << statement.error().text;
    EXPECT_EQ(statement->app, "com.quorvan.app");
    EXPECT_EQ(statement->target, "windows");
    EXPECT_EQ(statement->arch, "x86_64");
    EXPECT_EQ(statement->kind, "nsis");
    EXPECT_EQ(statement->version, "1.2.0");
    EXPECT_EQ(statement->size, 48213760u);
    EXPECT_EQ(statement->timestamp, 1797379200u);
    // Written back, it is the line the release tool signs.
    EXPECT_EQ(format_release_statement(*statement), statement_text(good_fields));
}

// The value runs from the first equals sign to the next space. Here that takes in a second "=", a
// tab and a non-ASCII letter, and all of them must come back unchanged.
TEST(ReleaseStatement, AValueMayHoldAnEqualsSignAndAnyOtherText) {
    auto statement =
        parse_release_statement(statement_text(with("version", "1.2.0-rc.1+build=7\tè")));
    ASSERT_TRUE(statement.has_value()) << statement.error().text;
    EXPECT_EQ(statement->version, "1.2.0-rc.1+build=7\tè");
}

// Zero is a valid count even though leading zeros are refused elsewhere, and 18446744073709551615
// is the largest accepted one. The refused cases take the next number up, 18446744073709551616.
TEST(ReleaseStatement, CountsTakeTheWholeRangeOf64Bits) {
    for (const auto& [text, value] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"0", 0}, {"18446744073709551615", UINT64_MAX}}) {
        auto statement = parse_release_statement(statement_text(with("size", text)));
        ASSERT_TRUE(statement.has_value()) << text << ": " << statement.error().text;
        EXPECT_EQ(statement->size, value);
    }
}

// One line that must not parse. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique in the list.
struct RefusedStatement {
    std::string name;
    std::string text;
    std::string error; // a piece of the error's text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failure output then shows the case name and not the struct's raw bytes.
void PrintTo(const RefusedStatement& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RefusedStatement> refused_statements() {
    // Where a field is at fault, the expected piece names it, so a refusal for another reason does
    // not pass. In TabBetweenFields the tab is no separator: app takes the whole rest of the line
    // as its value, and target is what is then found missing. In LongValueCut, 63 nines are
    // followed by a two-byte letter; a cut after 64 bytes would split that letter, so the expected
    // text ends after the nines.
    std::vector<RefusedStatement> cases = {
        // minisign's own trusted comment, as a release signed by hand has it.
        {"MinisignsComment", "timestamp:1797379200\tfile:Quorvan-1.2.0-setup.exe\thashed",
         "the signed release statement is missing: the trusted comment does not start with "
         "\"quorvan-release \""},
        {"Empty", "", "is missing"},
        {"FormatWordAlone", "quorvan-release", "is missing"},
        {"FormatWordInAnotherCase", statement_text(good_fields, "Quorvan-release 1"), "is missing"},
        {"FormatWordWithSuffix", statement_text(good_fields, "quorvan-releases 1"), "is missing"},
        {"FormatWordAfterASpace", statement_text(good_fields, " quorvan-release 1"), "is missing"},
        {"LaterFormatVersion", statement_text(good_fields, "quorvan-release 2"),
         "the signed release statement is of format \"2\"; this program reads 1"},
        {"FormatVersionWithALeadingZero", statement_text(good_fields, "quorvan-release 01"),
         "is of format \"01\""},
        {"FormatVersionWithAMinor", statement_text(good_fields, "quorvan-release 1.0"),
         "is of format \"1.0\""},
        {"FormatVersionMissing", "quorvan-release app=com.quorvan.app", "is of format"},
        {"TwoSpaces", "quorvan-release 1  app=com.quorvan.app", "is malformed at \"\""},
        {"TrailingSpace", statement_text(good_fields) + " ", "is malformed at \"\""},
        {"TabBetweenFields", "quorvan-release 1 app=com.quorvan.app\ttarget=windows",
         "has no field `target`"},
        {"FieldWithoutEquals", statement_text(good_fields) + " signed",
         "is malformed at \"signed\": fields are key=value, separated by single spaces"},
        {"FieldWithoutKey", statement_text(good_fields) + " =1", "is malformed at \"=1\""},
        {"EmptyValue", statement_text(with("app", "")),
         "the signed release statement's field `app` is empty"},
        {"UnknownFieldRepeated", statement_text(good_fields) + " channel=a channel=a",
         "gives the field `channel` twice"},
        {"SizeNegative", statement_text(with("size", "-1")),
         "the signed release statement's field `size` is \"-1\", not a decimal number"},
        {"SizeWithPlus", statement_text(with("size", "+5")), "`size` is \"+5\", not a decimal"},
        {"SizeWithLeadingZero", statement_text(with("size", "012")), "`size` is \"012\""},
        {"SizeInHex", statement_text(with("size", "0x10")), "`size` is \"0x10\""},
        {"SizeBeyond64Bits", statement_text(with("size", "18446744073709551616")),
         "`size` is \"18446744073709551616\""},
        {"TimestampNotANumber", statement_text(with("timestamp", "2026-12-17")),
         "`timestamp` is \"2026-12-17\", not a decimal number"},
        // A long value is cut in the error line, between UTF-8 sequences.
        {"LongValueCut", statement_text(with("size", std::string(63, '9') + "\u00e8xyz")),
         "`size` is \"" + std::string(63, '9') + "\u2026\", not"},
    };
    // Adds two cases for each required key, one leaving it out and one giving it twice, which
    // makes fourteen. A new required field has to be added here as well as to good_fields.
    for (std::string_view key : {"app", "target", "arch", "kind", "version", "size", "timestamp"}) {
        cases.push_back({"No_" + std::string(key), statement_text(without(key)),
                         "the signed release statement has no field `" + std::string(key) + "`"});
        cases.push_back(
            {"Twice_" + std::string(key), statement_text(repeated(key)),
             "the signed release statement gives the field `" + std::string(key) + "` twice"});
    }
    return cases;
}

class RefusedStatements : public ::testing::TestWithParam<RefusedStatement> {};

// The kind is the same for every refusal, so it is the text that tells the cases apart. The result
// must be known to be an error before error() is read.
TEST_P(RefusedStatements, NameWhatIsWrong) {
    auto statement = parse_release_statement(GetParam().text);
    ASSERT_FALSE(statement.has_value());
    EXPECT_EQ(statement.error().kind, UpdateError::Kind::release_statement);
    EXPECT_THAT(statement.error().text, HasSubstr(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(Text, RefusedStatements, ::testing::ValuesIn(refused_statements()),
                         [](const auto& info) { return info.param.name; });

// Holds what the program knows on its own side. The size stands for the bytes received, and no
// timestamp is given, which fits the case that accepts a statement with timestamp 0.
ExpectedRelease expected_release() {
    return {.app = "com.quorvan.app",
            .target = "windows",
            .arch = "x86_64",
            .kind = "nsis",
            .version = "1.2.0",
            .size = 48213760};
}

// One statement that is well formed but may belong to another release. The whole error text is
// compared here, so a change of wording in the checker has to be repeated in these cases.
struct Mismatch {
    std::string name;
    Fields fields;
    std::string error; // the whole text; empty: the statement is accepted
};

void PrintTo(const Mismatch& c, std::ostream* os) {
    *os << c.name;
}

class StatementAgainstTheOffer : public ::testing::TestWithParam<Mismatch> {};

TEST_P(StatementAgainstTheOffer, AcceptsOnlyTheOffersOwn) {
    auto statement = parse_release_statement(statement_text(GetParam().fields));
    // Every case has to parse, or a syntax error could pass for a mismatch. Values such as
    // "v1.2.0" or "NSIS" are therefore fine for the parser and are refused only by the comparison.
    ASSERT_TRUE(statement.has_value()) << statement.error().text;
    auto checked = check_release_statement(*statement, expected_release());
    // An accepted case has to return here, because the assertions after this block demand an
    // error.
    if (GetParam().error.empty()) {
        EXPECT_TRUE(checked.has_value()) << checked.error().text;
        return;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind, UpdateError::Kind::release_statement);
    EXPECT_EQ(checked.error().text, GetParam().error);
}

// Apart from "Same", each case changes one field of the valid list. Text is compared exactly:
// "1.2.0+7" is not "1.2.0", and neither is "v1.2.0". The size is tried one byte above and one
// below 48213760, so both a longer and a shorter package are refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, StatementAgainstTheOffer,
    ::testing::Values(
        Mismatch{"Same", good_fields, ""}, Mismatch{"AnyTimestamp", with("timestamp", "0"), ""},
        Mismatch{"AnotherApp", with("app", "com.other.app"),
                 "the signed release statement's field `app` is \"com.other.app\" but this "
                 "program is \"com.quorvan.app\""},
        Mismatch{"AnotherTarget", with("target", "linux"),
                 "the signed release statement's field `target` is \"linux\" but this program "
                 "runs on \"windows\""},
        Mismatch{"AnotherArch", with("arch", "aarch64"),
                 "the signed release statement's field `arch` is \"aarch64\" but this program is "
                 "built for \"x86_64\""},
        Mismatch{"AnotherKind", with("kind", "msi"),
                 "the signed release statement's field `kind` is \"msi\" but this program "
                 "installs packages of kind \"nsis\""},
        // An old signed package offered under a newer number.
        Mismatch{"OlderVersion", with("version", "1.0.0"),
                 "the signed release statement's field `version` is \"1.0.0\" but the offered "
                 "version is \"1.2.0\""},
        // Build metadata is part of what was signed.
        Mismatch{"OtherBuildMetadata", with("version", "1.2.0+7"),
                 "the signed release statement's field `version` is \"1.2.0+7\" but the offered "
                 "version is \"1.2.0\""},
        Mismatch{"VersionWithAPrefix", with("version", "v1.2.0"),
                 "the signed release statement's field `version` is \"v1.2.0\" but the offered "
                 "version is \"1.2.0\""},
        Mismatch{"MoreBytesThanReceived", with("size", "48213761"),
                 "the signed release statement's field `size` is 48213761 but 48213760 bytes "
                 "were received"},
        Mismatch{"FewerBytesThanReceived", with("size", "48213759"),
                 "the signed release statement's field `size` is 48213759 but 48213760 bytes "
                 "were received"},
        Mismatch{"CaseMatters", with("kind", "NSIS"),
                 "the signed release statement's field `kind` is \"NSIS\" but this program "
                 "installs packages of kind \"nsis\""}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quorvan::updater
