/*
 * Checks how a requested address becomes an answer from a table of compressed assets. asset_key
 * turns a path into a table key, find_local_asset tries fallback keys down to "/index.html", and
 * serve_local_request checks the origin, decodes the path and adds status, content type and
 * allowed origin. The EmbeddedOrigin tests use the table built into the program, so they see the
 * real page and logo. The other lookup tests fill a BrotliTable by hand, which lets them plant
 * damaged entries and odd contents.
 */
#include "content/local_origin.hpp"
#include "support/brotli_table.hpp"

#include <gtest/gtest.h>

namespace quorvan {
namespace {

using testing::BrotliTable;
using testing::text_of;

constexpr std::string_view origin = "quorvan://localhost";

TEST(AssetKey, TurnsAnyPathIntoATableKey) {
    // Backslashes count as slashes, empty and "." segments are dropped, and one slash is put in
    // front, so "a//b/./c" gives "/a/b/c". The seventh case is x between pairs of backslashes,
    // escaped here, and gives "/x". ".." stays an ordinary segment and does not climb; letter case
    // is kept too.
    const struct {
        std::string_view path, key;
    } cases[] = {
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"a\\b", "/a/b"},
        {"a//b/./c", "/a/b/c"},
        {"../logo.png", "/../logo.png"},
        {"a/../b", "/a/../b"},
        {"\\\\x\\\\", "/x"},
        {"", "/"},
        {"/", "/"},
        {"./.", "/"},
        {"Logo.PNG", "/Logo.PNG"},
        {"...", "/..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asset_key(c.path), c.key) << "path: " << c.path;
}

// The table compiled into the program: what the main window actually gets.
class EmbeddedOrigin : public ::testing::Test {
  protected:
    // Members are initialised in the order of declaration, so assets must stay above page, which
    // reads from it.
    const BuiltinAssets& assets = embedded_builtin_assets();
    const std::vector<std::uint8_t> page = *read_builtin_asset(assets, "/index.html");
    // Read from the source tree, not from the table, so a served body equal to it also shows that
    // the embedded copy matches the file.
    const std::vector<std::uint8_t> logo = testing::read_source_file("frontend-shell/logo.png");
};

// A path that names no entry gets the page with status 200, so a failed lookup shows up as the
// page where the logo is expected. Escapes are decoded before the key is built: "%6C" is "l", and
// "%5C" is a backslash, which the key treats as a slash. "/img/../logo.png" yields the page
// because ".." is not resolved, and "/LOGO.PNG" because keys are case-sensitive.
TEST_F(EmbeddedOrigin, AnswersEveryPathWithThePageOrTheLogo) {
    enum Body { the_page, the_logo };
    const struct {
        std::string_view uri;
        Body body;
    } cases[] = {
        {"quorvan://localhost", the_page},
        {"quorvan://localhost/", the_page},
        {"quorvan://localhost/index.html", the_page},
        {"quorvan://localhost/index", the_page},
        {"quorvan://localhost/index.html/", the_page},
        {"quorvan://localhost/?from=start", the_page},
        {"quorvan://localhost/logo.png", the_logo},
        {"quorvan://localhost/logo.png?v=2#top", the_logo},
        {"quorvan://localhost/logo.png#frag?not-a-query", the_logo},
        {"quorvan://localhost/logo.png/", the_logo},
        // One trailing slash goes first; the empty segment left is dropped by the key.
        {"quorvan://localhost/logo.png//", the_logo},
        {"quorvan://localhost/%6Cogo.png", the_logo},
        {"quorvan://localhost/%6cogo%2Epng", the_logo},
        {"quorvan://localhost//logo.png", the_logo},
        {"quorvan://localhost/./logo.png", the_logo},
        {"quorvan://localhost/\\logo.png", the_logo},
        {"quorvan://localhost/%5Clogo.png", the_logo},
        {"quorvan://localhost/LOGO.PNG", the_page},
        {"quorvan://localhost/Logo.png", the_page},
        {"quorvan://localhost/../logo.png", the_page},
        {"quorvan://localhost/img/../logo.png", the_page},
        {"quorvan://localhost/%FF%FE.png", the_page},
        {"quorvan://localhost/%C3%28logo.png", the_page},
        {"quorvan://localhost/favicon.ico", the_page},
        {"quorvan://localhost/styles/app.css", the_page},
        {"quorvan://localhost/%", the_page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const LocalResponse response = serve_local_request(assets, origin, c.uri);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.access_control_allow_origin, origin);
        if (c.body == the_logo) {
            EXPECT_EQ(response.content_type, "image/png");
            EXPECT_EQ(response.body, logo);
        } else {
            // favicon.ico too: the page's bytes are recognised as HTML before
            // the extension is looked at.
            EXPECT_EQ(response.content_type, "text/html");
            EXPECT_EQ(response.body, page);
        }
    }
}

// The scheme's handler hears every host a page can name; served under
// another host, the splash page would sit inside a remote page's frame with
// an origin no check knows as ours.
TEST_F(EmbeddedOrigin, OtherHostsAreNotFound) {
    // The origin must match exactly. Other letter case, a longer host that starts with
    // "localhost", an added port or user name, a missing host and an empty address are all
    // refused, with no fallback to the page.
    for (std::string_view uri :
         {"quorvan://LOCALHOST/", "quorvan://Localhost/logo.png", "quorvan://localhostx/logo.png",
          "quorvan://localhost.evil/", "quorvan://localhost:8080/", "quorvan://user@localhost/",
          "quorvan://127.0.0.1/", "quorvan:///logo.png", "quorvan:logo.png",
          "https://app.quorvan.example/logo.png", ""}) {
        SCOPED_TRACE(uri);
        const LocalResponse response = serve_local_request(assets, origin, uri);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "not found");
    }
    // After the origin the address may end at once or go on with a query; no slash is required.
    EXPECT_EQ(serve_local_request(assets, origin, "quorvan://localhost").status, 200);
    EXPECT_EQ(serve_local_request(assets, origin, "quorvan://localhost?x#y").status, 200);
}

TEST_F(EmbeddedOrigin, APostIsTheSameRequestAsAGet) {
    // The web view hands over only the URI; method and body never reach the
    // handler, so a POST and a GET of one address must answer alike.
    const std::string_view uri = "quorvan://localhost/logo.png";
    const LocalResponse get = serve_local_request(assets, origin, uri);
    const LocalResponse post = serve_local_request(assets, origin, uri);
    EXPECT_EQ(post.status, get.status);
    EXPECT_EQ(post.content_type, get.content_type);
    EXPECT_EQ(post.body, get.body);
    EXPECT_EQ(post.body, logo);
}

TEST_F(EmbeddedOrigin, TheOriginIsAParameter) {
    // The expected host comes from the argument: the same table answers under another scheme and
    // host once they are passed in, and the allowed origin echoes them.
    for (std::string_view other : {"http://quorvan.localhost", "https://quorvan.localhost"}) {
        SCOPED_TRACE(other);
        // The joined address is a temporary that dies at the end of this statement, while the
        // response is read afterwards, so the response must not refer into the address.
        const LocalResponse response =
            serve_local_request(assets, other, std::string(other) + "/logo.png");
        EXPECT_EQ(response.access_control_allow_origin, other);
        EXPECT_EQ(response.body, logo);
    }
}

TEST(FindLocalAsset, ADamagedEntryFallsThroughToTheNextKey) {
    // An entry that fails to decompress counts as absent instead of ending the lookup. "/help" has
    // no entry of its own and "/help.html" is cut short, so "/help/index.html" answers. "/news"
    // has only a truncated "/news/index.html", so the search ends at "/index.html".
    BrotliTable table;
    table.add("/index.html", "<html>home</html>")
        .add_corrupted("/guide", "guide, plain")
        .add("/guide.html", "<html>guide page</html>")
        .add_truncated("/help.html", "<html>help page</html>")
        .add("/help/index.html", "<html>help folder</html>")
        .add_corrupted("/logo.png", "\x89PNG\r\n\x1A\n....")
        .add_truncated("/news/index.html", "<html>news</html>");
    const struct {
        std::string_view path, key, body;
    } cases[] = {
        {"/guide", "/guide.html", "<html>guide page</html>"},
        {"/help", "/help/index.html", "<html>help folder</html>"},
        {"/logo.png", "/index.html", "<html>home</html>"},
        {"/news", "/index.html", "<html>home</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = find_local_asset(table.assets(), c.path);
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_EQ(found->key, c.key);
        EXPECT_EQ(text_of(found->bytes), c.body);
        EXPECT_EQ(found->content_type, "text/html");
    }
}

TEST(ServeLocalRequest, AnswersFiveHundredWhenThePageItselfCannotBeRead) {
    // With "/index.html" unreadable there is nothing left to fall back to. An empty table fails in
    // the same way as a damaged page.
    BrotliTable damaged;
    damaged.add_corrupted("/index.html", "<html>home</html>").add("/logo.png", "\x89PNG\r\n\x1A\n");
    BrotliTable empty;
    // The message names the decoded path less one slash at each end: "/missing/page/" gives
    // "missing/page", "//twice" keeps its second slash, and an empty path is named index.html. The
    // stray byte of "%FF" becomes U+FFFD, which is EF BF BD in UTF-8.
    const struct {
        const BrotliTable* table;
        std::string_view uri, body;
    } cases[] = {
        {&damaged, "quorvan://localhost/", "asset not found: index.html"},
        {&damaged, "quorvan://localhost", "asset not found: index.html"},
        {&damaged, "quorvan://localhost/missing/page/", "asset not found: missing/page"},
        {&damaged, "quorvan://localhost/%41b%20c?q", "asset not found: Ab c"},
        {&damaged, "quorvan://localhost/%FFx", "asset not found: \xEF\xBF\xBDx"},
        {&damaged, "quorvan://localhost//twice", "asset not found: /twice"},
        {&empty, "quorvan://localhost/logo.png", "asset not found: logo.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const LocalResponse response = serve_local_request(c.table->assets(), origin, c.uri);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.content_type, "text/plain");
        EXPECT_EQ(response.access_control_allow_origin, origin);
        EXPECT_EQ(text_of(response.body), c.body);
    }
    // The logo is still served: only the page's absence is fatal to a request.
    EXPECT_EQ(serve_local_request(damaged.assets(), origin, "quorvan://localhost/logo.png").status,
              200);
}

TEST(FindLocalAsset, ContentTypeComesFromTheBytesThenTheExtension) {
    // Recognisable bytes beat the extension: PNG bytes under a .json name are image/png. A .svg
    // name is the exception and wins even over HTML or PNG bytes. Extensions are matched by exact
    // case, so ".CSS" is unknown, and an unknown or absent one means text/html. The explicit
    // length 10 for "/picture.json" keeps the two NUL bytes after the eight-byte PNG signature,
    // which a plain literal would lose.
    BrotliTable table;
    table.add("/index.html", "<!DOCTYPE html><title>home</title>")
        .add("/style.css", "body { color: red }")
        .add("/less.less", "@c: red;")
        .add("/app.js", "console.log(1)")
        .add("/app.mjs", "export {}")
        .add("/data.json", "{}")
        .add("/data.jsonld", "{}")
        .add("/table.csv", "a,b")
        .add("/notes.txt", "plain")
        .add("/bom.md", "\xEF\xBB\xBFplain with a byte-order mark")
        .add("/doc.rtf", "{\\rtf1}")
        .add("/blob.bin", "\x01\x02")
        .add("/clip.mp4", "not really")
        .add("/icon.ico", "not really")
        .add("/readme.md", "# Title")
        .add("/noext", "just words")
        .add("/Style.CSS", "body {}")
        .add("/drawing.svg", "<html>svg that looks like html</html>")
        .add("/picture.svg", "\x89PNG\r\n\x1A\n")
        .add("/shown.txt", "<p>looks like html")
        .add("/picture.json", std::string_view("\x89PNG\r\n\x1A\n\0\0", 10))
        .add("/archive.txt", "PK\x03\x04rest");
    const struct {
        std::string_view path, type;
    } cases[] = {
        {"/style.css", "text/css"},
        {"/less.less", "text/css"},
        {"/app.js", "text/javascript"},
        {"/app.mjs", "text/javascript"},
        {"/data.json", "application/json"},
        {"/data.jsonld", "application/ld+json"},
        {"/table.csv", "text/csv"},
        {"/notes.txt", "text/plain"},
        // Recognised as text/plain by its byte-order mark: not good enough, the
        // extension decides (and .md is not in the table).
        {"/bom.md", "text/html"},
        {"/doc.rtf", "application/rtf"},
        {"/blob.bin", "application/octet-stream"},
        {"/clip.mp4", "video/mp4"},
        {"/icon.ico", "image/vnd.microsoft.icon"},
        {"/readme.md", "text/html"},
        {"/noext", "text/html"},
        {"/Style.CSS", "text/html"},
        {"/drawing.svg", "image/svg+xml"},
        {"/picture.svg", "image/svg+xml"},
        {"/shown.txt", "text/html"},
        {"/picture.json", "image/png"},
        {"/archive.txt", "application/zip"},
        // The page served for an unknown path is judged by its bytes, with the
        // requested path's extension as the fallback only.
        {"/unknown.css", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = find_local_asset(table.assets(), c.path);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->content_type, c.type);
    }
}

TEST(FindLocalAsset, TheRequestedPathDecidesTheFallbackTypeNotTheKeyFound) {
    BrotliTable table;
    // These bytes match no known type, so the extension has to decide. If the extension of the key
    // found were used, all three paths would come out as text/html.
    table.add("/index.html", "no markup at all");
    const struct {
        std::string_view path, type;
    } cases[] = {{"/", "text/html"}, {"/x.css", "text/css"}, {"/x.json", "application/json"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto found = find_local_asset(table.assets(), c.path);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->key, "/index.html");
        EXPECT_EQ(found->content_type, c.type);
    }
}

TEST(FindLocalAsset, InvalidUtf8IsRepairedInHtmlOnly) {
    // E9 opens a three-byte sequence but a space follows, and F0 9F 98 is a four-byte sequence
    // without its last byte. Each becomes a single U+FFFD: the three bytes of the second are
    // replaced together, not one by one.
    const std::string_view broken = "<p>caf\xE9 \xF0\x9F\x98 ok</p>";
    BrotliTable table;
    table.add("/index.html", broken).add("/raw.bin", broken);
    const auto html = find_local_asset(table.assets(), "/index.html");
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(text_of(html->bytes), "<p>caf\xEF\xBF\xBD \xEF\xBF\xBD ok</p>");
    // The same bytes come back untouched here, so the entry's name, not a look at its contents,
    // decides whether they are repaired.
    const auto raw = find_local_asset(table.assets(), "/raw.bin");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(text_of(raw->bytes), broken);
}

} // namespace
} // namespace quorvan
