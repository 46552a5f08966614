/*
 * Turns text into a Url with a state machine over its bytes, and writes a Url back as text or as
 * an origin. Both parse_url overloads strip and repair the input, then run a fresh Parser on it.
 * States gather bytes in buffer_ and at a delimiter move them to url_ or segments_; a state that
 * does not consume its byte steps pointer_ back so that the next one reads it again. Path segments
 * stay a list until finish joins them. href and origin then read the fields as the parser left
 * them, encoded and without default ports.
 */
#include "url/url.hpp"

#include "text/utf8_repair.hpp"
#include "url/percent_encoding.hpp"
#include "url/url_host.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvan::url {
namespace {

// Lies outside 0 to 255, the range at() gives for real bytes, so the end of input differs even
// from a zero byte and can take part in the same comparisons.
constexpr int eof = -1;

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// The port state compares with this to drop a redundant port. "file" is special but has no
// default, so it ends at nullopt like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

// The percent sign is not in the path encode set, so an escaped dot arrives here still as "%2e" or
// "%2E" and counts as a dot.
bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Accepts "C:" and "C|". The path state stores the second as the first, so shorten_path needs to
// look only for the normalized form.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// The drive letter has to be a whole segment: "C:" and "C:/x" match, but "C:x" does not, since its
// third byte is no delimiter.
bool starts_with_windows_drive_letter(std::string_view s) {
    return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
           (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// The segments of a serialised, non-opaque path: "/a/b" holds "a" and "b", "/" one empty
// segment and "" none. Segments never hold "/", so splitting is exact.
std::vector<std::string> path_segments(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        // A non-empty path has to begin with a slash, as finish writes it. From "/a/b" the first
        // round takes "a" and leaves "/b"; in the last round find gives npos, which min turns into
        // the remaining length.
        path.remove_prefix(1);
        const std::size_t end = std::min(path.find('/'), path.size());
        segments.emplace_back(path.substr(0, end));
        path.remove_prefix(end);
    }
    return segments;
}

// An http URL runs through the slash states, authority, host, path_start and path, with port,
// query and fragment where present. The file states take the place of authority, host and port, so
// a parsed file URL has neither credentials nor a port.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    path_or_authority,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Texts name the URL Standard's validation error that made parsing fail.
constexpr std::string_view missing_scheme =
    "missing-scheme-non-relative-URL: the URL has no scheme, and there is no base URL";
constexpr std::string_view host_missing = "host-missing: the URL has credentials or a port "
                                          "but no host, or a special scheme and no host";
constexpr std::string_view port_out_of_range = "port-out-of-range: the port is greater than 65535";
constexpr std::string_view port_invalid = "port-invalid: the port is not a number";

// Good for one run: the result is moved out of url_ and nothing resets the other fields. The base
// is borrowed, null when there is none, and has to outlive run; the input is owned.
class Parser {
  public:
    Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

    std::expected<Url, std::string> run();

  private:
    int at(std::ptrdiff_t i) const {
        // Without the cast a byte of 0xFF could be negative and equal eof. The index -1 left by a
        // step back also reads as eof.
        return i >= 0 && static_cast<std::size_t>(i) < input_.size()
                   ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                   : eof;
    }
    std::string_view remaining() const {
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
    }
    // From the current code point to the end.
    std::string_view rest() const {
        return std::string_view(input_).substr(
            std::min(static_cast<std::size_t>(pointer_), input_.size()));
    }
    bool special() const { return is_special_scheme(url_.scheme); }
    bool set_host(bool opaque);
    void shorten_path();
    Url finish();
    void copy_base_authority();

    std::string input_;
    const Url* base_;
    std::ptrdiff_t pointer_ = 0;
    State state_ = State::scheme_start;
    // Bytes of the part being read. It has to be empty when a state starts to collect, except that
    // file_host may leave a drive letter in it for the path state.
    std::string buffer_;
    // Set by the first @ of the authority. From then on an empty host is an error, and a further @
    // shows that the earlier one belonged to the credentials.
    bool at_sign_seen_ = false;
    // True between [ and ], where a colon belongs to the address and does not start the port.
    bool inside_brackets_ = false;
    // Set at the first colon of the credentials; what follows goes to the password, later colons
    // included.
    bool password_token_seen_ = false;
    Url url_;
    // Encoded segments so far, kept apart so that ".." can remove the last one. An opaque path
    // bypasses them and goes straight to url_.path.
    std::vector<std::string> segments_;
    std::string error_;
};

// Parses buffer_ as the host and empties it for the state that follows. On failure url_.host is
// left alone and the reason is put in error_, which the caller returns.
bool Parser::set_host(bool opaque) {
    auto host = parse_host(buffer_, opaque);
    if (!host) {
        error_ = std::move(host.error());
        return false;
    }
    url_.host = std::move(*host);
    buffer_.clear();
    return true;
}

void Parser::shorten_path() {
    if (url_.scheme == "file" && segments_.size() == 1 &&
        is_normalized_windows_drive_letter(segments_[0])) {
        return;
    }
    if (!segments_.empty()) {
        segments_.pop_back();
    }
}

void Parser::copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
}

// Writes a slash before each segment: "a" and an empty segment give "/a/", and no segments give an
// empty path. An opaque path is already complete.
Url Parser::finish() {
    if (!url_.opaque_path) {
        url_.path.clear();
        for (const std::string& segment : segments_) {
            url_.path += '/';
            url_.path += segment;
        }
    }
    return std::move(url_);
}

std::expected<Url, std::string> Parser::run() {
    const auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
    // pointer_ is signed because a step back from index 0 makes it -1; the increment then brings
    // the next state to the same byte.
    for (;; ++pointer_) {
        const int c = at(pointer_);
        switch (state_) {
        case State::scheme_start:
            if (is_alpha(c)) {
                buffer_ += ascii_lower(c);
                state_ = State::scheme;
            } else {
                state_ = State::no_scheme;
                --pointer_;
            }
            break;

        case State::scheme:
            if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                buffer_ += ascii_lower(c);
            } else if (c == ':') {
                url_.scheme = std::move(buffer_);
                // A moved-from string has unspecified content, and later states append to this
                // one.
                buffer_.clear();
                if (url_.scheme == "file") {
                    state_ = State::file;
                } else if (special() && base_ && base_->scheme == url_.scheme) {
                    // With a base of the same special scheme, "http:x" is a path relative to that
                    // base. Without one it goes to the slash states and x becomes the host.
                    state_ = State::special_relative_or_authority;
                } else if (special()) {
                    state_ = State::special_authority_slashes;
                } else if (remaining().starts_with('/')) {
                    state_ = State::path_or_authority;
                    ++pointer_;
                } else {
                    // No slash follows the colon, as in "mailto:a", so the path is one string
                    // without segments or dot handling.
                    url_.opaque_path = true;
                    state_ = State::opaque_path;
                }
            } else {
                // There is no scheme after all, as in "Img/a.png". The lower-cased bytes are
                // dropped and the increment restarts at index 0, so the original case is kept.
                buffer_.clear();
                state_ = State::no_scheme;
                pointer_ = -1;
            }
            break;

        case State::no_scheme:
            // An opaque base has no segments to resolve against, so it accepts a fragment and
            // nothing else: "#x" on "mailto:a" gives "mailto:a#x".
            if (!base_ || (base_->opaque_path && c != '#')) {
                return fail(missing_scheme);
            }
            if (base_->opaque_path) {
                url_.scheme = base_->scheme;
                url_.path = base_->path;
                url_.opaque_path = true;
                url_.query = base_->query;
                url_.fragment = "";
                state_ = State::fragment;
            } else {
                state_ = base_->scheme == "file" ? State::file : State::relative;
                --pointer_;
            }
            break;

        case State::special_relative_or_authority:
            if (c == '/' && remaining().starts_with('/')) {
                state_ = State::special_authority_ignore_slashes;
                ++pointer_;
            } else {
                state_ = State::relative;
                --pointer_;
            }
            break;

        case State::relative:
            // Has to be set first, because special() reads it to decide whether a backslash counts
            // as a slash.
            url_.scheme = base_->scheme;
            if (c == '/' || (special() && c == '\\')) {
                state_ = State::relative_slash;
            } else {
                copy_base_authority();
                segments_ = path_segments(base_->path);
                url_.query = base_->query;
                if (c == '?') {
                    url_.query = "";
                    state_ = State::query;
                } else if (c == '#') {
                    url_.fragment = "";
                    state_ = State::fragment;
                } else if (c != eof) {
                    url_.query.reset();
                    shorten_path();
                    state_ = State::path;
                    --pointer_;
                }
            }
            break;

        case State::relative_slash:
            if (special() && (c == '/' || c == '\\')) {
                state_ = State::special_authority_ignore_slashes;
            } else if (c == '/') {
                state_ = State::authority;
            } else {
                // A single leading slash keeps the base's authority but not its path, as segments_
                // is still empty.
                copy_base_authority();
                state_ = State::path;
                --pointer_;
            }
            break;

        case State::special_authority_slashes:
            if (c == '/' && remaining().starts_with('/')) {
                ++pointer_;
            } else {
                --pointer_;
            }
            state_ = State::special_authority_ignore_slashes;
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state_ = State::authority;
                --pointer_;
            }
            break;

        case State::path_or_authority:
            if (c == '/') {
                state_ = State::authority;
            } else {
                state_ = State::path;
                --pointer_;
            }
            break;

        case State::authority:
            if (c == '@') {
                if (at_sign_seen_) {
                    // The earlier @ is put back in escaped form: "a@b@h" gives the user name
                    // "a%40b" and the host h. The userinfo set lacks the percent sign, so the
                    // escape is not escaped again.
                    buffer_.insert(0, "%40");
                }
                at_sign_seen_ = true;
                for (std::size_t i = 0; i < buffer_.size(); ++i) {
                    if (buffer_[i] == ':' && !password_token_seen_) {
                        password_token_seen_ = true;
                        continue;
                    }
                    append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                                           std::string_view(buffer_).substr(i, 1),
                                           PercentEncodeSet::userinfo);
                }
                buffer_.clear();
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (at_sign_seen_ && buffer_.empty()) {
                    return fail(host_missing);
                }
                pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                buffer_.clear();
                state_ = State::host;
            } else {
                buffer_ += static_cast<char>(c);
            }
            break;

