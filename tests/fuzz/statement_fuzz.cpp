// libFuzzer target for the release statement a signature's trusted comment
// carries: reading it, writing it back, and holding it against an offer.
#include "updater/release_statement.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quorvan::updater;

namespace {

bool same(const ReleaseStatement& a, const ReleaseStatement& b) {
    return a.app == b.app && a.target == b.target && a.arch == b.arch && a.kind == b.kind &&
           a.version == b.version && a.size == b.size && a.timestamp == b.timestamp;
}

// The offer the statement itself describes, which it must match; changing any
// one compared field must make the check name that field.
void check_against_itself(const ReleaseStatement& statement) {
    const ExpectedRelease own{statement.app,  statement.target,  statement.arch,
                              statement.kind, statement.version, statement.size};
    if (!check_release_statement(statement, own))
        std::abort();
    struct Change {
        std::string_view field;
        void (*apply)(ExpectedRelease&);
    };
    static constexpr Change changes[] = {
        {"`app`", [](ExpectedRelease& e) { e.app += "x"; }},
        {"`target`", [](ExpectedRelease& e) { e.target += "x"; }},
        {"`arch`", [](ExpectedRelease& e) { e.arch += "x"; }},
        {"`kind`", [](ExpectedRelease& e) { e.kind += "x"; }},
        {"`version`", [](ExpectedRelease& e) { e.version += "x"; }},
        {"`size`", [](ExpectedRelease& e) { e.size ^= 1; }},
    };
    for (const Change& change : changes) {
        ExpectedRelease other = own;
        change.apply(other);
        auto refused = check_release_statement(statement, other);
        if (refused || refused.error().kind != UpdateError::Kind::release_statement ||
            refused.error().text.find(change.field) == std::string::npos)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto statement = parse_release_statement(text);
    if (!statement) {
        if (statement.error().kind != UpdateError::Kind::release_statement ||
            statement.error().text.empty())
            std::abort();
        return 0;
    }
    // No value can hold the separator, so the line written back reads as the
    // same statement.
    auto again = parse_release_statement(format_release_statement(*statement));
    if (!again || !same(*again, *statement))
        std::abort();
    check_against_itself(*statement);
    return 0;
}
