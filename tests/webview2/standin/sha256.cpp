/*
 * Computes the SHA-256 and the length of a COM stream with the Windows CNG functions, which are
 * looked up at run time. digest_stream rewinds the stream and feeds it block by block to a Sha256
 * object, then collects the hex text. The function table is built once and shared by the hash
 * objects. If hashing is unavailable the text stays empty, but length and stream error are still
 * reported.
 */
#include "sha256.hpp"

#include <bcrypt.h>
#include <vector>

namespace standin {
namespace {

// bcrypt.dll is looked up in System32 when first needed rather than
// imported: the program loads this DLL with LOAD_LIBRARY_SEARCH_APPLICATION_DIR,
// which its imports are searched with too, and bcrypt is no known DLL.
struct Bcrypt {
    // decltype takes just the type from the header, so no import of the function arises.
    decltype(&BCryptOpenAlgorithmProvider) open = nullptr;
    decltype(&BCryptCloseAlgorithmProvider) close = nullptr;
    decltype(&BCryptCreateHash) create = nullptr;
    decltype(&BCryptHashData) hash = nullptr;
    decltype(&BCryptFinishHash) finish = nullptr;
    decltype(&BCryptDestroyHash) destroy = nullptr;
};

template <typename Function> void find(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Bcrypt& bcrypt() {
    // The static is initialised once, even with several threads; neither table nor module is
    // freed, so the pointers stay valid.
    static const Bcrypt* functions = [] {
        auto* found = new Bcrypt;
        if (HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
            find(module, "BCryptOpenAlgorithmProvider", found->open);
            find(module, "BCryptCloseAlgorithmProvider", found->close);
            find(module, "BCryptCreateHash", found->create);
            find(module, "BCryptHashData", found->hash);
            find(module, "BCryptFinishHash", found->finish);
            find(module, "BCryptDestroyHash", found->destroy);
        }
        // All or nothing: one absent function clears the table, so testing open alone is enough
        // later.
        if (!found->open || !found->close || !found->create || !found->hash || !found->finish ||
            !found->destroy)
            *found = Bcrypt{};
        return found;
    }();
    return *functions;
}

class Sha256 {
  public:
    // A negative NTSTATUS means failure. Whichever step fails, hash_ ends up null, and the other
    // methods test that.
    Sha256() : api_(bcrypt()) {
        if (!api_.open || api_.open(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
            algorithm_ = nullptr;
        else if (api_.create(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) < 0)
            hash_ = nullptr;
    }
    ~Sha256() {
        // The hash goes before the provider it was created from.
        if (hash_)
            api_.destroy(hash_);
        if (algorithm_)
            api_.close(algorithm_, 0);
    }
    // A copy would close the same handles twice.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const unsigned char* data, ULONG size) {
        if (hash_)
            api_.hash(hash_, const_cast<PUCHAR>(data), size, 0);
    }
    // Finishing ends the hash, so this works once. Each byte gives two digits, high half first:
    // 0xA7 becomes "a7".
    std::string hex() {
        unsigned char digest[32];
        if (!hash_ || api_.finish(hash_, digest, sizeof digest, 0) < 0)
            return {};
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned char byte : digest) {
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text;
    }

  private:
    const Bcrypt& api_;
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

} // namespace

StreamDigest digest_stream(IStream* stream) {
    StreamDigest result;
    Sha256 sha;
    if (stream) {
        LARGE_INTEGER start{};
        result.error = stream->Seek(start, STREAM_SEEK_SET, nullptr);
        std::vector<unsigned char> buffer(64 * 1024);
        while (SUCCEEDED(result.error)) {
            ULONG read = 0;
            const HRESULT status =
                stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
            if (FAILED(status)) {
                result.error = status;
                break;
            }
            // Added before the end test, because a short last block can arrive together with
            // S_FALSE.
            sha.add(buffer.data(), read);
            result.length += read;
            if (read == 0 || status == S_FALSE)
                break;
        }
    }
    // A null stream gets here with nothing added, giving the digest of empty input and length 0.
    result.sha256 = sha.hex();
    return result;
}

} // namespace standin