        case State::host:
            if (c == ':' && !inside_brackets_) {
                if (buffer_.empty()) {
                    return fail(host_missing);
                }
                if (!set_host(!special())) {
                    return fail(error_);
                }
                state_ = State::port;
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                // The delimiter is left for path_start, which chooses between path, query and
                // fragment by it.
                --pointer_;
                // Special schemes need a host; with others an empty buffer goes on to set_host.
                if (special() && buffer_.empty()) {
                    return fail(host_missing);
                }
                if (!set_host(!special())) {
                    return fail(error_);
                }
                state_ = State::path_start;
            } else {
                if (c == '[') {
                    inside_brackets_ = true;
                } else if (c == ']') {
                    inside_brackets_ = false;
                }
                buffer_ += static_cast<char>(c);
            }
            break;

        case State::port:
            if (is_digit(c)) {
                buffer_ += static_cast<char>(c);
            } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (!buffer_.empty()) {
                    unsigned long port = 0;
                    for (char digit : buffer_) {
                        port = port * 10 + static_cast<unsigned>(digit - '0');
                        // Testing after each digit keeps the number from overflowing however many
                        // digits there are. "99999" fails at its fifth digit, while "00080" passes
                        // as 80.
                        if (port > 65535) {
                            return fail(port_out_of_range);
                        }
                    }
                    const auto value = static_cast<std::uint16_t>(port);
                    url_.port = default_port(url_.scheme) == value
                                    ? std::nullopt
                                    : std::optional<std::uint16_t>(value);
                    buffer_.clear();
                }
                state_ = State::path_start;
                --pointer_;
            } else {
                return fail(port_invalid);
            }
            break;

        case State::file:
            url_.scheme = "file";
            url_.host = "";
            if (c == '/' || c == '\\') {
                state_ = State::file_slash;
            } else if (base_ && base_->scheme == "file") {
                url_.host = base_->host;
                segments_ = path_segments(base_->path);
                url_.query = base_->query;
                if (c == '?') {
                    url_.query = "";
                    state_ = State::query;
                } else if (c == '#') {
                    url_.fragment = "";
                    state_ = State::fragment;
                } else if (c != eof) {
                    url_.query.reset();
                    if (!starts_with_windows_drive_letter(rest())) {
                        shorten_path();
                    } else {
                        segments_.clear();
                    }
                    state_ = State::path;
                    --pointer_;
                }
            } else {
                state_ = State::path;
                --pointer_;
            }
            break;

        case State::file_slash:
            if (c == '/' || c == '\\') {
                state_ = State::file_host;
            } else {
                if (base_ && base_->scheme == "file") {
                    url_.host = base_->host;
                    const std::vector<std::string> base_segments = path_segments(base_->path);
                    if (!starts_with_windows_drive_letter(rest()) && !base_segments.empty() &&
                        is_normalized_windows_drive_letter(base_segments[0])) {
                        segments_.push_back(base_segments[0]);
                    }
                }
                state_ = State::path;
                --pointer_;
            }
            break;

        case State::file_host:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer_;
                if (is_windows_drive_letter(buffer_)) {
                    // The drive letter stays in the buffer and becomes the first segment.
                    state_ = State::path;
                } else if (buffer_.empty()) {
                    url_.host = "";
                    state_ = State::path_start;
                } else {
                    if (!set_host(false)) {
                        return fail(error_);
                    }
                    if (url_.host == "localhost") {
                        url_.host = "";
                    }
                    state_ = State::path_start;
                }
            } else {
                buffer_ += static_cast<char>(c);
            }
            break;

        case State::path_start:
            if (special()) {
                state_ = State::path;
                if (c != '/' && c != '\\') {
                    --pointer_;
                }
            } else if (c == '?') {
                url_.query = "";
                state_ = State::query;
            } else if (c == '#') {
                url_.fragment = "";
                state_ = State::fragment;
            } else if (c != eof) {
                state_ = State::path;
                if (c != '/') {
                    --pointer_;
                }
            }
            break;

        case State::path: {
            const bool slash = c == '/' || (special() && c == '\\');
            if (slash || c == eof || c == '?' || c == '#') {
                // A dot segment at the end leaves a trailing slash: "/a/b/.." drops b and adds an
                // empty segment, giving "/a/". When a slash follows, the next segment brings it,
                // so "/a/../b" is "/b".
                if (is_double_dot(buffer_)) {
                    shorten_path();
                    if (!slash) {
                        segments_.emplace_back();
                    }
                } else if (is_single_dot(buffer_)) {
                    if (!slash) {
                        segments_.emplace_back();
                    }
                } else {
                    if (url_.scheme == "file" && segments_.empty() &&
                        is_windows_drive_letter(buffer_)) {
                        // Turns "C|" into "C:", the form that shorten_path and later uses as a
                        // base recognise.
                        buffer_[1] = ':';
                    }
                    segments_.push_back(std::move(buffer_));
                }
                buffer_.clear();
                if (c == '?') {
                    url_.query = "";
                    state_ = State::query;
                } else if (c == '#') {
                    url_.fragment = "";
                    state_ = State::fragment;
                }
            } else {
                // Encoded byte by byte as it is read. Existing escapes are neither decoded nor
                // doubled, as "%" is outside this set.
                append_percent_encoded(buffer_, std::string_view(input_).substr(pointer_, 1),
                                       PercentEncodeSet::path);
            }
            break;
        }

        case State::opaque_path:
            if (c == '?') {
                url_.query = "";
                state_ = State::query;
            } else if (c == '#') {
                url_.fragment = "";
                state_ = State::fragment;
            } else if (c != eof) {
                append_percent_encoded(url_.path, std::string_view(input_).substr(pointer_, 1),
                                       PercentEncodeSet::c0_control);
            }
            break;

        case State::query:
            if (c == '#' || c == eof) {
                // A single quote becomes %27 for special schemes and stays as it is for others.
                // Each transition into this state sets url_.query, so the dereference is valid;
                // the fragment state relies on the same rule.
                append_percent_encoded(*url_.query, buffer_,
                                       special() ? PercentEncodeSet::special_query
                                                 : PercentEncodeSet::query);
                buffer_.clear();
                if (c == '#') {
                    url_.fragment = "";
                    state_ = State::fragment;
                }
            } else {
                buffer_ += static_cast<char>(c);
            }
            break;

        case State::fragment:
            if (c != eof) {
                append_percent_encoded(*url_.fragment, std::string_view(input_).substr(pointer_, 1),
                                       PercentEncodeSet::fragment);
            }
            break;
        }
        // Parsing ends once a state has consumed the end of input. A state that stepped back has
        // left pointer_ on a real byte, or at -1 when the input is empty, and so gets another
        // round.
        if (at(pointer_) == eof && pointer_ >= 0) {
            return finish();
        }
    }
}

