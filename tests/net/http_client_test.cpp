/*
 * Runs http_get against a scripted local server and checks which heads, body bytes and errors
 * reach the caller. A test of the HttpGet fixture first hands the server a JSON table of routes,
 * then fetches a path; the get helper records both callbacks and the result in a Transfer. Tests
 * that need a callback to refuse, throw or signal another thread call http_get directly. The last
 * two tests need no server: one judges request settings, the other drives TransferPace with
 * made-up times. Where Wine's WinHTTP behaves differently, the expectation changes with
 * test::under_wine().
 */
#include "net/http_client.hpp"
#include "net/http_client_pace.hpp"
#include "support/https_server.hpp"
#include "support/test_environment.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorvan::net {
namespace {

using nlohmann::json;

// What one http_get saw.
struct Transfer {
    // A list, so that a head handed on twice, or one from a redirect or a tunnel, shows up in the
    // count.
    std::vector<HttpResponseHead> heads;
    // Tells a streamed body from one delivered in a single piece; empty means the body callback
    // was not called at all.
    std::vector<std::size_t> chunk_sizes;
    std::string body;
    std::expected<void, HttpError> result;
};

// GoogleTest builds a new fixture for each test, so every test has its own server, and routes and
// recorded requests do not carry over.
class HttpGet : public ::testing::Test {
  protected:
    // A proxy set in the machine's environment could otherwise take the requests away from the
    // local server.
    void SetUp() override { test::clear_proxy_environment(); }

    void routes(const json& table) { server.set_routes(table.dump()); }

    // Both callbacks accept everything, so an error in the result comes from the transfer itself.
    // The chunk's bytes are copied at once because a span does not own them.
    Transfer get(HttpRequest request) {
        Transfer t;
        t.result = http_get(
            request,
            [&](const HttpResponseHead& head) -> std::expected<void, HttpError> {
                t.heads.push_back(head);
                return {};
            },
            [&](std::span<const std::uint8_t> chunk) -> std::expected<void, HttpError> {
                t.chunk_sizes.push_back(chunk.size());
                t.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                return {};
            });
        return t;
    }

    HttpRequest request(std::string_view path) const {
        HttpRequest r;
        r.url = server.url(path);
        return r;
    }

    Transfer get(std::string_view path) { return get(request(path)); }

    static std::string header(const HttpResponseHead& head, std::string_view name) {
        for (const auto& [key, value] : head.headers)
            if (key == name)
                return value;
        return "<none>";
    }

