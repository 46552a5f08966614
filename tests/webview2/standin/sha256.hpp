#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

namespace standin {

struct StreamDigest {
    std::string sha256; // lower-case hex
    std::uint64_t length = 0;
    HRESULT error = S_OK; // the stream's, if reading it failed
};

// Reads the stream from its start to its end.
StreamDigest digest_stream(IStream* stream);

} // namespace standin
