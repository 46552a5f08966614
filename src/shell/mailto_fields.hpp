#pragma once

#include <string>
#include <string_view>

namespace quorvan::shell {

// A mailto: address with only the fields every mail client reads the same
// way: the recipients (the address part, "to", "cc", "bcc"), "subject" and
// "body". Others go, "attach" and its kin above all: some mail clients attach
// the named local file, so a page could mail the user's files away with one
// click on "Invia". The fragment goes too. Any other address comes back as it
// was.
std::string keep_mailto_fields(std::string_view url);

} // namespace quorvan::shell
