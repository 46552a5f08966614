/*
 * Guesses a media type from the leading bytes of some content. sniff_content_type tries the
 * signatures from top to bottom and returns the type of the first whose two runs both match; the
 * search for an HTML opening tag runs only when none does. The tables are constants and nothing is
 * kept between calls, so the order of calls is free. A returned type points at a string literal
 * and outlives the bytes it was read from.
 */
#include "content/content_sniffing.hpp"

#include <array>

namespace quorvan {
namespace {

using namespace std::string_view_literals;

// A signature is one or two byte runs at fixed offsets.
struct Run {
    std::size_t offset;
    // The sv literals keep zero bytes, so the icon signature is four bytes long. Built from a
    // plain char pointer it would end at its first zero and become an empty run, which matches
    // everything.
    std::string_view bytes;
};

struct Signature {
    Run first;
    // Left as {} when one run is enough; an empty run matches any content.
    Run second;
    std::string_view type;
};

// Order matters where one signature refines another (the ISO media brands
// before the plain "ftyp" box; the RIFF forms each name their own kind).
constexpr std::array signatures{
    Signature{{0, "\x89PNG\r\n\x1A\n"sv}, {}, "image/png"},
    Signature{{0, "\xFF\xD8\xFF"sv}, {}, "image/jpeg"},
    Signature{{0, "GIF87a"sv}, {}, "image/gif"},
    Signature{{0, "GIF89a"sv}, {}, "image/gif"},
    Signature{{0, "RIFF"sv}, {8, "WEBP"sv}, "image/webp"},
    Signature{{0, "RIFF"sv}, {8, "WAVE"sv}, "audio/wav"},
    Signature{{0, "RIFF"sv}, {8, "AVI "sv}, "video/x-msvideo"},
    Signature{{0, "BM"sv}, {}, "image/bmp"},
    Signature{{0, "\x00\x00\x01\x00"sv}, {}, "image/vnd.microsoft.icon"},
    Signature{{0, "\x00\x00\x02\x00"sv}, {}, "image/x-icon"},
    Signature{{0, "II*\x00"sv}, {}, "image/tiff"},
    Signature{{0, "MM\x00*"sv}, {}, "image/tiff"},
    Signature{{4, "ftypavif"sv}, {}, "image/avif"},
    Signature{{4, "ftypheic"sv}, {}, "image/heic"},
    Signature{{4, "ftypqt  "sv}, {}, "video/quicktime"},
    Signature{{4, "ftyp"sv}, {}, "video/mp4"},
    Signature{{0, "\x1A\x45\xDF\xA3"sv}, {}, "video/webm"},
    Signature{{0, "OggS"sv}, {}, "audio/ogg"},
    Signature{{0, "fLaC"sv}, {}, "audio/flac"},
    Signature{{0, "ID3"sv}, {}, "audio/mpeg"},
    Signature{{0, "wOFF"sv}, {}, "font/woff"},
    Signature{{0, "wOF2"sv}, {}, "font/woff2"},
    Signature{{0, "OTTO"sv}, {}, "font/otf"},
    Signature{{0, "\x00\x01\x00\x00\x00"sv}, {}, "font/ttf"},
    Signature{{0, "%PDF-"sv}, {}, "application/pdf"},
    Signature{{0, "%!PS-Adobe-"sv}, {}, "application/postscript"},
    Signature{{0, "PK\x03\x04"sv}, {}, "application/zip"},
    Signature{{0, "PK\x05\x06"sv}, {}, "application/zip"},
    Signature{{0, "\x1F\x8B\x08"sv}, {}, "application/gzip"},
    Signature{{0, "7z\xBC\xAF\x27\x1C"sv}, {}, "application/x-7z-compressed"},
    Signature{{0, "Rar!\x1A\x07"sv}, {}, "application/vnd.rar"},
    Signature{{0, "\x00"
                  "asm"sv},
              {},
              "application/wasm"},
    Signature{{0, "<?xml"sv}, {}, "text/xml"},
    // A byte-order mark says "text" and nothing more; the caller then goes by extension.
    Signature{{0, "\xEF\xBB\xBF"sv}, {}, "text/plain"},
};

// Upper case, because only the content is folded before comparing. Short openings may stand before
// longer ones: "<body>" fits "<B", but the 'o' after it is no delimiter, so the search goes on to
// "<BODY".
constexpr std::array<std::string_view, 17> html_openings{"<!DOCTYPE HTML",
                                                         "<HTML",
                                                         "<HEAD",
                                                         "<SCRIPT",
                                                         "<IFRAME",
                                                         "<H1",
                                                         "<DIV",
                                                         "<FONT",
                                                         "<TABLE",
                                                         "<A",
                                                         "<STYLE",
                                                         "<TITLE",
                                                         "<B",
                                                         "<BODY",
                                                         "<BR",
                                                         "<P",
                                                         "<!--"};

bool run_matches(std::span<const std::uint8_t> bytes, const Run& run) {
    if (run.bytes.empty())
        return true;
    // Keeps the indexing below in range: "WEBP" at offset 8 needs 12 bytes, so a shorter RIFF file
    // does not match.
    if (bytes.size() < run.offset + run.bytes.size())
        return false;
    // The cast matters where char is signed: '\x89' would be -119 there and never equal the byte
    // 137.
    for (std::size_t i = 0; i < run.bytes.size(); ++i)
        if (bytes[run.offset + i] != static_cast<std::uint8_t>(run.bytes[i]))
            return false;
    return true;
}

std::uint8_t ascii_upper(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

} // namespace

bool looks_like_html(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' ||
                                 bytes[at] == '\f' || bytes[at] == '\r'))
        ++at;
    // Empty for content that is blank throughout; the size test below then rejects every opening.
    const auto rest = bytes.subspan(at);
    for (std::string_view opening : html_openings) {
        // Equal length is not enough, as the byte after the opening is read too: content that ends
        // right after "<html" is not recognised.
        if (rest.size() <= opening.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < opening.size(); ++i)
            same = ascii_upper(rest[i]) == static_cast<std::uint8_t>(opening[i]);
        const std::uint8_t after = rest[opening.size()];
        if (same && (after == ' ' || after == '>'))
            return true;
    }
    return false;
}

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
    for (const Signature& s : signatures)
        if (run_matches(bytes, s.first) && run_matches(bytes, s.second))
            return s.type;
    // Comes after the table, so a page that starts with "<?xml" is text/xml and one that starts
    // with a byte-order mark is text/plain, even if an HTML tag follows.
    if (looks_like_html(bytes))
        return "text/html";
    return std::nullopt;
}

} // namespace quorvan
