/*
 * Checks how a content type is derived from the bytes at the start of a body. sniff() passes
 * sample text on to sniff_content_type; one test covers file signatures and near misses, the other
 * the rule for HTML, where looks_like_html and the resulting type are checked side by side. Bytes
 * that match no rule give no type at all rather than a fallback type.
 */
#include "content/content_sniffing.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quorvan {
namespace {

using namespace std::string_view_literals;

// The length goes along with the pointer, so zero bytes inside a sample count as data.
std::optional<std::string> sniff(std::string_view bytes) {
    const auto type =
        sniff_content_type({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return type ? std::optional<std::string>(*type) : std::nullopt;
}

TEST(ContentSniffing, RecognisesFileSignatures) {
    // The sv suffix keeps the full length of a literal; without it the view would end at the first
    // zero byte, and the icon sample would be empty. The ftyp samples are split in two literals
    // because "f" is a hex digit and would otherwise join the escape before it. RIFF alone decides
    // nothing: the four letters at byte 8 tell WEBP from WAVE, and unknown ones give no type.
    const struct {
        std::string_view bytes;
        std::optional<std::string> type;
    } cases[] = {
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "image/png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "image/jpeg"},
        {"GIF89a\x01\0"sv, "image/gif"},
        {"GIF87a"sv, "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
        {"RIFF\x24\0\0\0WAVEfmt "sv, "audio/wav"},
        {"RIFF\x24\0\0\0ABCD"sv, std::nullopt},
        {"RIFF"sv, std::nullopt},
        {"BM\x36\0\0\0"sv, "image/bmp"},
        {"\0\0\x01\0\x01\0"sv, "image/vnd.microsoft.icon"},
        {"PK\x03\x04\x14\0"sv, "application/zip"},
        {"%PDF-1.7\n"sv, "application/pdf"},
        {"wOFF\0\x01"sv, "font/woff"},
        {"wOF2\0\x01"sv, "font/woff2"},
        {"\0\0\0\x20"
         "ftypisom"sv,
         "video/mp4"},
        {"\0\0\0\x1C"
         "ftypavif"sv,
         "image/avif"},
        {"\x1A\x45\xDF\xA3\x9F"sv, "video/webm"},
        {"\x1F\x8B\x08\0"sv, "application/gzip"},
        {"\0asm\x01\0\0\0"sv, "application/wasm"},
        {"<?xml version=\"1.0\"?>"sv, "text/xml"},
        {"\xEF\xBB\xBFhello"sv, "text/plain"},
        // Near misses: one byte short or one byte wrong.
        {"\x89PNG\r\n\x1A"sv, std::nullopt},
        {"\x89PNG\r\n\x1A\r"sv, std::nullopt},
        {"GIF88a"sv, std::nullopt},
        {""sv, std::nullopt},
        {"plain words"sv, std::nullopt},
    };
    // PrintToString escapes unprintable bytes, so a failing sample can be read in the message.
    for (const auto& c : cases)
        EXPECT_EQ(sniff(c.bytes), c.type) << "bytes: " << testing::PrintToString(c.bytes);
}

TEST(ContentSniffing, HtmlRule) {
    // Tag names match in any case. The rule about the following byte applies to comments as well:
    // "<!-->" passes because ">" follows "<!--", while "<!--x-->" fails on the "x". Text that only
    // begins with a listed tag, such as "<abbr>" or "<bodyx>", fails in the same way.
    const struct {
        std::string_view bytes;
        bool html;
    } cases[] = {
        {"<!DOCTYPE html>", true},
        {"<!doctype HTML >", true},
        {"<!DOCTYPE html PUBLIC", true},
        {" \t\n\f\r<html>", true},
        {"<HTML lang=it>", true},
        {"<head>", true},
        {"<ScRiPt>", true},
        {"<iframe src=x>", true},
        {"<h1>", true},
        {"<div>", true},
        {"<font>", true},
        {"<table>", true},
        {"<a href=x>", true},
        {"<style>", true},
        {"<title>", true},
        {"<b>", true},
        {"<body>", true},
        {"<br>", true},
        {"<p>", true},
        {"<!-- note -->", true},
        {"<!-->", true},
        // The byte after the tag must be a space or '>'.
        {"<html", false},
        {"<p\t>", false},
        {"<p\n>", false},
        {"<p/>", false},
        {"<bodyx>", false},
        {"<abbr>", false},
        {"<h2>", false},
        {"<span>", false},
        {"<!--x-->", false},
        // Only the five whitespace bytes may come first.
        {"\v<html>", false},
        {"\xEF\xBB\xBF<html>", false},
        {"x<html>", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(looks_like_html(bytes), c.html);
        // Only positive samples are checked for their type, because failing the HTML rule does not
        // mean having no type: a sample that starts with the byte order mark EF BB BF can still be
        // recognised as plain text.
        if (c.html) {
            EXPECT_EQ(sniff(c.bytes), "text/html");
        }
    }
}

} // namespace
} // namespace quorvan
