// The second thread that digests the package while it downloads: it must see
// exactly the published bytes, in order, and stop cleanly however the
// download ends.
#include "updater/received_bytes_follower.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace quorvan::updater {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// What the consumer saw, and whether each call continued where the last ended.
struct Seen {
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* next = nullptr;
    bool contiguous = true;

    ReceivedBytesFollower::Consumer consumer() {
        return [this](std::span<const std::uint8_t> chunk) {
            if (next && chunk.data() != next)
                contiguous = false;
            next = chunk.data() + chunk.size();
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        };
    }
};

struct PublishCase {
    const char* name;
    std::vector<std::size_t> positions;
};

void PrintTo(const PublishCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadFollowerFinish : public testing::TestWithParam<PublishCase> {};

TEST_P(DownloadFollowerFinish, ConsumesExactlyWhatWasPublished) {
    const auto buffer = pattern(12u << 20);
    Seen seen;
    ReceivedBytesFollower follower(buffer.data(), seen.consumer());
    std::size_t last = 0;
    for (auto position : GetParam().positions)
        follower.publish(last = position);
    follower.finish();
    EXPECT_TRUE(seen.contiguous);
    ASSERT_EQ(seen.bytes.size(), last);
    EXPECT_TRUE(std::equal(seen.bytes.begin(), seen.bytes.end(), buffer.begin()));
    if (last > 0) {
        EXPECT_EQ(seen.next, buffer.data() + last);
    }
}

std::vector<std::size_t> steps(std::size_t step, std::size_t end) {
    std::vector<std::size_t> positions;
    for (std::size_t at = step; at < end; at += step)
        positions.push_back(at);
    positions.push_back(end);
    return positions;
}

INSTANTIATE_TEST_SUITE_P(Publishing, DownloadFollowerFinish,
                         testing::Values(PublishCase{"Nothing", {}}, PublishCase{"OneByte", {1}},
                                         PublishCase{"AllAtOnceAcrossSlices", {12u << 20}},
                                         PublishCase{"SmallOddChunks", steps(4093, 3u << 20)},
                                         PublishCase{"CurlSizedChunks", steps(16384, 12u << 20)},
                                         PublishCase{"SamePositionTwice", {100, 100, 5000, 5000}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed download cancels: the consumer stops without reading past what
// was published, and nothing waits for the rest.
TEST(DownloadFollowerCancel, StopsWithAPrefixOfThePublishedBytes) {
    const auto buffer = pattern(12u << 20);
    for (std::size_t published : {std::size_t{0}, std::size_t{4096}, std::size_t{12u << 20}}) {
        Seen seen;
        {
            ReceivedBytesFollower follower(buffer.data(), seen.consumer());
            if (published)
                follower.publish(published);
            follower.cancel();
            follower.cancel(); // and again by the destructor
        }
        EXPECT_TRUE(seen.contiguous);
        ASSERT_LE(seen.bytes.size(), published);
        EXPECT_TRUE(std::equal(seen.bytes.begin(), seen.bytes.end(), buffer.begin()));
    }
}

TEST(DownloadFollowerCancel, DestructionWithoutFinishDoesNotWaitForBytes) {
    const auto buffer = pattern(4096);
    Seen seen;
    {
        ReceivedBytesFollower follower(buffer.data(), seen.consumer());
        follower.publish(10);
    }
    EXPECT_LE(seen.bytes.size(), 10u);
}

// Many short downloads, each finished as the follower may be going to sleep:
// a wake-up that is lost leaves the finish waiting for ever, so the rounds run
// on a thread of their own and a stuck one fails the test instead of hanging it.
TEST(DownloadFollowerWakeUps, EveryRoundEndsWithAllItsBytes) {
    const auto buffer = pattern(256);
    auto rounds = std::async(std::launch::async, [&]() -> std::string {
        for (std::size_t round = 0; round < 5000; ++round) {
            Seen seen;
            ReceivedBytesFollower follower(buffer.data(), seen.consumer());
            const std::size_t end = 1 + round % 255;
            for (std::size_t at = 1; at < end; at += 37)
                follower.publish(at);
            follower.publish(end);
            follower.finish();
            if (seen.bytes.size() != end)
                return "round " + std::to_string(round) + " consumed " +
                       std::to_string(seen.bytes.size()) + " of " + std::to_string(end) + " bytes";
        }
        return "";
    });
    if (rounds.wait_for(std::chrono::minutes(2)) == std::future_status::timeout) {
        ADD_FAILURE() << "a finish never returned: the follower missed a wake-up";
        // The stuck round's threads cannot be joined.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_EQ(rounds.get(), "");
}

} // namespace
} // namespace quorvan::updater