bool is_c0_or_space(char c) {
    // Without the cast, bytes above 0x7F could be negative and would be trimmed as if they were
    // controls.
    return static_cast<unsigned char>(c) <= 0x20;
}

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string strip_input(std::string_view input) {
    while (!input.empty() && is_c0_or_space(input.front())) {
        input.remove_prefix(1);
    }
    while (!input.empty() && is_c0_or_space(input.back())) {
        input.remove_suffix(1);
    }
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

} // namespace

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

// Query and fragment are written when present even if empty, so a bare "?" survives. A password
// without a user name gives ":p@". Nothing is encoded here: the fields have to hold encoded text
// already.
std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += *host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    } else if (!opaque_path && path.starts_with("//")) {
        // Without this a path whose first segment is empty would read back as a host.
        out += "/.";
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        const auto inner = parse_url(path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (!is_special() || scheme == "file" || !host) {
        return "null";
    }
    std::string out = scheme + "://" + *host;
    if (port) {
        out += ':';
        out += std::to_string(*port);
    }
    return out;
}

std::expected<Url, std::string> parse_url(std::string_view input) {
    // Parser expects stripped input, since it has no case for tabs or newlines. With no base,
    // input without a scheme fails with missing_scheme.
    return Parser(repair_utf8(strip_input(input)), nullptr).run();
}

// The base is only read, and only until this returns, so the resulting Url keeps no reference to
// it.
std::expected<Url, std::string> parse_url(std::string_view input, const Url& base) {
    return Parser(repair_utf8(strip_input(input)), &base).run();
}

} // namespace quorvan::url
