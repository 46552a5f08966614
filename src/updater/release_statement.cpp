/*
 * Turns the one-line release statement into a `ReleaseStatement`, writes one back out, and
 * compares one with what the program expects. `Words` hands the parser one word at a time, the
 * word is split at its first `=`, and the key selects the member to fill; a table of flags then
 * shows which fields are missing. Parsing judges only the form of the line, so the values mean
 * nothing for a package until `check_release_statement` has compared them. Both stop at the first
 * problem.
 */
#include "updater/release_statement.hpp"

#include <array>
#include <optional>
#include <vector>

namespace quorvan::updater {
namespace {

constexpr std::string_view subject = "the signed release statement";

UpdateError statement_error(std::string text) {
    return make_error(UpdateError::Kind::release_statement, std::move(text));
}

std::string field_name(std::string_view key) {
    return "`" + std::string(key) + "`";
}

// A value from the statement in an error line: quoted, and cut short so that a
// long comment cannot make a long line. The cut falls between UTF-8 sequences.
std::string quoted(std::string_view value) {
    constexpr std::size_t most = 64;
    if (value.size() <= most)
        return "\"" + std::string(value) + "\"";
    // `value[cut]` is the first byte left out, and exists because the value is longer than 64
    // bytes here. If it is a UTF-8 continuation byte (10xxxxxx), the cut moves back to where that
    // character starts: with a three-byte character at bytes 63 to 65, it goes from 64 to 63.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return "\"" + std::string(value.substr(0, cut)) + "\u2026\"";
}

// Decimal digits without a sign or a leading zero, within 64 bits.
std::optional<std::uint64_t> read_count(std::string_view text) {
    // A lone "0" is a number but "007" is not, so a count has just one spelling.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 passes, as (UINT64_MAX - 5) / 10 is that same value, and
        // gives UINT64_MAX; for a digit 6 the limit is one lower and the text is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// `known_field` casts an index in `field_keys` to a `Field`, so both lists must keep the same
// order and length. The order also decides which missing field is reported first.
enum class Field { app, target, arch, kind, version, size, timestamp };
constexpr std::array<std::string_view, 7> field_keys{"app",     "target", "arch",     "kind",
                                                     "version", "size",   "timestamp"};

std::optional<Field> known_field(std::string_view key) {
    for (std::size_t i = 0; i < field_keys.size(); ++i)
        if (field_keys[i] == key)
            return static_cast<Field>(i);
    return std::nullopt;
}

// Splits off the next word; words are separated by exactly one space.
class Words {
  public:
    explicit Words(std::string_view text) : rest_(text) {}

    bool done() const { return finished_; }

    // An empty word means two spaces in a row, or a space at either end.
    std::string_view next() {
        const std::size_t space = rest_.find(' ');
        std::string_view word = rest_.substr(0, space);
        // The last word is the one with no space after it. When the text ends in a space,
        // `finished_` stays false and one more call returns an empty word, which the parser
        // refuses; testing `rest_` for emptiness instead would let that space through.
        if (space == std::string_view::npos) {
            rest_ = {};
            finished_ = true;
        } else {
            rest_.remove_prefix(space + 1);
        }
        return word;
    }

  private:
    std::string_view rest_;
    bool finished_ = false;
};

} // namespace

std::expected<ReleaseStatement, UpdateError> parse_release_statement(std::string_view text) {
    Words words(text);
    // `done()` after the first word means that no space followed it, so a bare format word is
    // reported as a missing statement and not as an unknown format.
    if (words.next() != release_statement_format || words.done())
        return std::unexpected(statement_error(std::string(subject) +
                                               " is missing: the trusted comment does not start "
                                               "with \"" +
                                               std::string(release_statement_format) + " \""));
    if (const std::string_view format = words.next(); format != release_statement_format_version)
        return std::unexpected(statement_error(std::string(subject) + " is of format " +
                                               quoted(format) + "; this program reads " +
                                               std::string(release_statement_format_version)));

    ReleaseStatement statement;
    std::array<bool, field_keys.size()> given{};
    std::vector<std::string_view> unknown_seen;
    while (!words.done()) {
        const std::string_view word = words.next();
        // The first `=` ends the key, so a value may hold more of them: `kind=a=b` has the value
        // `a=b`. An empty key is refused at once, an empty value only further down and for known
        // fields; an unknown `note=` is skipped.
        const std::size_t equals = word.find('=');
        if (word.empty() || equals == 0 || equals == std::string_view::npos)
            return std::unexpected(
                statement_error(std::string(subject) + " is malformed at " + quoted(word) +
                                ": fields are key=value, separated by single spaces"));
        const std::string_view key = word.substr(0, equals);
        const std::string_view value = word.substr(equals + 1);
        const auto field = known_field(key);
        if (!field) {
            // Unknown fields are skipped, but not twice: no key may repeat.
            for (std::string_view seen : unknown_seen)
                if (seen == key)
                    return std::unexpected(statement_error(
                        std::string(subject) + " gives the field " + field_name(key) + " twice"));
            unknown_seen.push_back(key);
            continue;
        }
        // A reference into `given`, so setting it below also marks the field for the check after
        // the loop.
        bool& seen = given[static_cast<std::size_t>(*field)];
        if (seen)
            return std::unexpected(statement_error(std::string(subject) + " gives the field " +
                                                   field_name(key) + " twice"));
        seen = true;
        if (value.empty())
            return std::unexpected(statement_error(std::string(subject) + "'s field " +
                                                   field_name(key) + " is empty"));
        switch (*field) {
        case Field::app:
            statement.app = value;
            break;
        case Field::target:
            statement.target = value;
            break;
        case Field::arch:
            statement.arch = value;
            break;
        case Field::kind:
            statement.kind = value;
            break;
        case Field::version:
            statement.version = value;
            break;
        case Field::size:
        case Field::timestamp: {
            // Size and timestamp share `read_count`, so a sign, a leading zero or a number beyond
            // 64 bits is an error and does not turn into a wrong count.
            const auto count = read_count(value);
            if (!count)
                return std::unexpected(statement_error(std::string(subject) + "'s field " +
                                                       field_name(key) + " is " + quoted(value) +
                                                       ", not a decimal number"));
            (*field == Field::size ? statement.size : statement.timestamp) = *count;
            break;
        }
        }
    }
    for (std::size_t i = 0; i < field_keys.size(); ++i)
        if (!given[i])
            return std::unexpected(statement_error(std::string(subject) + " has no field " +
                                                   field_name(field_keys[i])));
    return statement;
}

// Undoes `parse_release_statement` for non-empty values; an empty string would give a bare `app=`,
// which the parser refuses.
std::string format_release_statement(const ReleaseStatement& statement) {
    return std::string(release_statement_format) + " " +
           std::string(release_statement_format_version) + " app=" + statement.app +
           " target=" + statement.target + " arch=" + statement.arch + " kind=" + statement.kind +
           " version=" + statement.version + " size=" + std::to_string(statement.size) +
           " timestamp=" + std::to_string(statement.timestamp);
}

std::expected<void, UpdateError> check_release_statement(const ReleaseStatement& statement,
                                                         const ExpectedRelease& expected) {
    struct Comparison {
        std::string_view key;
        const std::string& stated;
        const std::string& wanted;
        std::string_view whose; // what the wanted value is
    };
    const Comparison texts[] = {
        {"app", statement.app, expected.app, "this program is"},
        {"target", statement.target, expected.target, "this program runs on"},
        {"arch", statement.arch, expected.arch, "this program is built for"},
        {"kind", statement.kind, expected.kind, "this program installs packages of kind"},
        {"version", statement.version, expected.version, "the offered version is"},
    };
    // Texts must match byte for byte, with no regard to version rules or letter case: "1.2" does
    // not match "1.2.0".
    for (const Comparison& c : texts)
        if (c.stated != c.wanted)
            return std::unexpected(statement_error(
                std::string(subject) + "'s field " + field_name(c.key) + " is " + quoted(c.stated) +
                " but " + std::string(c.whose) + " " + quoted(c.wanted)));
    if (statement.size != expected.size)
        return std::unexpected(statement_error(
            std::string(subject) + "'s field `size` is " + std::to_string(statement.size) +
            " but " + std::to_string(expected.size) + " bytes were received"));
    return {};
}

} // namespace quorvan::updater
