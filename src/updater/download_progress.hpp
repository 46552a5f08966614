#pragma once

#include <cstdint>
#include <optional>

namespace quorvan::shell {
class AppHandle;
}

namespace quorvan::updater {

// How far the package download has come, and what the page was last told.
struct DownloadProgress {
    std::uint64_t downloaded_bytes = 0;
    std::int64_t last_reported_percent = -1;
};

// Counts a received chunk and returns the whole percentage to show if it
// differs from the one last shown. Nothing is shown without a usable length.
std::optional<std::uint64_t> advance_download_progress(DownloadProgress& progress,
                                                       std::uint64_t chunk_length,
                                                       std::optional<std::uint64_t> content_length);

// Counts a chunk and, when the percentage changed, runs the progress script in
// the main window.
void report_download_chunk(shell::AppHandle& app, DownloadProgress& progress,
                           std::uint64_t chunk_length, std::optional<std::uint64_t> content_length);

// Tells the page the body is complete and installation begins.
void report_download_finished(shell::AppHandle& app);

} // namespace quorvan::updater
