/*
 * Builds the command line for both installer kinds. Arguments the program was launched with are
 * quoted one by one, in the form the NSIS installer reads or in the form that fits inside an MSI
 * property, and the finished list is then joined with plain spaces. Since joining adds no quotes,
 * each element must already be in its final form.
 */
#include "updater/installer_arguments.hpp"

#include "text/utf8_repair.hpp"

#include <initializer_list>

namespace quorvan::updater {
namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts)
        text += part;
    return text;
}

} // namespace

std::string quote_for_installer_arg(std::string_view argument) {
    const std::string text = repair_utf8(argument);
    const bool enclose = text.empty() || text.find_first_of(" \t/") != std::string::npos;

    std::string out;
    out.reserve(text.size() + 2);
    if (enclose)
        out += '"';
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // The installer reads 2n+1 backslashes and a quote as n backslashes
            // and a literal quote.
            if (c == '"')
                out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    if (enclose) {
        // Otherwise the closing quote would be read as escaped.
        out.append(backslashes, '\\');
        out += '"';
    }
    return out;
}

// The result stands inside the quoted LAUNCHAPPARGS value, where a doubled quote means one literal
// quote. Enclosing quotes are therefore written as two and a quote within the text as four.
std::string quote_for_msi_property(std::string_view argument) {
    const std::string text = repair_utf8(argument);
    if (text.empty())
        return R"("""")";
    if (text.find_first_of(" \"") == std::string::npos)
        return text;

    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '"')
            escaped += R"("""")";
        else
            escaped += c;
    }
    // For an option with a value only the value is enclosed, split at the first equals sign:
    // --name=a b becomes --name=""a b"".
    if (const std::size_t eq = escaped.find('=');
        escaped.starts_with('-') && eq != std::string::npos)
        return concat({std::string_view(escaped).substr(0, eq), R"(="")",
                       std::string_view(escaped).substr(eq + 1), R"("")"});
    return concat({R"("")", escaped, R"("")"});
}

std::vector<std::string> installer_arguments(const InstallerArgumentsInput& input) {
    // The first launch argument is not passed on. The size check also keeps subspan(1) from being
    // called on an empty span, which is undefined.
    const auto passed_on = input.launch_args.size() < 2 ? std::span<const std::string>{}
                                                        : input.launch_args.subspan(1);
    std::vector<std::string> args;

    if (input.kind == InstallerKind::nsis) {
        switch (input.install_mode) {
        case WindowsInstallMode::basic_ui:
            break;
        case WindowsInstallMode::quiet:
            args.insert(args.end(), {"/S", "/R"});
            break;
        case WindowsInstallMode::passive:
            args.insert(args.end(), {"/P", "/R"});
            break;
        }
        args.insert(args.end(), {"/UPDATE", "/ARGS"});
        for (const auto& arg : passed_on)
            args.push_back(quote_for_installer_arg(arg));
        // Taken over without quoting, so an entry containing a space has to bring its own quotes.
        args.insert(args.end(), input.installer_args.begin(), input.installer_args.end());
        return args;
    }

    args.push_back("/i");
    args.push_back(concat({"\"", input.installer_path, "\""}));
    switch (input.install_mode) {
    case WindowsInstallMode::basic_ui:
        args.push_back("/qb+");
        break;
    case WindowsInstallMode::quiet:
        args.push_back("/quiet");
        break;
    case WindowsInstallMode::passive:
        args.push_back("/passive");
        break;
    }
    args.push_back("/promptrestart");
    args.insert(args.end(), input.installer_args.begin(), input.installer_args.end());
    args.push_back("AUTOLAUNCHAPP=True");
    std::string property;
    for (const auto& arg : passed_on) {
        // Compares addresses, not text, so a later argument equal to the first still gets its
        // space. front() is reached only when there is an element.
        if (&arg != &passed_on.front())
            property += ' ';
        property += quote_for_msi_property(arg);
    }
    // Written even with nothing to pass on, as LAUNCHAPPARGS="".
    args.push_back(concat({"LAUNCHAPPARGS=\"", property, "\""}));
    return args;
}

std::string join_parameters(std::span<const std::string> arguments) {
    std::string text;
    for (const auto& arg : arguments) {
        if (&arg != &arguments.front())
            text += ' ';
        text += arg;
    }
    return text;
}

std::string msiexec_program(const std::optional<std::string>& system_root) {
    // Without a system root the bare name is returned; with C:\Windows the result is
    // C:\Windows\System32\msiexec.exe.
    if (!system_root)
        return "msiexec.exe";
    return concat({*system_root, "\\System32\\msiexec.exe"});
}

} // namespace quorvan::updater
