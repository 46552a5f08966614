// quorvan-release: the maker's side of an update. See usage_text().
#include "command_line.hpp"
#include "make_release.hpp"
#include "text/utf8_path.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One line per failure, whatever the text it carries.
int fail(std::string text) {
    // An error may quote an argument that contains line breaks, such as a bad URL.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "quorvan-release: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorvan;
    // Skips the program name; the views point into argv, which lasts as long as main.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto line = release::parse_command_line(args);
    if (!line)
        return fail(line.error() + " (see --help)");
    if (line->help) {
        std::fputs(release::usage_text().data(), stdout);
        return 0;
    }
    // Read once and passed on, so the signed timestamp and pub_date name the same second.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto outcome = release::make_release(line->options, now.time_since_epoch().count());
    if (!outcome)
        return fail(outcome.error());
    std::printf("signed with key %s\n", outcome->key_id.c_str());
    // Reached only after every commit succeeded; the paths come in the order they were committed.
    for (const auto& path : outcome->written)
        std::printf("wrote %s\n", path_to_utf8(path).c_str());
    return 0;
}
