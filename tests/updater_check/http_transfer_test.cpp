// The HTTP client as the check and the download use it: the kinds of their
// own errors survive the client, and the client's failures are of kind http.
#include "support/https_server.hpp"
#include "support/test_environment.hpp"
#include "updater/http_transfer.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quorvan::updater {
namespace {

// Runs the client against a local scripted server that is created and given its routes anew for
// each test.
class HttpTransfer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Proxy settings inherited from the environment could otherwise divert requests meant for
        // the local server.
        test::clear_proxy_environment();
        // The body is 50,000 bytes in chunks of 1,000, so a transfer can be stopped part of the
        // way through.
        server.set_routes(
            nlohmann::json{{"/f", {{"body", std::string(50'000, 'c')}, {"chunk_size", 1000}}}}
                .dump());
    }

    HttpRequest request(std::string_view path) const {
        HttpRequest r;
        r.url = server.url(path);
        return r;
    }

    test::ScriptedServer server{QUORVAN_TEST_CA_DIR};
};

TEST_F(HttpTransfer, CallbackErrorsStopTheTransferAndAreReturnedWithTheirKind) {
    // Counts calls of the body callback. It must stay 0, since an error from the head callback
    // ends the transfer before any body is delivered.
    int chunks = 0;
    auto stopped_at_head = http_transfer(
        request("/f"),
        [](const HttpResponseHead&) -> std::expected<void, UpdateError> {
            return std::unexpected(make_error(UpdateError::Kind::download_status, "`no`"));
        },
        [&](std::span<const std::uint8_t>) -> std::expected<void, UpdateError> {
            ++chunks;
            return {};
        });
    ASSERT_FALSE(stopped_at_head.has_value());
    EXPECT_EQ(stopped_at_head.error().kind, UpdateError::Kind::download_status);
    EXPECT_EQ(stopped_at_head.error().text, "`no`");
    EXPECT_EQ(chunks, 0);

    // This time the head is accepted and the body callback fails, so the error has to come back by
    // the other route.
    auto stopped_in_body = http_transfer(
        request("/f"),
        [](const HttpResponseHead&) -> std::expected<void, UpdateError> { return {}; },
        [&](std::span<const std::uint8_t>) -> std::expected<void, UpdateError> {
            return std::unexpected(make_error(UpdateError::Kind::file_system, "disk full"));
        });
    ASSERT_FALSE(stopped_in_body.has_value());
    EXPECT_EQ(stopped_in_body.error().kind, UpdateError::Kind::file_system);
    EXPECT_EQ(stopped_in_body.error().text, "disk full");
}

TEST_F(HttpTransfer, TheClientsOwnFailuresAreOfKindHttp) {
    // The generic parameter lets one lambda serve as both the head and the body callback.
    auto pass = [](const auto&) -> std::expected<void, UpdateError> { return {}; };

    HttpRequest cut_short = request("/f");
    // The limit of 10,000 is a fifth of the body, so the client itself must break off although
    // both callbacks agree to everything.
    cut_short.max_body_bytes = 10'000;
    auto too_long = http_transfer(cut_short, pass, pass);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().kind, UpdateError::Kind::http);
    EXPECT_FALSE(too_long.error().text.empty());

    HttpRequest bad_header = request("/f");
    // The line break would end this header and start a second one, `X-Injected`, in the request.
    bad_header.headers = {{"X-Two", "lines\r\nX-Injected: 1"}};
    // The settings check alone and the full transfer must refuse the same request in the same way,
    // with the header's name in the text.
    for (const auto& refused :
         {check_http_transfer_settings(bad_header), http_transfer(bad_header, pass, pass)}) {
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, UpdateError::Kind::http);
        EXPECT_NE(refused.error().text.find("X-Two"), std::string::npos) << refused.error().text;
    }
}

} // namespace
} // namespace quorvan::updater
