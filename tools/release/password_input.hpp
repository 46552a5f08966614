#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvan::release {

inline constexpr std::string_view password_variable = "QUORVAN_RELEASE_PASSWORD";

// The password of the secret key: QUORVAN_RELEASE_PASSWORD when set, else one
// line of standard input, read without echo when that is a terminal (the
// prompt then goes to standard error). The caller wipes it after use.
std::expected<std::string, std::string> read_password(std::string_view key_name);

} // namespace quorvan::release
