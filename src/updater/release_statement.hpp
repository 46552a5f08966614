#pragma once

#include "updater/update_error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvan::updater {

// What the maker signs about a package, as the trusted comment of its
// signature. One line of fields after a format word and its version:
//
//   quorvan-release 1 app=com.quorvan.app target=windows arch=x86_64 kind=nsis
//     version=1.2.0 size=48213760 timestamp=1797379200
//
// (one line in the file). The update service's answer is not signed, so the
// version it offers means nothing by itself; the statement is what makes it
// the signed one.
struct ReleaseStatement {
    std::string app;     // the program's identifier
    std::string target;  // "windows"
    std::string arch;    // "x86_64"
    std::string kind;    // "nsis", "msi", ...
    std::string version; // as the program prints it
    std::uint64_t size = 0;
    std::uint64_t timestamp = 0; // Unix seconds when it was signed
};

inline constexpr std::string_view release_statement_format = "quorvan-release";
inline constexpr std::string_view release_statement_format_version = "1";

// Reads the text exactly: the format word and its version as above, then
// "key=value" fields separated by single spaces. Fields it does not know are
// skipped, so a later tool may add some; a field given twice, a missing one or
// a value that is not what the field holds is refused, the error naming the
// field. Errors are of kind release_statement.
std::expected<ReleaseStatement, UpdateError> parse_release_statement(std::string_view text);

// The statement's line, fields in the order above. Values must hold no space
// and no line break (the caller reads the result back to be sure).
std::string format_release_statement(const ReleaseStatement& statement);

// What the running program asks of the statement of the package it has
// downloaded and whose signature has verified.
struct ExpectedRelease {
    std::string app;
    std::string target;
    std::string arch;
    std::string kind;       // of the platform entry chosen (see update_checker.cpp)
    std::string version;    // the offered one, as the program compared it
    std::uint64_t size = 0; // package bytes received
};

// The first field that differs, by name, with what the statement says and what
// was expected; timestamp is not compared.
std::expected<void, UpdateError> check_release_statement(const ReleaseStatement& statement,
                                                         const ExpectedRelease& expected);

} // namespace quorvan::updater
