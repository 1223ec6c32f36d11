/*
 * Checks how release versions are parsed and compared, how a release document is decoded from
 * JSON, and how the feed fetches that document. The fetch tests run against local servers started
 * inside each test, which share the fixture's certificates, so a whole exchange with TLS,
 * redirects and time limits happens on one machine. A fetch ends either in a decoded release or in
 * an exception whose type tells the stage that failed: transfer, HTTP status, decoding or
 * cancellation. The tests pin that type, and often its code or message too.
 */
#include "host/ReleaseFeed.hpp"

#include "support/LocalServer.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace veltrane {
namespace {

using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;

TEST(ReleaseVersionTest, ReadsDottedNumbers) {
    // A case without numbers must be refused as a whole, not read up to its first bad character:
    // "1.4-beta" does not become 1.4. Blanks and tabs around the text are dropped, but a blank
    // inside or a newline at the end is refused. The twenty nines exceed the largest 64-bit signed
    // value, about 9.2e18, and must be refused too, not wrapped or clamped.
    const struct {
        const char* text;
        std::optional<std::vector<std::int64_t>> numbers;
    } cases[] = {
        {" \tv1.4.2 ", std::vector<std::int64_t>{1, 4, 2}},
        {"\u00A0v1.4\u2009\u3000", std::vector<std::int64_t>{1, 4}}, // no-break, thin and ideographic spaces
        {"1.4\u200B", std::nullopt},                                      // a zero-width space is no separator
        {"+1.2", std::vector<std::int64_t>{1, 2}},
        {"v01.002", std::vector<std::int64_t>{1, 2}},
        {"7", std::vector<std::int64_t>{7}},
        {"V1.4", std::nullopt},
        {"1.4-beta", std::nullopt},
        {"1..4", std::nullopt},
        {"1.4.", std::nullopt},
        {".1", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"1.-2", std::nullopt},
        {"1. 2", std::nullopt},
        {"1.2\n", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto version = ReleaseVersion::parse(c.text);
        // Leaves the test on a mismatch, so the expected numbers are sure to be there when they
        // are dereferenced below.
        ASSERT_EQ(version.has_value(), c.numbers.has_value());
        if (version) {
            EXPECT_EQ(version->numbers, *c.numbers);
        }
    }
    // The description is built from the numbers, not from the text read, so the prefix and the
    // leading zeros are gone.
    EXPECT_EQ(ReleaseVersion::parse("v01.002")->description(), "1.2");
}

TEST(ReleaseVersionTest, ComparesWithMissingPartsAsZero) {
    // Dereferences without a check, so it may be given only texts that parse.
    const auto v = [](const char* text) { return *ReleaseVersion::parse(text); };
    // Parts compare as numbers: 10 is more than 2, though as text "1.10" would sort before "1.2".
    EXPECT_LT(v("1.2"), v("1.10"));
    EXPECT_EQ(v("1.2"), v("1.2.0"));
    // Ordering must agree with equality: a longer version with only zeros added is neither less
    // nor greater.
    EXPECT_FALSE(v("1.2.0") < v("1.2"));
    EXPECT_GT(v("2"), v("1.99.99"));
    EXPECT_LE(v("1.2.0.0"), v("1.2"));
    EXPECT_NE(v("1.2.1"), v("1.2"));
}

TEST(LatestReleaseTest, IsNewerOnlyWhenBothVersionsRead) {
    LatestRelease release{"v2.0", "notes", "https://example.org/x.dmg"};
    EXPECT_TRUE(release.isNewer("1.9.9"));
    // "2" is filled up to 2.0 and so equals the release, and an equal version is not an update.
    EXPECT_FALSE(release.isNewer("2"));
    EXPECT_FALSE(release.isNewer("2.0.1"));
    EXPECT_FALSE(release.isNewer("dev build"));
    // Now the release's own version is the unreadable one; the answer is again false, not an
    // exception.
    release.version = "latest";
    EXPECT_FALSE(release.isNewer("1.0"));
}

TEST(LatestReleaseTest, JSONRoundTripAndRefusals) {
    const LatestRelease release{"v1.3", "Fixes", "https://example.org/download/Veltrane-1.3.dmg"};
    nlohmann::json written = release;
    EXPECT_EQ(written, nlohmann::json::parse(R"({"version":"v1.3","notes":"Fixes",
        "download":"https://example.org/download/Veltrane-1.3.dmg"})"));
    // An unknown key is ignored, so the document can gain fields without breaking this decoder.
    written["extra"] = 5;
    EXPECT_EQ(written.get<LatestRelease>(), release);

    // The kinds keep three failures apart: a missing key, a value or top level of the wrong JSON
    // type, and a string of the right type that is no usable URL, the empty one included.
    const struct {
        const char* json;
        JSONDecodingError::Kind kind;
    } refusals[] = {
        {R"({"version":"1","download":"https://a.b/c"})", JSONDecodingError::Kind::keyNotFound},
        {R"({"version":1,"notes":"n","download":"https://a.b/c"})", JSONDecodingError::Kind::typeMismatch},
        {R"({"version":"1","notes":"n","download":"not a url"})", JSONDecodingError::Kind::dataCorrupted},
        {R"({"version":"1","notes":"n","download":""})", JSONDecodingError::Kind::dataCorrupted},
        {R"(["version"])", JSONDecodingError::Kind::typeMismatch},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.json);
        try {
            (void)nlohmann::json::parse(c.json).get<LatestRelease>();
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST(HTTPReleaseFeedTest, DefaultURLIsTheSitesHTTPSDocument) {
    const auto& url = HTTPReleaseFeed::defaultURL();
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_TRUE(url.ends_with("/download/latest.json")) << url;
    // Comparing addresses shows that both calls refer to one lasting object, so a caller may keep
    // the reference.
    EXPECT_EQ(&url, &HTTPReleaseFeed::defaultURL());
}

constexpr const char* document =
    R"({"version":"v2.1.0","notes":"Faster decoding","download":"https://example.org/Veltrane-2.1.0.dmg","size":3})";

// Serves `response` to every request.
static LocalServer::Handler answering(std::string response) {
    // The response is captured by copy because the handler runs after this function has returned
    // and its parameter is gone.
    return [response](LocalServer::Connection& connection) {
        connection.readRequest();
        connection.write(response);
    };
}

class HTTPReleaseFeedServerTest : public ::testing::Test {
protected:
    // Servers keep to the test body and are given this object's address; as a fixture member it
    // outlives them.
    TestCertificates certificates;
    // A limit of two seconds, and the test CA as the trusted one, without which the servers'
    // certificates are refused.
    HTTPReleaseFeed::Transport trusting() const { return {2, certificates.caFile()}; }
};

TEST_F(HTTPReleaseFeedServerTest, DecodesTheDocumentOverVerifiedHTTPS) {
    LocalServer server(answering(httpResponse("200 OK", document)), &certificates);
    const auto release = HTTPReleaseFeed(server.url("/download/latest.json"), trusting()).latest();
    EXPECT_EQ(release, (LatestRelease{"v2.1.0", "Faster decoding", "https://example.org/Veltrane-2.1.0.dmg"}));
    // Asserted, not expected, because the next line indexes the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /download/latest.json HTTP/1.1\r\n", 0), 0u) << server.requests()[0];
}

TEST_F(HTTPReleaseFeedServerTest, RefusesAServerItCannotVerify) {
    LocalServer server(answering(httpResponse("200 OK", document)), &certificates);
    // Each case breaks one half of verification: the first has the right name but no trusted CA,
    // the second trusts the CA but asks for the server by a name its certificate lacks.
    const struct {
        const char* name;
        std::string url;
        HTTPReleaseFeed::Transport transport;
    } cases[] = {
        {"CA not trusted", server.url("/download/latest.json"), {2, std::nullopt}},
        {"name not in the certificate",
         "https://localhost:" + std::to_string(server.port()) + "/download/latest.json", trusting()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)HTTPReleaseFeed(c.url, c.transport).latest();
            ADD_FAILURE() << "fetched";
        } catch (const TransferError& error) {
            // Some libcurl headers define these as two codes and others as one value, so either is
            // accepted.
            EXPECT_TRUE(error.code() == CURLE_PEER_FAILED_VERIFICATION || error.code() == CURLE_SSL_CACERT)
                << error.what();
        }
    }
    // Verification fails during the handshake, before any HTTP request is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HTTPReleaseFeedServerTest, StatusAndBodyFailures) {
    // The body is no JSON either, so getting the status error shows that the status is judged
    // before the body is decoded.
    LocalServer missing(answering(httpResponse("404 Not Found", "no such file")), &certificates);
    try {
        (void)HTTPReleaseFeed(missing.url("/download/latest.json"), trusting()).latest();
        ADD_FAILURE() << "fetched";
    } catch (const ReleaseFeedError& error) {
        EXPECT_EQ(error, ReleaseFeedError(404));
        EXPECT_STREQ(error.what(), "The release feed answered with HTTP status 404.");
    }

    const struct {
        const char* body;
        JSONDecodingError::Kind kind;
    } bodies[] = {
        {R"({"version":"v2","download":"https://example.org/x"})", JSONDecodingError::Kind::keyNotFound},
        {"<html>maintenance</html>", JSONDecodingError::Kind::dataCorrupted},
    };
    for (const auto& c : bodies) {
        SCOPED_TRACE(c.body);
        LocalServer server(answering(httpResponse("200 OK", c.body)), &certificates);
        try {
            (void)HTTPReleaseFeed(server.url("/download/latest.json"), trusting()).latest();
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST_F(HTTPReleaseFeedServerTest, FollowsRedirectsButNeverDowngrades) {
    LocalServer target(answering(httpResponse("200 OK", document)), &certificates);
    // The target starts first because its URL, with a port known only once it runs, goes into this
    // header. The header text brings its own line ending.
    LocalServer redirecting(
        answering(httpResponse("302 Found", "", "Location: " + target.url("/download/v2.json") + "\r\n")),
        &certificates);
    EXPECT_EQ(HTTPReleaseFeed(redirecting.url("/download/latest.json"), trusting()).latest().version, "v2.1.0");
    EXPECT_EQ(target.requests().size(), 1u);

    // Started without certificates, this server speaks plain HTTP, so the redirect to it leaves
    // HTTPS.
    LocalServer plain(answering(httpResponse("200 OK", document)));
    LocalServer downgrading(
        answering(httpResponse("302 Found", "", "Location: " + plain.url("/download/latest.json") + "\r\n")),
        &certificates);
    EXPECT_THROW((void)HTTPReleaseFeed(downgrading.url("/download/latest.json"), trusting()).latest(),
                 TransferError);
    // Counting connections rather than requests shows that the redirect was refused before the
    // plain server was even contacted.
    EXPECT_EQ(plain.connections(), 0);
}

TEST_F(HTTPReleaseFeedServerTest, ASilentServerEndsInTheTimeLimit) {
    LocalServer silent([](LocalServer::Connection& connection) { connection.holdOpen(); }, &certificates);
    const auto started = std::chrono::steady_clock::now();
    try {
        (void)HTTPReleaseFeed(silent.url("/download/latest.json"), {0.3, certificates.caFile()}).latest();
        ADD_FAILURE() << "fetched";
    } catch (const TransferError& error) {
        EXPECT_EQ(error.code(), CURLE_OPERATION_TIMEDOUT) << error.what();
    }
    // The error code alone would not show which limit ended the fetch. Five seconds leaves a slow
    // machine ample room over the 0.3 asked for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(HTTPReleaseFeedServerTest, AStopRequestCancelsTheFetch) {
    LocalServer silent([](LocalServer::Connection& connection) { connection.holdOpen(); }, &certificates);
    std::stop_source stop;
    // Declared after the stop source it refers to, so it is destroyed, and thereby joined, before
    // the source goes.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    // The limit of ten seconds lies far beyond the 100 milliseconds until the stop, so the
    // cancellation comes first and not a timeout.
    EXPECT_THROW((void)HTTPReleaseFeed(silent.url("/download/latest.json"), {10, certificates.caFile()})
                     .latest(stop.get_token()),
                 CancellationError);
}

TEST_F(HTTPReleaseFeedServerTest, AnAnswerPastSixteenKilobytesIsATransferError) {
    // Padded with blanks, the document would still decode: only its size refuses it.
    const std::string padded = std::string(document) + std::string(20 * 1024, ' ');
    LocalServer server(answering(httpResponse("200 OK", padded)), &certificates);
    const auto path = std::filesystem::temp_directory_path() / "veltrane-latest-large.json";
    std::ofstream(path) << padded;
    // The same bytes come over HTTPS and from a file, so the limit must hold whatever the scheme.
    // The 20480 blanks alone already exceed 16384.
    for (const auto& url : {server.url("/download/latest.json"), "file://" + path.string()}) {
        SCOPED_TRACE(url);
        try {
            (void)HTTPReleaseFeed(url, trusting()).latest();
            ADD_FAILURE() << "decoded";
        } catch (const TransferError& error) {
            // Other transfer failures throw the same type, so the message is what proves that the
            // size was the reason.
            EXPECT_NE(std::string(error.what()).find("larger than 16384 bytes"), std::string::npos) << error.what();
        }
    }
    std::filesystem::remove(path);
}

TEST(HTTPReleaseFeedTest, AnAnswerOfAnotherSchemeIsDecodedWithoutStatus) {
    const auto path = std::filesystem::temp_directory_path() / "veltrane-latest-test.json";
    std::ofstream(path) << document;
    // A file transfer has no HTTP status, and its absence must not be taken for a failed answer.
    // No transport is passed, so this also runs with the default one.
    const auto release = HTTPReleaseFeed("file://" + path.string()).latest();
    std::filesystem::remove(path);
    EXPECT_EQ(release.notes, "Faster decoding");
}

} // namespace
} // namespace veltrane
