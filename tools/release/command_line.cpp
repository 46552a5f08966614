/*
 * Turns the argument list into ReleaseOptions or an error text. One pass splits each argument into
 * a flag and an optional value, looks the flag up in a table and stores the value through a
 * switch. A list of the flags already met serves the check for repeats and, after the pass, the
 * check for required ones. Values are only checked for being non-empty here; make_release judges
 * versions, URLs and files later.
 */
#include "command_line.hpp"

#include "text/utf8_path.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvan::release {
namespace {

// Must stay a whole literal: main hands data() to fputs, which needs a closing NUL that a
// string_view does not promise.
constexpr std::string_view usage =
    R"(Usage: quorvan-release --installer FILE --version V --url URL --secret-key minisign.key
                       [--public-key minisign.pub] [--notes FILE] [--out DIR] [--allow-same]

Signs the Windows installer FILE with a minisign secret key and writes the
update service's answer, DIR/latest.json, offering version V at URL. The
signature's trusted comment is the release statement
  quorvan-release 1 app=... target=windows arch=x86_64 kind=nsis version=V
  size=<bytes> timestamp=<unix seconds>
(on one line), which a build made with QUORVAN_UPDATER_REQUIRE_STATEMENT=ON
requires.

  --installer FILE     the installer; FILE.minisig is written beside it
  --version V          the version it installs (major.minor.patch[-pre][+build])
  --url URL            where the program downloads FILE from (https only)
  --secret-key KEY     a key made by "minisign -G" (with or without a password);
                       the password is read from QUORVAN_RELEASE_PASSWORD or,
                       when that is not set, as one line of standard input
  --public-key PUB     the key's public half (default: KEY with .key replaced by
                       .pub); the signature is checked against it before
                       anything is written
  --notes FILE         release notes, UTF-8 text
  --out DIR            an existing folder to publish (default: the current
                       one); FILE and FILE.minisig are copied into it when
                       FILE lies elsewhere
  --allow-same         accept the version already offered by DIR/latest.json
                       (an older one is always refused)
  --help               print this text

Nothing is written unless every check passes.
)";

enum class Name { installer, version, url, secret_key, public_key, notes, out };

struct ValueOption {
    std::string_view flag;
    Name name;
};

// Flags that need a value. The bare --allow-same and --help are handled in the parser before this
// table is searched.
constexpr std::array<ValueOption, 7> value_options{{
    {"--installer", Name::installer},
    {"--version", Name::version},
    {"--url", Name::url},
    {"--secret-key", Name::secret_key},
    {"--public-key", Name::public_key},
    {"--notes", Name::notes},
    {"--out", Name::out},
}};

// Paths are converted from UTF-8, while the version and URL are kept as typed.
void assign(ReleaseOptions& options, Name name, std::string_view value) {
    switch (name) {
    case Name::installer:
        options.installer = path_from_utf8(value);
        break;
    case Name::version:
        options.version = value;
        break;
    case Name::url:
        options.url = value;
        break;
    case Name::secret_key:
        options.secret_key = path_from_utf8(value);
        break;
    case Name::public_key:
        options.public_key = path_from_utf8(value);
        break;
    case Name::notes:
        options.notes = path_from_utf8(value);
        break;
    case Name::out:
        options.out_dir = path_from_utf8(value);
        break;
    }
}

} // namespace

std::string_view usage_text() {
    return usage;
}

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
    CommandLine line;
    std::vector<std::string_view> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Ends the parse at once, so required options may be missing; an error in an earlier
        // argument still wins.
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            return line;
        }
        std::string_view flag = arg;
        std::optional<std::string_view> value;
        // Splits at the first equals sign, so --notes=a=b.txt gives the flag --notes and the value
        // a=b.txt.
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            flag = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        // Both spellings are compared by flag alone, so --out=a followed by --out b is refused.
        if (std::ranges::find(seen, flag) != seen.end())
            return std::unexpected(std::string(flag) + " is given twice");

        // With a value, as in --allow-same=yes, this is skipped and the table search reports an
        // unknown option.
        if (flag == "--allow-same" && !value) {
            line.options.allow_same = true;
            seen.push_back(flag);
            continue;
        }
        const auto option = std::ranges::find(value_options, flag, &ValueOption::flag);
        if (option == value_options.end())
            return std::unexpected("unknown option " + std::string(arg));
        if (!value) {
            if (i + 1 == args.size())
                return std::unexpected(std::string(flag) + " needs a value");
            // The next argument is taken whatever it looks like: in --notes --help the second word
            // is the file name.
            value = args[++i];
        }
        // Catches --out= as well as an empty argument after the flag.
        if (value->empty())
            return std::unexpected(std::string(flag) + " needs a value");
        assign(line.options, option->name, *value);
        seen.push_back(option->flag);
    }

    // Reports the first missing flag in this order.
    for (std::string_view required : {"--installer", "--version", "--url", "--secret-key"})
        if (std::ranges::find(seen, required) == seen.end())
            return std::unexpected(std::string(required) + " is missing");
    return line;
}

} // namespace quorvan::release
