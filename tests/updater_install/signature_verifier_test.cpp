// Signatures are made by Debian's minisign at test time.
#include "test_files.hpp"
#include "updater/signature_verifier.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sodium.h>

namespace quorvan::updater {
namespace {

// The length macro counts the terminating zero that sodium_bin2base64 writes, so the buffer has to
// include it and the string drops it afterwards. Three input bytes need a buffer of five and leave
// four characters.
std::string to_base64(std::string_view text) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

// The decoded bytes are never more than the characters they came from, so a buffer of the input's
// size is enough and is cut to the real length afterwards. No characters are ignored, so a space
// or line feed in the input fails the expectation. That failure is recorded but does not stop the
// caller.
std::string from_base64(std::string_view b64) {
    std::string out(b64.size(), '\0');
    std::size_t length = 0;
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                b64.data(), b64.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(length);
    return out;
}

// The last line counts whether or not it ends in a line feed: "a\nb" and "a\nb\n" both give two
// lines. A carriage return stays part of its line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        // Without a further line feed lf is npos, and substr then clamps the huge count to the end
        // of the text.
        lines.push_back(text.substr(start, lf - start));
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

// Ends every line with a line feed, the last one too. A file that went through split_lines and
// back therefore gains a final line feed if it had none.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Applies `edit` to one line of a minisign file (0-based).
template <typename Edit>
std::string edit_line(const std::string& file, std::size_t index, Edit edit) {
    // The edit gets the line by reference without its line feed. An index past the last line
    // throws from at() and fails the test instead of editing nothing.
    auto lines = split_lines(file);
    edit(lines.at(index));
    return join_lines(lines);
}

// Decodes a base64 line, lets `edit` change the bytes, encodes it again.
template <typename Edit> void edit_decoded(std::string& line, Edit edit) {
    // The string carries binary data, zero bytes included, so edits must work by position and
    // length. An edit that keeps the byte count also keeps the length of the line.
    std::string raw = from_base64(line);
    edit(raw);
    line = to_base64(raw);
}

// Holds whole files as minisign wrote them, not yet wrapped in the outer base64 that the verifier
// expects. The public key has two lines, the base64 on the second; a signature has four: comment,
// signature, trusted comment, global signature.
struct KeyPair {
    std::string public_file;         // text of the .pub file
    std::string legacy_signature;    // "Ed"
    std::string prehashed_signature; // "ED"
};

// What every case starts from: one package, signed both ways by our key
// pair and by another one.
struct Material {
    std::unique_ptr<test::TempFolder> folder;
    std::vector<std::uint8_t> package;
    KeyPair ours;
    KeyPair theirs;
    KeyPair third; // trusted by no case: a key a build has dropped, say
};

// The edits in the case tables are plain function pointers and cannot capture anything, so they
// reach the keys through this one shared object. It is empty until SetUpTestSuite has run, so it
// may be read inside an edit but not while a table is being built.
Material& material() {
    static Material m;
    return m;
}

// Expects package.bin to be in the folder already, since both signatures are made over it. The
// name keeps the files of several pairs apart in one folder. Failures use EXPECT because the
// ASSERT macros need a function that returns void.
KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name) {
    const auto pub = dir / (name + ".pub");
    const auto sec = dir / (name + ".key");
    const auto pkg = test::host_path(dir / "package.bin");
    // -W makes a key without a password, so minisign does not stop to ask for one.
    EXPECT_TRUE(test::run(
        {"minisign", "-G", "-W", "-p", test::host_path(pub), "-s", test::host_path(sec)}));
    KeyPair pair;
    pair.public_file = test::read_text(pub);
    for (const bool legacy : {true, false}) {
        const auto sig = dir / (name + (legacy ? ".legacy.sig" : ".prehashed.sig"));
        std::vector<std::string> sign{
            "minisign",           "-S", "-s",           test::host_path(sec), "-m", pkg, "-x",
            test::host_path(sig), "-t", "release 1.2.0"};
        // Position 2 is right after -S, giving "minisign -S -l -s ...". Without -l the same
        // command makes the prehashed form.
        if (legacy)
            sign.insert(sign.begin() + 2, "-l");
        EXPECT_TRUE(test::run(sign));
        (legacy ? pair.legacy_signature : pair.prehashed_signature) = test::read_text(sig);
    }
    return pair;
}

// How the file text is wrapped before it is handed to the verifier. Only padded is accepted; raw
// passes the text as it is, and unpadded leaves out the trailing equals signs.
enum class Encoding { padded, unpadded, raw };

using FileEdit = std::string (*)(const std::string&);
// A named function and not a lambda, because SignatureCases compares edit_key with its address to
// find out which of the two inputs a case has damaged.
std::string unchanged(const std::string& file) {
    return file;
}

// Each default describes a valid, prehashed signature by our key, so a case only names what
// departs from that. Designated initializers must follow the order of declaration, so a new field
// has to be placed with that in mind. The key handed over is always ours, also when the other pair
// signs.
struct SignatureCase {
    friend void PrintTo(const SignatureCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    std::string_view name;
    bool legacy = false; // "Ed" instead of "ED"
    bool signed_by_other_key = false;
    FileEdit edit_signature = unchanged;
    FileEdit edit_key = unchanged;
    Encoding signature_encoding = Encoding::padded;
    Encoding key_encoding = Encoding::padded;
    bool change_package_byte = false;
    std::optional<UpdateError::Kind> kind = std::nullopt; // nothing: the signature verifies
    std::string_view text = {};
};

// These texts are compared whole and show how far a check got. This one means the key id matched
// no key, while the plain verification failure means a key was picked and the cryptography
// refused. The other two come from files that could not be read that far.
constexpr std::string_view different_key =
    "The signature was created with a different key than the one provided";
constexpr std::string_view failed = "The signature verification failed";
constexpr std::string_view bad_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported =
    "This signature algorithm is not supported by this implementation";

// Every line feed becomes a pair, the last one included. The edited files must still verify.
std::string to_crlf(const std::string& file) {
    std::string out;
    for (char c : file)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Wraps a whole minisign file, whose own lines already hold base64, in a second layer.
std::string encode(std::string text, Encoding encoding) {
    switch (encoding) {
    case Encoding::raw:
        return text;
    case Encoding::padded:
        return to_base64(text);
    case Encoding::unpadded:
        // Extra line feeds only add empty lines after the last one; they make
        // sure there is padding to leave out.
        while (text.size() % 3 == 0)
            text += '\n';
        // The text length is now no multiple of three, so there is at least one equals sign and
        // find cannot miss. For example, 300 bytes become 301, which encode to 404 characters
        // ending in "=="; 402 are left, no multiple of four.
        auto b64 = to_base64(text);
        b64.erase(b64.find('='));
        return b64;
    }
    return {};
}

// A case without a kind must verify. The raw cases fail at offset 9 because the file begins with
// "untrusted comment", whose first space, symbol 32, comes after nine letters.
const SignatureCase signature_cases[] = {
    {.name = "prehashed_verifies"},
    {.name = "legacy_verifies", .legacy = true},
    {.name = "prehashed_other_key",
     .signed_by_other_key = true,
     .kind = UpdateError::Kind::signature,
     .text = different_key},
    {.name = "legacy_other_key",
     .legacy = true,
     .signed_by_other_key = true,
     .kind = UpdateError::Kind::signature,
     .text = different_key},
    // The key id is only a label: a forged one still meets the cryptography.
    {.name = "other_key_with_our_key_id",
     .signed_by_other_key = true,
     .edit_signature =
         [](const std::string& file) {
             // Both the signature and the public key decode to two algorithm bytes followed by
             // eight bytes of key id, so the same range is read from one and written to the other.
             // With our id in place the lookup finds our key, and the error moves from a different
             // key to a failed verification.
             return edit_line(file, 1, [](std::string& line) {
                 edit_decoded(line, [](std::string& raw) {
                     const std::string our_id =
                         from_base64(split_lines(material().ours.public_file)[1]).substr(2, 8);
                     raw.replace(2, 8, our_id);
                 });
             });
         },
     .kind = UpdateError::Kind::signature,
     .text = failed},
    {.name = "prehashed_trusted_comment_edited",
     .edit_signature =
         [](const std::string& file) {
             // The trusted comment is covered by the global signature, so added text has to fail
             // although the package and its own signature are untouched.
             return edit_line(file, 2, [](std::string& line) { line += " (final)"; });
         },
     .kind = UpdateError::Kind::signature,
     .text = failed},
    {.name = "legacy_trusted_comment_edited",
     .legacy = true,
     .edit_signature =
         [](const std::string& file) {
             // Turns "release 1.2.0" into "release 1.2.1", a change of one character with the
             // length kept.
             return edit_line(file, 2, [](std::string& line) { line.back() = '1'; });
         },
     .kind = UpdateError::Kind::signature,
     .text = failed},
    {.name = "prehashed_package_changed",
     .change_package_byte = true,
     .kind = UpdateError::Kind::signature,
     .text = failed},
    {.name = "legacy_package_changed",
     .legacy = true,
     .change_package_byte = true,
     .kind = UpdateError::Kind::signature,
     .text = failed},
    {.name = "raw_signature_file",
     .signature_encoding = Encoding::raw,
     .kind = UpdateError::Kind::base64,
     .text = "Invalid symbol 32, offset 9."},
    {.name = "raw_public_key_file",
     .key_encoding = Encoding::raw,
     .kind = UpdateError::Kind::base64,
     .text = "Invalid symbol 32, offset 9."},
    {.name = "signature_without_padding",
     .signature_encoding = Encoding::unpadded,
     .kind = UpdateError::Kind::base64,
     .text = "Invalid input length."},
    {.name = "crlf_line_endings", .edit_signature = to_crlf, .edit_key = to_crlf},
    {.name = "legacy_crlf_line_endings",
     .legacy = true,
     .edit_signature = to_crlf,
     .edit_key = to_crlf},
    {.name = "last_line_without_line_feed",
     .edit_signature =
         [](const std::string& file) { return file.substr(0, file.find_last_not_of('\n') + 1); },
     .edit_key =
         [](const std::string& file) { return file.substr(0, file.find_last_not_of('\n') + 1); }},
    // Only a carriage return right before a line feed belongs to the ending.
    {.name = "carriage_return_ending_the_last_line",
     .edit_signature =
         [](const std::string& file) {
             // With no line feed after it, the carriage return stays in the global signature's
             // line and makes its base64 invalid.
             return file.substr(0, file.find_last_not_of('\n') + 1) + "\r";
         },
     .kind = UpdateError::Kind::signature,
     .text = bad_encoding},
    {.name = "signature_line_truncated",
     .edit_signature =
         [](const std::string& file) {
             // Four characters are one full base64 group, so the line stays well formed but
             // decodes to too few bytes. This exercises the length check and not the base64
             // decoder.
             return edit_line(file, 1, [](std::string& line) { line.resize(line.size() - 4); });
         },
     .kind = UpdateError::Kind::signature,
     .text = bad_encoding},
    {.name = "global_signature_line_truncated",
     .edit_signature =
         [](const std::string& file) {
             return edit_line(file, 3, [](std::string& line) { line.resize(line.size() - 4); });
         },
     .kind = UpdateError::Kind::signature,
     .text = bad_encoding},
    {.name = "key_line_truncated",
     .edit_key =
         [](const std::string& file) {
             return edit_line(file, 1, [](std::string& line) { line.resize(line.size() - 4); });
         },
     .kind = UpdateError::Kind::signature,
     .text = bad_encoding},
    {.name = "global_signature_missing",
     .edit_signature =
         [](const std::string& file) {
             // Keeps both comments and the signature and drops the fourth line, so nothing is left
             // to vouch for the trusted comment.
             auto lines = split_lines(file);
             lines.resize(3);
             return join_lines(lines);
         },
     .kind = UpdateError::Kind::signature,
     .text = bad_encoding},
    {.name = "trusted_comment_prefix_missing",
     .edit_signature =
         [](const std::string& file) {
             // Characters 15 and 16 are the colon and space after "trusted comment", so the line
             // becomes "trusted commentrelease 1.2.0" and no longer has the expected start.
             return edit_line(file, 2, [](std::string& line) { line.erase(15, 2); });
         },
     .kind = UpdateError::Kind::signature,
     .text = bad_encoding},
    // Encoding is judged on every line before the algorithm is.
    {.name = "wrong_algorithm_and_bad_global_signature",
     .edit_signature =
         [](const std::string& file) {
             // This edit alone gives the unsupported algorithm error, as the next case shows.
             // Together with the shortened global signature below it must give the encoding error.
             auto edited = edit_line(file, 1, [](std::string& line) {
                 edit_decoded(line, [](std::string& raw) { raw[1] = 'x'; });
             });
             return edit_line(edited, 3, [](std::string& line) { line.pop_back(); });
         },
     .kind = UpdateError::Kind::signature,
     .text = bad_encoding},
    {.name = "signature_algorithm_unknown",
     .edit_signature =
         [](const std::string& file) {
             return edit_line(file, 1, [](std::string& line) {
                 edit_decoded(line, [](std::string& raw) { raw[1] = 'x'; });
             });
         },
     .kind = UpdateError::Kind::signature,
     .text = unsupported},
    {.name = "key_algorithm_unknown",
     .edit_key =
         [](const std::string& file) {
             // Changes the first algorithm byte, turning "Ed" into "ed". The case after this one
             // changes the second byte instead and still verifies, so only the first byte of the
             // key's algorithm is tested for.
             return edit_line(file, 1, [](std::string& line) {
                 edit_decoded(line, [](std::string& raw) { raw[0] = 'e'; });
             });
         },
     .kind = UpdateError::Kind::signature,
     .text = unsupported},
    // Only the signature's algorithm decides what was signed.
    {.name = "key_algorithm_byte_plays_no_part",
     .legacy = true,
     .edit_key =
         [](const std::string& file) {
             return edit_line(file, 1, [](std::string& line) {
                 edit_decoded(line, [](std::string& raw) { raw[1] = 'D'; });
             });
         }},
    {.name = "signature_not_text",
     .edit_signature =
         [](const std::string& file) {
             // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. The outer
             // base64 is made after the edit and decodes without error, so the refusal comes from
             // the text check.
             return edit_line(file, 0, [](std::string& line) { line += "\xC3\x28"; });
         },
     .kind = UpdateError::Kind::signature_not_text},
    {.name = "key_not_text",
     .edit_key =
         [](const std::string& file) {
             // These three bytes would encode the surrogate U+D800, which UTF-8 does not allow
             // even though the byte pattern looks regular.
             return edit_line(file, 0, [](std::string& line) { line += "\xED\xA0\x80"; });
         },
     .kind = UpdateError::Kind::signature_not_text},
};

// The prepared check fed in uneven chunks, as the download does.
std::expected<void, UpdateError> verify_in_chunks(std::span<const std::uint8_t> package,
                                                  std::string_view signature,
                                                  std::string_view key) {
    // A bad key or signature has to be reported here, before any package byte is fed in. The
    // caller expects the same error as from the one-shot check.
    auto prepared = prepare_signature_check(signature, key);
    if (!prepared)
        return std::unexpected(prepared.error());
    // The position moves by the old chunk size before the size grows: 1, 4, 13, 40 and so on. For
    // the 204817 bytes of the test package the twelfth chunk would be 265720 bytes, and min cuts
    // it to the 71963 that are left.
    for (std::size_t at = 0, chunk = 1; at < package.size(); at += chunk, chunk = chunk * 3 + 1)
        prepared->update(package.subspan(at, std::min(chunk, package.size() - at)));
    // The whole package is passed again after the chunks. A legacy signature covers the package
    // bytes themselves and not a hash of them, so it cannot be checked from a running hash.
    return prepared->finish(package);
}

// Makes the material once for each suite that uses it.
class WithMaterial : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // sodium_init returns 1 when the library is already set up, which is the case for the
        // second suite, so only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        Material& m = material();
        m.folder = std::make_unique<test::TempFolder>();
        const auto& dir = m.folder->path();
        m.package.resize(200 * 1024 + 17);
        // A fixed formula gives the same package on every run, so a failure can be repeated. The
        // extra 17 bytes keep the size off a round block boundary.
        for (std::size_t i = 0; i < m.package.size(); ++i)
            m.package[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        // Has to come before the key pairs are made, since minisign signs this file from disk. The
        // tests then verify the bytes in memory, which must be identical.
        test::write_text(
            dir / "package.bin",
            std::string_view(reinterpret_cast<const char*>(m.package.data()), m.package.size()));
        m.ours = make_key_pair(dir, "ours");
        m.theirs = make_key_pair(dir, "theirs");
        m.third = make_key_pair(dir, "third");
    }
    // Only the folder is let go. The keys, signatures and package stay in the static object until
    // the next suite's setup overwrites them.
    static void TearDownTestSuite() { material().folder.reset(); }
};

class SignatureCases : public WithMaterial, public ::testing::WithParamInterface<SignatureCase> {};

// Runs each case through the one-shot check and the chunked one and holds both to the same
// expectation, so the two paths cannot drift apart.
TEST_P(SignatureCases, VerifiesOrNamesTheFirstFailure) {
    const SignatureCase& c = GetParam();
    const Material& m = material();
    const KeyPair& signer = c.signed_by_other_key ? m.theirs : m.ours;
    const std::string signature =
        encode(c.edit_signature(c.legacy ? signer.legacy_signature : signer.prehashed_signature),
               c.signature_encoding);
    const std::string key = encode(c.edit_key(m.ours.public_file), c.key_encoding);
    // Works on a copy because the material is shared by all cases; a flipped bit in the original
    // would break the ones that follow.
    std::vector<std::uint8_t> package = m.package;
    if (c.change_package_byte)
        package[package.size() / 2] ^= 0x01;

    const auto one_shot = verify_package_signature(package, signature, key);
    const auto chunked = verify_in_chunks(package, signature, key);

    // Pointers let one loop read both results without copying them.
    for (const auto* result : {&one_shot, &chunked}) {
        if (!c.kind) {
            EXPECT_TRUE(result->has_value()) << result->error().text;
            continue;
        }
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error().kind, *c.kind);
        if (*c.kind == UpdateError::Kind::signature_not_text) {
            // An untouched key means the signature was the damaged input, and the error has to
            // quote the input at fault. A case of this kind must therefore edit only one of the
            // two.
            const std::string given = c.edit_key == unchanged ? signature : key;
            EXPECT_THAT(result->error().text,
                        ::testing::AllOf(::testing::HasSubstr('"' + given + '"'),
                                         ::testing::HasSubstr("base64"),
                                         ::testing::HasSubstr("\".sig\"")));
        } else {
            EXPECT_EQ(result->error().text, c.text);
        }
    }
}

// The name generator has to return std::string, so the view is converted. The names also serve as
// test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Minisign, SignatureCases, ::testing::ValuesIn(signature_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A build that trusts several keys, comma-separated: the signature's key id
// picks one, and the cryptography still decides.
enum class Who { ours, theirs, third };

// The tables name a pair by enum because the keys do not exist yet when the tables are built. The
// reference points into the shared material and stays valid, but its content is replaced when the
// next suite sets up.
const KeyPair& pair_of(Who who) {
    const Material& m = material();
    return who == Who::ours ? m.ours : who == Who::theirs ? m.theirs : m.third;
}

// One list of trusted keys and the pair that signs. Only the error text is compared, and each case
// runs with both the legacy and the prehashed signature.
struct KeyListCase {
    friend void PrintTo(const KeyListCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    std::string_view name;
    Who signer;
    // The keys, each given as its base64 unless `edit` says otherwise.
    std::vector<Who> trusted;
    std::string (*list)(const std::vector<std::string>& keys) = nullptr; // default: joined by ","
    FileEdit edit_signature = unchanged;
    std::string_view text = {}; // empty: the signature verifies
};

// Base64 has no comma in its alphabet, so a comma can only be a separator. No comma goes before
// the first key, and a single key gives a list without any.
std::string joined(const std::vector<std::string>& keys) {
    std::string list;
    for (const auto& key : keys)
        list += (list.empty() ? "" : ",") + key;
    return list;
}

// The signer takes each position in turn, so picking by id must not depend on order. A trailing
// comma counts as one more key that is empty and unreadable. The space case fails at offset 0, not
// at its place in the whole list, so each entry is decoded on its own.
const KeyListCase key_list_cases[] = {
    {.name = "first_of_two_signs", .signer = Who::ours, .trusted = {Who::ours, Who::theirs}},
    {.name = "second_of_two_signs", .signer = Who::theirs, .trusted = {Who::ours, Who::theirs}},
    {.name = "last_of_three_signs",
     .signer = Who::third,
     .trusted = {Who::ours, Who::theirs, Who::third}},
    {.name = "the_same_key_twice", .signer = Who::ours, .trusted = {Who::ours, Who::ours}},
    {.name = "id_matching_neither",
     .signer = Who::third,
     .trusted = {Who::ours, Who::theirs},
     .text = different_key},
    // Another key's signature under our id is checked against our key.
    {.name = "other_key_claiming_the_second_id",
     .signer = Who::third,
     .trusted = {Who::theirs, Who::ours},
     .edit_signature =
         [](const std::string& file) {
             // The third pair's signature gets our id, and our key is second in the list. Were the
             // id ignored, or the keys simply tried in turn, the text could not tell this from an
             // unknown signer; a failed verification shows that our key was chosen.
             return edit_line(file, 1, [](std::string& line) {
                 edit_decoded(line, [](std::string& raw) {
                     raw.replace(
                         2, 8,
                         from_base64(split_lines(material().ours.public_file)[1]).substr(2, 8));
                 });
             });
         },
     .text = failed},
    // A key that cannot be read is a fault of the build, whichever signed.
    {.name = "second_key_unreadable",
     .signer = Who::ours,
     .trusted = {Who::ours, Who::theirs},
     .list =
         [](const std::vector<std::string>& keys) {
             // The second key is unwrapped, its inner line shortened by one base64 group, and
             // wrapped again, so the outer layer still decodes. The first key is intact and made
             // the signature, yet the whole list must be refused.
             return keys[0] + "," + to_base64(edit_line(from_base64(keys[1]), 1, [](auto& line) {
                        line.resize(line.size() - 4);
                    }));
         },
     .text = bad_encoding},
    {.name = "trailing_comma",
     .signer = Who::ours,
     .trusted = {Who::ours},
     .list = [](const std::vector<std::string>& keys) { return keys[0] + ","; },
     .text = bad_encoding},
    {.name = "space_after_the_comma",
     .signer = Who::theirs,
     .trusted = {Who::ours, Who::theirs},
     .list = [](const std::vector<std::string>& keys) { return keys[0] + ", " + keys[1]; },
     .text = "Invalid symbol 32, offset 0."},
};

class KeyListCases : public WithMaterial, public ::testing::WithParamInterface<KeyListCase> {};

// The package stays unchanged throughout, so the outcome depends only on the list and on the key
// id in the signature.
TEST_P(KeyListCases, TheKeyIdChoosesAmongTheTrustedKeys) {
    const KeyListCase& c = GetParam();
    std::vector<std::string> keys;
    for (Who who : c.trusted)
        keys.push_back(to_base64(pair_of(who).public_file));
    const std::string list = c.list ? c.list(keys) : joined(keys);
    for (const bool legacy : {false, true}) {
        // Adds the signature form to failure messages, as both forms run under one test name.
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const KeyPair& signer = pair_of(c.signer);
        const std::string signature = to_base64(
            c.edit_signature(legacy ? signer.legacy_signature : signer.prehashed_signature));
        const std::vector<std::uint8_t>& package = material().package;
        // Both paths get the whole list, so the chunked check must pick the key in its preparation
        // step, before it has seen any of the package.
        for (const auto& result : {verify_package_signature(package, signature, list),
                                   verify_in_chunks(package, signature, list)}) {
            if (c.text.empty()) {
                EXPECT_TRUE(result.has_value()) << result.error().text;
                continue;
            }
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().text, c.text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Minisign, KeyListCases, ::testing::ValuesIn(key_list_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvan::updater
