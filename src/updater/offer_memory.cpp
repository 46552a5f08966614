/*
 * Keeps the offer memory as a small JSON file and makes the hex digests that its records are
 * compared by. Loading never reports a failure: whatever is missing, oversized or malformed comes
 * back as an absent record or an empty text. Storing does report one, and replaces the whole file,
 * so a caller changing one record loads the memory, alters it and stores all of it. The digests
 * are BLAKE2b of 32 bytes, written as 64 hex digits.
 */
#include "updater/offer_memory.hpp"

#include "text/utf8_path.hpp"
#include "updater/probation.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace quorvan::updater {
namespace {

using nlohmann::json;

// A file far larger than any memory we write is not ours to read.
constexpr std::uintmax_t largest_memory_file = 64 * 1024;

std::string hex(std::span<const unsigned char> bytes) {
    // sodium_bin2hex writes two digits a byte and a closing NUL, and needs room for both: 32 bytes
    // take 65 characters, and dropping the NUL leaves 64.
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();
    return text;
}

// A missing key and a value of another type both read as empty text, so a damaged field does not
// throw. For the version, empty is what makes the loader drop the record.
std::string text_of(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::optional<std::filesystem::path> offer_memory_path(std::string_view identifier) {
    auto folder = updater_folder(identifier);
    if (!folder)
        return std::nullopt;
    return *folder / "offers.json";
}

OfferMemory load_offer_memory(const std::filesystem::path& file) {
    OfferMemory memory;
    std::error_code error;
    // A missing file ends here too, since file_size then sets the error.
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > largest_memory_file)
        return memory;
    std::ifstream in(file, std::ios::binary);
    // The last argument turns parse exceptions off: broken text gives a discarded value, which is
    // not an object and so returns the empty memory below.
    const json document = json::parse(std::istreambuf_iterator<char>(in), {}, nullptr, false);
    if (!document.is_object())
        return memory;

    if (auto p = document.find("pending_install"); p != document.end() && p->is_object())
        memory.pending_install =
            OfferMemory::PendingInstall{text_of(*p, "version"), text_of(*p, "fingerprint"),
                                        text_of(*p, "from_version"), text_of(*p, "program_digest")};
    if (auto f = document.find("failed_start"); f != document.end() && f->is_object()) {
        const auto at = f->find("at");
        // The retry wait is counted from this time, so a failed start without a whole number here
        // is dropped instead of being given a made-up time.
        if (at != f->end() && at->is_number_integer())
            memory.failed_start = OfferMemory::FailedStart{
                text_of(*f, "version"), text_of(*f, "fingerprint"),
                std::chrono::sys_seconds(std::chrono::seconds(at->get<std::int64_t>())),
                text_of(*f, "reason")};
    }
    if (auto h = document.find("held_back"); h != document.end() && h->is_object())
        memory.held_back = OfferMemory::HeldBack{text_of(*h, "version"), text_of(*h, "reason")};
    // A record without its version says nothing.
    if (memory.pending_install && memory.pending_install->version.empty())
        memory.pending_install.reset();
    if (memory.failed_start && memory.failed_start->version.empty())
        memory.failed_start.reset();
    if (memory.held_back && memory.held_back->version.empty())
        memory.held_back.reset();
    return memory;
}

std::optional<std::string> store_offer_memory(const std::filesystem::path& file,
                                              const OfferMemory& memory) {
    // A record that is not set gets no key, and the loader reads a missing key as not set. An
    // empty memory is therefore stored as an empty object.
    json document = json::object();
    if (const auto& p = memory.pending_install)
        document["pending_install"] = {{"version", p->version},
                                       {"fingerprint", p->fingerprint},
                                       {"from_version", p->from_version},
                                       {"program_digest", p->program_digest}};
    if (const auto& f = memory.failed_start)
        document["failed_start"] = {{"version", f->version},
                                    {"fingerprint", f->fingerprint},
                                    {"at", f->at.time_since_epoch().count()},
                                    {"reason", f->reason}};
    if (const auto& h = memory.held_back)
        document["held_back"] = {{"version", h->version}, {"reason", h->reason}};
    // The reasons can carry system text that is not valid UTF-8. By default dump would throw on
    // it; with this handler the bad bytes become replacement characters and the memory is still
    // stored.
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return error.message();
    // Written beside it and renamed over it, so a reader never sees half.
    auto part = file;
    part += ".part";
    {
        // The inner scope closes the stream before the rename, as Windows may refuse to rename a
        // file that is still open. The flush brings write errors out while they can still be
        // returned.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out)
            return "cannot write " + path_to_utf8(part);
    }
    std::filesystem::rename(part, file, error);
    if (error) {
        std::filesystem::remove(part, error);
        return error.message();
    }
    return std::nullopt;
}

std::string offer_fingerprint(std::string_view version, std::string_view signature) {
    std::array<unsigned char, 32> digest{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(version.data()),
                              version.size());
    // Marks where the version ends. Without it, version "1.2" with signature "3x" would hash the
    // same bytes as "1.23" with "x".
    const unsigned char separator = '\n';
    crypto_generichash_update(&state, &separator, 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(signature.data()),
                              signature.size());
    crypto_generichash_final(&state, digest.data(), digest.size());
    return hex(digest);
}

std::optional<std::string> file_digest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    crypto_generichash_state state;
    std::array<unsigned char, 32> digest{};
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    std::array<char, 64 * 1024> buffer;
    while (in) {
        in.read(buffer.data(), buffer.size());
        // The last read usually comes up short and ends the loop, so gcount and not the buffer
        // size says how much is new. An empty file adds zero bytes and still has a digest.
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    // Reaching the end sets the fail bit as well, so only the bad bit tells a read error from a
    // normal end. Without this test a partly read file would pass for a changed one.
    if (in.bad())
        return std::nullopt;
    crypto_generichash_final(&state, digest.data(), digest.size());
    return hex(digest);
}

} // namespace quorvan::updater
