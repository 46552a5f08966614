// What a request to the local origin costs beside the Brotli decode it cannot
// avoid: serve_local_request for "/" and "/logo.png" against a bare one-shot
// BrotliDecoderDecompress of the same entry into a buffer already the right size.
#include "content/builtin_assets.hpp"
#include "content/local_origin.hpp"

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <cstdlib>
#include <vector>

namespace {

using quorvan::BuiltinAsset;

// Finds the asset by a linear search for an exact key. A key missing from the table aborts the
// run, so no benchmark goes on without its input.
const BuiltinAsset& entry(std::string_view key) {
    for (const BuiltinAsset& e : quorvan::embedded_builtin_assets().entries)
        if (e.key == key)
            return e;
    std::abort();
}

void bare_decode(benchmark::State& state, std::string_view key) {
    const BuiltinAsset& e = entry(key);
    // Reading the asset once here decodes it outside the timed loop, so learning the size adds
    // nothing to the measurement.
    const std::size_t decoded =
        quorvan::read_builtin_asset(quorvan::embedded_builtin_assets(), key)->size();
    for (auto _ : state) {
        std::vector<std::uint8_t> out(decoded);
        // In and out value: the buffer's capacity before the call, the decoded length after it, so
        // it is set afresh in each iteration.
        std::size_t size = out.size();
        const auto result =
            BrotliDecoderDecompress(e.stored.size(), e.stored.data(), &size, out.data());
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts decoded bytes, not stored ones, as serve does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
}

// Only `uri` is requested; `key` names the same asset in the table and gives the byte count.
void serve(benchmark::State& state, std::string_view uri, std::string_view key) {
    const std::size_t decoded =
        quorvan::read_builtin_asset(quorvan::embedded_builtin_assets(), key)->size();
    for (auto _ : state) {
        quorvan::LocalResponse response = quorvan::serve_local_request(
            quorvan::embedded_builtin_assets(), "quorvan://localhost", uri);
        benchmark::DoNotOptimize(response.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
}

BENCHMARK_CAPTURE(bare_decode, index_html, "/index.html");
BENCHMARK_CAPTURE(serve, root, "quorvan://localhost/", "/index.html");
BENCHMARK_CAPTURE(bare_decode, logo_png, "/logo.png");
BENCHMARK_CAPTURE(serve, logo_png, "quorvan://localhost/logo.png", "/logo.png");

} // namespace

BENCHMARK_MAIN();