    test::ScriptedServer server{QUORVAN_TEST_CA_DIR};
};

TEST_F(HttpGet, StreamsTheFinalResponseAfterRedirects) {
    // Sent in pieces of 10,000 bytes with pauses, so it should reach the body callback in several
    // calls. Only "more than one" is checked, because the sizes handed on need not be the
    // server's. The hops carry their own X-Part and body, which would show if a redirect's answer
    // leaked through.
    const std::string body(100'000, 'q');
    routes({{"/file",
             {{"body", body},
              {"reason", "Fine"},
              {"headers", {{"X-Part", "final"}, {"X-Folded", "a"}}},
              {"chunk_size", 10'000},
              {"chunk_delay_ms", 5}}},
            {"/hop",
             {{"redirect", "/__redirect/2/file"},
              {"headers", {{"X-Part", "hop"}}},
              {"body", "moved"}}}});
    Transfer t = get("/hop");
    ASSERT_TRUE(t.result.has_value()) << t.result.error().text;
    ASSERT_EQ(t.heads.size(), 1u);
    EXPECT_EQ(t.heads[0].status, 200);
    EXPECT_EQ(header(t.heads[0], "X-Part"), "final");
    EXPECT_EQ(header(t.heads[0], "Content-Length"), "100000");
    EXPECT_EQ(t.body, body);
    EXPECT_GT(t.chunk_sizes.size(), 1u);
}

TEST_F(HttpGet, DeliversTheHeadOfResponsesWithoutBody) {
    // No body byte arrives here to prompt the head callback, yet the head must still be delivered.
    // A 410 counts as a successful transfer: judging the status is left to the caller.
    routes({{"/none", {{"status", 204}}}, {"/gone", {{"status", 410}, {"body", ""}}}});
    for (auto [path, status] : {std::pair{"/none", 204}, std::pair{"/gone", 410}}) {
        Transfer t = get(path);
        ASSERT_TRUE(t.result.has_value()) << path << ": " << t.result.error().text;
        ASSERT_EQ(t.heads.size(), 1u) << path;
        EXPECT_EQ(t.heads[0].status, status);
        EXPECT_TRUE(t.chunk_sizes.empty());
    }
}

TEST_F(HttpGet, SendsTheRequestHeadersAndTheUserAgent) {
    routes({{"/h", {{"status", 204}}}});
    HttpRequest with_headers = request("/h");
    with_headers.headers = {{"Accept", "application/octet-stream"}, {"X-Empty", ""}};
    with_headers.user_agent = updater_user_agent("9.8.7-rc.1");
    ASSERT_TRUE(get(with_headers).result.has_value());
    auto asked = server.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(asked[0].header("User-Agent"), "quorvan-updater/9.8.7-rc.1");
    bool empty_sent = false;
    // Walks the raw list to tell a header sent with an empty value from one that was not sent.
    for (const auto& [name, value] : asked[0].headers)
        empty_sent = empty_sent || (name == "X-Empty" && value.empty());
    EXPECT_TRUE(empty_sent);
}

TEST_F(HttpGet, BodyEndingBeforeItsLengthIsAnError) {
    // Both bodies stop after 1000 of 5000 bytes. The first then falls short of its announced
    // length, the second lacks its closing chunk. Bytes that came before the break may already
    // have been handed on, hence the upper bound below.
    routes({{"/short", {{"body", std::string(5000, 'x')}, {"truncate_at", 1000}}},
            {"/chunked",
             {{"body", std::string(5000, 'x')}, {"chunked", true}, {"truncate_at", 1000}}}});
    for (std::string_view path : {"/short", "/chunked"}) {
        if (path == "/chunked" && test::under_wine()) {
            std::printf("[ SKIPPED  ] %s: Wine's WinHTTP ends a chunked body cut short as if it "
                        "were whole\n",
                        std::string(path).c_str());
            continue;
        }
        Transfer t = get(path);
        ASSERT_FALSE(t.result.has_value()) << path;
        EXPECT_LE(t.body.size(), 1000u);
    }
}

TEST_F(HttpGet, BodyWithoutLengthEndsWithTheConnection) {
    // With neither a length nor chunks, the closing of the connection is the regular end of the
    // body, so here it is a success.
    routes({{"/open", {{"body", std::string(3000, 'y')}, {"content_length", "none"}}}});
    Transfer t = get("/open");
    ASSERT_TRUE(t.result.has_value()) << t.result.error().text;
    EXPECT_EQ(t.body.size(), 3000u);
}

TEST_F(HttpGet, MaxBodyBytesBoundsAnnouncedAndStreamedBodies) {
    const std::string body(4096, 'z');
    routes({{"/announced", {{"body", body}}},
            {"/streamed", {{"body", body}, {"chunked", true}, {"chunk_size", 1000}}}});
    // The bound is inclusive: 4096 bytes pass a limit of 4096 and fail one of 4095. "/announced"
    // can be refused from its length alone, while "/streamed" gives none and has to be counted as
    // it arrives. Even then no more than the limit may be handed on.
    struct Case {
        std::string path;
        std::uint64_t limit;
        bool ok;
    };
    for (const Case& c : {Case{"/announced", 4096, true}, Case{"/announced", 4095, false},
                          Case{"/streamed", 4096, true}, Case{"/streamed", 4095, false}}) {
        HttpRequest bounded = request(c.path);
        bounded.max_body_bytes = c.limit;
        Transfer t = get(bounded);
        EXPECT_EQ(t.result.has_value(), c.ok) << c.path << " " << c.limit;
        if (!c.ok) {
            EXPECT_NE(t.result.error().text.find("4095"), std::string::npos)
                << t.result.error().text;
            EXPECT_LE(t.body.size(), 4095u);
        }
    }
    // A length announced beyond the bound is refused before any byte is handed on.
    HttpRequest small = request("/announced");
    small.max_body_bytes = 10;
    Transfer refused = get(small);
    EXPECT_TRUE(refused.chunk_sizes.empty());
}

TEST_F(HttpGet, StallTimeOutEndsATransferThatGoesSilent) {
    // Silent after the head, and silent in the middle of the body.
    routes({{"/after-head", {{"body", std::string(5000, 's')}, {"stall_after", 0}}},
            {"/mid-body", {{"body", std::string(5000, 's')}, {"stall_after", 100}}}});
    // Bytes that came before the silence are still delivered although the transfer fails: none for
    // the first path, 100 for the second.
    for (auto [path, received] : {std::pair{"/after-head", 0u}, std::pair{"/mid-body", 100u}}) {
        HttpRequest stalling = request(path);
        stalling.stall_timeout = std::chrono::seconds(1);
        Transfer t = get(stalling);
        ASSERT_FALSE(t.result.has_value()) << path;
        EXPECT_NE(t.result.error().text.find("too slow"), std::string::npos)
            << t.result.error().text;
        // The head is handed on as soon as it is complete.
        ASSERT_EQ(t.heads.size(), 1u) << path;
        EXPECT_EQ(t.heads[0].status, 200);
        EXPECT_EQ(t.body.size(), received) << path;
    }
}

TEST_F(HttpGet, CallbackErrorsStopTheTransferAndAreReturned) {
    routes({{"/f", {{"body", std::string(50'000, 'c')}, {"chunk_size", 1000}}}});
    // Must stay 0: once the head callback refuses, the body callback may not be called. The error
    // text has to come back unchanged.
    int chunks = 0;
    auto stopped_at_head = http_get(
        request("/f"),
        [](const HttpResponseHead&) -> std::expected<void, HttpError> {
            return std::unexpected(HttpError{"`no`"});
        },
        [&](std::span<const std::uint8_t>) -> std::expected<void, HttpError> {
            ++chunks;
            return {};
        });
    ASSERT_FALSE(stopped_at_head.has_value());
    EXPECT_EQ(stopped_at_head.error().text, "`no`");
    EXPECT_EQ(chunks, 0);

    auto stopped_in_body = http_get(
        request("/f"), [](const HttpResponseHead&) -> std::expected<void, HttpError> { return {}; },
        [&](std::span<const std::uint8_t>) -> std::expected<void, HttpError> {
            return std::unexpected(HttpError{"disk full"});
        });
    ASSERT_FALSE(stopped_in_body.has_value());
    EXPECT_EQ(stopped_in_body.error().text, "disk full");
}

TEST_F(HttpGet, ChunkedBodyIgnoresItsContentLength) {
    const std::string body(5000, 'k');
    // Chunked framing decides where the body ends, so both lengths must be ignored. Trusting 99999
    // would refuse the 5000 bytes against the 50,000 limit or wait for more; trusting 10 would cut
    // them short.
    routes({{"/longer", {{"body", body}, {"chunked", true}, {"content_length", "99999"}}},
            {"/shorter",
             {{"body", body}, {"chunked", true}, {"content_length", "10"}, {"chunk_size", 1000}}}});
    for (std::string_view path : {"/longer", "/shorter"}) {
        HttpRequest bounded = request(path);
        bounded.max_body_bytes = 50'000; // below the bogus announcement of /longer
        Transfer t = get(bounded);
        ASSERT_TRUE(t.result.has_value()) << path << ": " << t.result.error().text;
        EXPECT_EQ(t.body, body) << path;
    }
}

TEST_F(HttpGet, NamedProxyTunnelsTheRequest) {
    // The proxy itself speaks plain HTTP, while the request inside the tunnel goes to the
    // fixture's server. The proxy should therefore record nothing but one CONNECT naming that
    // server's host and port.
    test::ServerOptions plain;
    plain.plain = true;
    test::ScriptedServer proxy{QUORVAN_TEST_CA_DIR, plain};
    routes({{"/p", {{"body", "through"}}}});
    HttpRequest proxied = request("/p");
    // By address: Wine's WinHTTP fails the tunnelled handshake through a proxy
    // named "localhost".
    proxied.proxy = proxy.url("", "127.0.0.1");
    Transfer t = get(proxied);
    ASSERT_TRUE(t.result.has_value()) << t.result.error().text;
    // The head handed on is the server's, not the tunnel's "200 Connection established".
    ASSERT_EQ(t.heads.size(), 1u);
    EXPECT_EQ(header(t.heads[0], "Content-Length"), "7");
    EXPECT_EQ(t.body, "through");
    auto tunnels = proxy.requests();
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_EQ(tunnels[0].method, "CONNECT");
    EXPECT_EQ(tunnels[0].target,
              std::string(test::loopback_host) + ":" + std::to_string(server.port()));
    // Wine's WinHTTP asks in the absolute form inside the tunnel, which names
    // the same resource.
    EXPECT_EQ(server.targets(),
              std::vector<std::string>{test::under_wine() ? server.url("/p") : "/p"});
}

TEST_F(HttpGet, StopRequestEndsTheTransferPromptly) {
    using Clock = std::chrono::steady_clock;
    routes({{"/late", {{"body", "x"}, {"delay_ms", 30'000}}},
            {"/stalled", {{"body", std::string(5000, 's')}, {"stall_after", 100}}}});
    struct Case {
        std::string path;
        bool stop_beforehand;
        std::size_t body_before_stop; // the stop comes once this much has arrived
    };
    // The stop arrives while waiting for the head, in the middle of the body, and before the
    // transfer starts.
    for (const Case& c :
         {Case{"/late", false, 0}, Case{"/stalled", false, 100}, Case{"/stalled", true, 0}}) {
        std::stop_source source;
        HttpRequest stoppable = request(c.path);
        stoppable.stop = source.get_token();
        // Were the stop ignored, this would end the test instead of hanging it.
        stoppable.stall_timeout = std::chrono::seconds(60);
        // Atomic because the body callback writes it while the stopper thread reads it.
        std::atomic<std::size_t> received{0};
        // Needs no atomic: it is written either before the stopper starts or by the stopper
        // itself, and is read only after the join.
        Clock::time_point stopped_at{};
        if (c.stop_beforehand) {
            stopped_at = Clock::now();
            source.request_stop();
        }
        // Wine's WinHTTP may hold back bytes that arrived just before the
        // server went silent until more come; there the stop comes after a
        // while without them.
        const auto wait_for_body_until =
            Clock::now() + (test::under_wine() ? std::chrono::seconds(3) : std::chrono::hours(1));
        // Two stop signals are in play: cancelled ends this helper thread, source ends the
        // transfer.
        std::jthread stopper([&](std::stop_token cancelled) {
            if (c.stop_beforehand)
                return;
            while (received < c.body_before_stop && !cancelled.stop_requested() &&
                   Clock::now() < wait_for_body_until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Long enough for the client to be waiting on the silent server.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Stamped before the stop is requested; the other way round, the transfer could return
            // before the stamp and look as if it had ended too early.
            stopped_at = Clock::now();
            source.request_stop();
        });
        Transfer t;
        t.result = http_get(
            stoppable,
            [&](const HttpResponseHead& head) -> std::expected<void, HttpError> {
                t.heads.push_back(head);
                return {};
            },
            [&](std::span<const std::uint8_t> chunk) -> std::expected<void, HttpError> {
                t.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                received = t.body.size();
                return {};
            });
        const auto returned_at = Clock::now();
        // A transfer that ended without the stop must not leave the stopper waiting.
        stopper.request_stop();
        // Joined by hand because stopped_at is read below, before the jthread's destructor would
        // join.
        stopper.join();
        ASSERT_FALSE(t.result.has_value()) << c.path;
        EXPECT_EQ(t.result.error().text, "the transfer was stopped");
        // If the transfer had ended by itself, the stopper would stamp its time later and this
        // would fail. The 5 seconds below are far less than the 30-second delay and the 60-second
        // stall limit, so only the stop explains so quick a return.
        EXPECT_GE(returned_at, stopped_at) << c.path;
        EXPECT_LT(returned_at - stopped_at, std::chrono::seconds(5)) << c.path;
        if (test::under_wine())
            EXPECT_LE(t.body.size(), c.body_before_stop) << c.path;
        else
            EXPECT_EQ(t.body.size(), c.body_before_stop) << c.path;
        // "/late" holds back its whole answer, and a transfer stopped beforehand gets none, so a
        // head is expected only where body bytes were awaited.
        EXPECT_EQ(t.heads.size(), c.body_before_stop > 0 ? 1u : 0u) << c.path;
    }
}

TEST_F(HttpGet, LowSpeedBoundEndsATricklingTransferOnly) {
    // 100 bytes a second against a bound of 500 bytes in any 500 ms; then
    // about 20 000 bytes a second, well above it.
    routes({{"/trickle",
             {{"body", std::string(3000, 't')}, {"chunk_size", 10}, {"chunk_delay_ms", 100}}},
            {"/slow",
             {{"body", std::string(20'000, 's')}, {"chunk_size", 1000}, {"chunk_delay_ms", 50}}}});
    // "/trickle" brings about 50 bytes in each 500 ms and would need 30 seconds to finish, so it
    // must fail part-way. "/slow" takes about a second, longer than one window, so the bound
    // really applies to it and is met.
    for (auto [path, ok] : {std::pair{"/trickle", false}, std::pair{"/slow", true}}) {
        HttpRequest bounded = request(path);
        bounded.low_speed = HttpRequest::LowSpeedBound{500, std::chrono::milliseconds(500)};
        Transfer t = get(bounded);
        ASSERT_EQ(t.result.has_value(), ok) << path;
        if (ok) {
            EXPECT_EQ(t.body.size(), 20'000u);
        } else {
            EXPECT_EQ(t.result.error().text,
                      "the transfer is too slow: fewer than 500 bytes received in 500 ms");
            EXPECT_LT(t.body.size(), 3000u);
        }
    }
}

TEST_F(HttpGet, ExceptionsFromCallbacksBecomeErrors) {
    routes({{"/f", {{"body", std::string(50'000, 'c')}, {"chunk_size", 1000}}}});
    struct Case {
        std::string name;
        bool in_head;
        std::function<void()> raise;
        std::string text;
    };
    // An exception must not escape http_get. Running out of memory has its own wording, other
    // standard exceptions add their what() text, and a thrown value of another type, such as the
    // int 7, leaves only the general sentence.
    const Case cases[] = {
        {"bad_alloc in head", true, [] { throw std::bad_alloc(); },
         "out of memory while receiving the answer"},
        {"bad_alloc in body", false, [] { throw std::bad_alloc(); },
         "out of memory while receiving the answer"},
        {"runtime_error in body", false, [] { throw std::runtime_error("boom"); },
         "the answer could not be handled: boom"},
        {"int in head", true, [] { throw 7; }, "the answer could not be handled"},
    };
    for (const Case& c : cases) {
        int chunks = 0;
        auto result = http_get(
            request("/f"),
            [&](const HttpResponseHead&) -> std::expected<void, HttpError> {
                if (c.in_head)
                    c.raise();
                return {};
            },
            [&](std::span<const std::uint8_t>) -> std::expected<void, HttpError> {
                ++chunks;
                if (!c.in_head)
                    c.raise();
                return {};
            });
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().text, c.text) << c.name;
        // One call at most: after the body callback throws, it is not called for the rest of the
        // 50,000 bytes.
        EXPECT_EQ(chunks, c.in_head ? 0 : 1) << c.name;
    }
}

TEST_F(HttpGet, OnlyHttpAndHttpsAddressesAreFetched) {
    for (std::string_view url :
         {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        HttpRequest other;
        other.url = std::string(url);
        Transfer t = get(other);
        ASSERT_FALSE(t.result.has_value()) << url;
        // Refused before any answer, so the head callback is not reached.
        EXPECT_TRUE(t.heads.empty());
    }
}

TEST(CheckHttpClientSettings, RefusesWhatCannotMakeAClient) {
    struct Case {
        std::optional<std::string> proxy;
        bool no_proxy;
        HeaderList headers;
        bool ok;
    };
    // A proxy needs a scheme the client can use as well as a host, so a bare "proxy.example:3128"
    // is refused. A line break in a header value would start a second header line, and a colon or
    // an empty string cannot be a header name.
    const Case cases[] = {
        {std::nullopt, false, {{"Accept", "application/json"}}, true},
        {"http://proxy.example:3128", false, {}, true},
#ifdef _WIN32
        {"socks5h://127.0.0.1:1080", false, {}, false}, // WinHTTP has no SOCKS
#else
        {"socks5h://127.0.0.1:1080", false, {}, true},
#endif
        {"proxy.example:3128", false, {}, false},
        {"mailto:x@y.example", false, {}, false},
        {"file:///tmp/proxy", false, {}, false},
        // Switched off, the proxy is not used and so not judged.
        {"::", true, {}, true},
        {std::nullopt, false, {{"X-A", "b\r\nHost: evil"}}, false},
        {std::nullopt, false, {{"X-A:", "b"}}, false},
        {std::nullopt, false, {{"", "b"}}, false},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = "https://a.example/";
        request.proxy = c.proxy;
        request.no_proxy = c.no_proxy;
        request.headers = c.headers;
        auto result = check_http_client_settings(request);
        EXPECT_EQ(result.has_value(), c.ok) << c.proxy.value_or("(no proxy)");
        if (!result) {
        }
    }
}

// The pace rules on a simulated clock: a backend checks every 10 ms and
// reports what arrived in between.
TEST(TransferPace, StallAndLowSpeedBounds) {
    using std::chrono::milliseconds;
    struct Case {
        std::string name;
        // Must be in order of time, because the loop below walks the list once with a single
        // iterator.
        std::vector<std::pair<int, int>> arrivals; // (ms, bytes)
        bool stall;                                // 5 s
        bool connected;                            // at 0 ms
        int end_ms;
        // The first failing check must fall within this range, ends included; nullopt means that
        // no check may fail.
        std::optional<std::pair<int, int>> fails_between_ms;
    };
    // Against a bound of 100 bytes in 1000 ms, 20 bytes every 100 ms make about 200 and pass,
    // while 5 bytes make about 50 and fail.
    std::vector<std::pair<int, int>> steady, trickle;
    for (int ms = 0; ms <= 3000; ms += 100) {
        steady.emplace_back(ms, 20);
        trickle.emplace_back(ms, 5);
    }
    // The trickle can fail only once a full window has passed, at 1000 ms; the range allows a few
    // checks more. In the burst case the bytes of 950 ms keep the window filled until about 1950
    // ms. The low-speed bound is set in every case, so the cases without an answer show that it
    // does not count while nothing has arrived: only the stall bound ends them, at 5000 ms.
    const Case cases[] = {
        {"steady above the bound", steady, true, true, 3000, std::nullopt},
        {"trickle below the bound", trickle, true, true, 3000, std::pair{1000, 1040}},
        // Enough in the first second, but then a whole window with nothing:
        // any window counts, not only consecutive ones.
        {"silence after a burst", {{0, 100}, {950, 100}}, true, true, 3000, std::pair{1950, 1990}},
        {"no answer, stall bound", {}, true, true, 6000, std::pair{5000, 5000}},
        {"no answer, no stall bound", {}, false, true, 6000, std::nullopt},
        // Connecting is the connect bound's business.
        {"not connected yet", {}, true, false, 6000, std::nullopt},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.low_speed = HttpRequest::LowSpeedBound{100, milliseconds(1000)};
        if (c.stall)
            request.stall_timeout = std::chrono::seconds(5);
        // An arbitrary zero point. TransferPace is handed every time as an argument, so the test
        // needs no sleeping and gives the same result on each run.
        const TransferPace::Clock::time_point start{};
        TransferPace pace(request, start);
        if (c.connected)
            pace.connected(start);
        std::optional<int> failed_at;
        std::string text;
        auto next = c.arrivals.begin();
        // Arrivals due by this tick are reported before the check, with their own times; checking
        // first would judge the window without bytes that had already come. The loop ends at the
        // first failure, so failed_at holds the earliest one.
        for (int ms = 0; ms <= c.end_ms && !failed_at; ms += 10) {
            for (; next != c.arrivals.end() && next->first <= ms; ++next)
                pace.received(next->second, start + milliseconds(next->first));
            if (auto ok = pace.check(start + milliseconds(ms)); !ok) {
                failed_at = ms;
                text = ok.error().text;
            }
        }
        if (!c.fails_between_ms) {
            // The message is evaluated only if the expectation fails, and then failed_at holds a
            // value to read.
            EXPECT_FALSE(failed_at) << c.name << " failed at " << *failed_at << " ms: " << text;
            continue;
        }
        ASSERT_TRUE(failed_at) << c.name;
        EXPECT_GE(*failed_at, c.fails_between_ms->first) << c.name;
        EXPECT_LE(*failed_at, c.fails_between_ms->second) << c.name;
        EXPECT_TRUE(text.starts_with("the transfer is too slow: ")) << text;
    }
}

} // namespace
} // namespace quorvan::net
