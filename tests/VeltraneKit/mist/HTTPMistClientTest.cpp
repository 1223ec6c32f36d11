#include "mist/HTTPMistClient.hpp"

#include "MistPrinting.hpp"
#include "host/Log.hpp"
#include "host/diagnostics/Diagnostics.hpp"
#include "mist/MistClientSearch.hpp"
#include "support/LocalServer.hpp"
#include "kit/Memory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

namespace veltrane {
namespace {

using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;

constexpr const char* orgID = "6f4bf402-45f9-11e6-a5a6-0242ac110002";
// The tests also spell this value out and search for its pieces "tok-" and "5ecret", so that a
// partly cut token is found too. A change here must be carried into those literals.
constexpr const char* secret = "tok-5ecret-9f8e";

// Reads the request before it writes, so the head is there for the test to inspect. The response
// is captured by value and outlives the temporary string the callers pass.
static LocalServer::Handler answering(std::string response) {
    return [response](LocalServer::Connection& connection) {
        connection.readRequest();
        connection.write(response);
    };
}

class HTTPMistClientTest : public ::testing::Test {
protected:
    TestCertificates certificates;
    // Time stands still during a test, so its calls fall within one hour and the "N calls in the
    // hour" figures are exact.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    // Shared by the clients one test makes: client() returns a new client per call, yet their
    // calls add up here.
    std::shared_ptr<MistRateBudget> budget = std::make_shared<MistRateBudget>(100, 200, clock);
    std::uint64_t logMark = lastLogID();

    // An empty log gives 0, the same mark that reads the whole store, so nothing written later is
    // missed.
    static std::uint64_t lastLogID() {
        const auto entries = LogStore::shared().entriesSince(0);
        return entries.empty() ? 0 : entries.back().id;
    }

    // Builds a client with the budget the fixture holds at that moment. A test that wants another
    // budget has to replace the member before calling this.
    HTTPMistClient client(const LocalServer& server, HTTPMistClient::Transport transport = {}) {
        // Only an absent CA file is filled in; a test that passes its own keeps it. The transport
        // is a by-value copy, so the caller's object stays as it was.
        if (!transport.caFile) transport.caFile = certificates.caFile();
        return HTTPMistClient(MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()), orgID},
                              MistToken{secret}, transport, budget);
    }

    // The "mist" lines written since the test began.
    std::vector<LogEntry> mistLines() const {
        std::vector<LogEntry> lines;
        for (auto& entry : LogStore::shared().entriesSince(logMark))
            if (entry.category == "mist") lines.push_back(std::move(entry));
        return lines;
    }

    // Runs after the test body, even one that an ASSERT ended early, so a failing test is still
    // searched for leaks.
    void TearDown() override {
        for (const auto& entry : LogStore::shared().entriesSince(logMark)) {
            EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
            // A query must not be logged, and its '?' gives it away. The rule covers the whole
            // message: an error text with a question mark in it would fail here too.
            EXPECT_EQ(entry.message.find('?'), std::string::npos) << entry.message;
            // "q-value" is the marker the tests put into a query, which catches a query logged
            // without its '?'.
            EXPECT_EQ(entry.message.find("q-value"), std::string::npos) << entry.message;
        }
    }
};

// Returns nullopt when the body throws nothing, so comparing the result with an expected MistError
// fails instead of passing unnoticed. Exceptions of other types are not caught and fail the test
// themselves.
static std::optional<MistError> failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const MistError& error) {
        return error;
    }
    return std::nullopt;
}

TEST_F(HTTPMistClientTest, SendsTheEncodedRequestWithTokenAndDecodesTheAnswer) {
    LocalServer server(answering(httpResponse("200 OK", R"({"mac": "0c1a2b3c4d5e", "rssi": -61})")), &certificates);
    // Covers the three kinds of query value: text, none (a bare "flag") and empty ("e="). The
    // slash in "a/b" must become %2F, or one segment would turn into two.
    const auto request = MistRequest::fromParts(
        {"sites", "a/b", "stats"}, {{"mac", "a+b"}, {"q", "q-value&x=1#f"}, {"flag", std::nullopt}, {"e", ""}});
    const auto answer = client(server).get(request);
    EXPECT_EQ(answer, *MistJSON::decode(R"({"mac": "0c1a2b3c4d5e", "rssi": -61})"));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto head = server.requests()[0];
    // rfind with position 0 tests for a prefix: it gives 0 when the head starts with this text and
    // npos otherwise.
    EXPECT_EQ(head.rfind("GET /api/v1/sites/a%2Fb/stats?mac=a%2Bb&q=q-value%26x%3D1%23f&flag&e= HTTP/1.1\r\n", 0), 0u)
        << head;
    EXPECT_NE(head.find("\r\nAuthorization: Token tok-5ecret-9f8e\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept: application/json\r\n"), std::string::npos) << head;

    const auto lines = mistLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::notice);
    // The logged path keeps its percent-encoding but has lost its query. The count includes the
    // call being logged, hence 1 for the first.
    EXPECT_TRUE(std::regex_match(lines[0].message, std::regex(R"(GET /api/v1/sites/a%2Fb/stats: \d+\.\d\d s, 1 calls in the hour)")))
        << lines[0].message;
}

// Each row gets its own server, while the budget and the log mark serve the whole table. Call
// counts and log lines therefore build up in row order.
TEST_F(HTTPMistClientTest, StatusesBecomeErrors) {
    const std::string path = "/api/v1/sites/s/stats/clients/0c1a2b3c4d5e";
    // 1000 bytes: 4 of white space, 12 of opening tags, 970 of 'x' and 14 of closing tags. The
    // expected text shows that the cut at 200 bytes comes before the trimming: 4 + 12 + 184 bytes
    // are kept, then the 4 blanks go, which leaves 196.
    const std::string page = "\r\n  <html><body>" + std::string(1000 - 16 - 14, 'x') + "</body></html>";
    const struct {
        const char* name;
        std::string response;
        MistError error;
    } cases[] = {
        {"empty 2xx", httpResponse("200 OK", ""), MistError::invalidResponse(path + ": not JSON")},
        {"204", httpResponse("204 No Content", ""), MistError::invalidResponse(path + ": not JSON")},
        {"truncated JSON", httpResponse("200 OK", R"({"a": [1, )"), MistError::invalidResponse(path + ": not JSON")},
        {"401", httpResponse("401 Unauthorized", "{}"), MistError::unauthorized()},
        {"403", httpResponse("403 Forbidden", "{}"), MistError::forbidden(path)},
        {"404", httpResponse("404 Not Found", "{}"), MistError::notFound(path)},
        {"429 30", httpResponse("429 Too Many", "", "Retry-After: 30\r\n"), MistError::rateLimited(30.0)},
        {"429 2.9", httpResponse("429 Too Many", "", "Retry-After: 2.9\r\n"), MistError::rateLimited(2.9)},
        {"429 date", httpResponse("429 Too Many", "", "Retry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\n"),
         MistError::rateLimited(std::nullopt)},
        {"429 bare", httpResponse("429 Too Many", ""), MistError::rateLimited(std::nullopt)},
        {"429 twice", httpResponse("429 Too Many", "", "Retry-After: 30\r\nRetry-After: 30\r\n"),
         MistError::rateLimited(std::nullopt)},
        // Not finite, or longer than an hour: the poller waits as it would without the header.
        {"429 inf", httpResponse("429 Too Many", "", "Retry-After: inf\r\n"), MistError::rateLimited(std::nullopt)},
        {"429 1e9", httpResponse("429 Too Many", "", "Retry-After: 1e9\r\n"), MistError::rateLimited(std::nullopt)},
        // A wait that has already passed is no wait: never "retry in -5 s".
        {"429 -5", httpResponse("429 Too Many", "", "Retry-After: -5\r\n"), MistError::rateLimited(std::nullopt)},
        {"503 page", httpResponse("503 Service Unavailable", page),
         MistError::http(503, "<html><body>" + std::string(200 - 16, 'x'))},
        {"500 text", httpResponse("500 Internal Server Error", "\n oops \xff\n"), MistError::http(500, "oops \ufffd")},
        {"418", httpResponse("418 I'm a teapot", ""), MistError::http(418, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(answering(c.response), &certificates);
        // The path goes in already encoded, as MistRequest is filled directly here and not through
        // fromParts.
        const auto error = failureOf([&] { (void)client(server).get(MistRequest{path, {}}); });
        EXPECT_EQ(error, c.error);
        // Has to be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(std::string(error->what()), c.error.what());
        if (error->kind() == MistError::Kind::http) {
            // The size counts bytes, not characters: in "500 text" the single byte \xff becomes
            // U+FFFD, which takes three in UTF-8.
            EXPECT_LE(error->text().size(), 200u);
        }
        // Exactly one request per call: the client reports a 429 or 503 and does not try again by
        // itself.
        EXPECT_EQ(server.requests().size(), 1u);
    }
    // The error keeps 2.9, but its text drops the fraction.
    EXPECT_EQ(MistError::rateLimited(2.9).what(), std::string("Mist rate limit reached (429), retry in 2 s"));

    const auto lines = mistLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    // Index 3 is the "401" row, the fourth call of the table, which is also why the line says 4
    // calls. A row inserted above it shifts both numbers.
    EXPECT_EQ(lines[3].level, LogLevel::error);
    EXPECT_TRUE(std::regex_match(
        lines[3].message,
        std::regex("GET " + path + R"(: Mist refused the token \(401\): wrong, expired or revoked, after \d+\.\d\d s, 4 calls in the hour)")))
        << lines[3].message;
}

// A proxy, a captive portal or a debug page may answer with the request it got, Authorization
// and all: nothing built from such an answer holds the token, whatever it echoes and however.
TEST_F(HTTPMistClientTest, AnEchoedRequestLeavesTheTokenOutOfTheErrorTheLogAndTheReport) {
    const std::string path = "/api/v1/self";
    const struct {
        const char* name;
        // A function of the head and not a fixed text, because the first row sends back what the
        // client really sent.
        std::function<std::string(const std::string& head)> body;
    } cases[] = {
        {"the head as it came", [](const std::string& head) { return head; }},
        {"lower case, on one line", [](const std::string&) { return std::string("<pre>authorization: token ") + secret + " Accept: */*</pre>"; }},
        {"the token alone, in JSON", [](const std::string&) { return std::string(R"({"headers": {"X-Token": ")") + secret + R"("}})"; }},
        {"the token cut at the 200th byte", [](const std::string&) { return std::string(195, 'x') + secret; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A mark per row, so a leak is reported under the row that caused it.
        const auto mark = lastLogID();
        LocalServer server(
            [&c](LocalServer::Connection& connection) {
                const auto head = connection.readRequest();
                connection.write(httpResponse("500 Internal Server Error", c.body(head)));
            },
            &certificates);
        const auto error = failureOf([&] { (void)client(server).get(MistRequest{path, {}}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), MistError::Kind::http);
        const std::string text = error->what();
        EXPECT_EQ(text.find("5ecret"), std::string::npos) << text;
        // Catches the last row: 195 bytes of 'x' leave room for "tok-5" before the cut at 200. The
        // whole token is no longer there to be matched after the cut, so it has to be taken out
        // before.
        EXPECT_EQ(text.find("tok-"), std::string::npos) << text;
        ASSERT_TRUE(server.requests().size() == 1 && server.requests()[0].find(secret) != std::string::npos)
            << "the request carried no token to echo";
        for (const auto& entry : LogStore::shared().entriesSince(mark))
            EXPECT_EQ(entry.message.find("5ecret"), std::string::npos) << entry.message;
        const auto report = Diagnostics::report(std::nullopt, "/nonexistent/tshark", AppBuild{});
        // Checked first, because the token's absence from the report proves nothing unless the
        // error is in it.
        EXPECT_NE(report.find("GET " + path + ": Mist answered 500"), std::string::npos) << "the error is not in the report";
        EXPECT_EQ(report.find("5ecret"), std::string::npos);
    }
    // Two separate rules: an Authorization line loses its whole value up to the line end, even
    // when that is not this client's token ("Token x"), and the token itself is replaced wherever
    // else it stands.
    EXPECT_EQ(HTTPMistClient::withoutSecrets("a\r\nAuthorization: Token x\r\nb tok-5ecret-9f8e c", MistToken{secret}),
              "a\r\nAuthorization: <redacted>\r\nb <redacted> c");
}

// A dense answer costs many times its size as a tree: within the answer limit, "[0,0,…]" and
// "[{},{},…]" are refused while the tree is built. What they take stays below the body (twice its
// size at most while it grows) and the tree's budget: 320 MiB, measured as the rise of this
// process's peak resident memory (held whole, "[0,0,…]" took some 2 GB).
TEST_F(HTTPMistClientTest, ADenseAnswerIsRefusedWithinTheTreesBudget) {
    const std::string path = "/api/v1/sites/s/stats/clients";
    const struct {
        const char* name;
        std::string element;
        bool list; // through siteClients, a list: its smaller answer limit
    } cases[] = {
        {"numbers", "0,", false},
        {"empty objects", "{},", false},
        {"empty objects for the site's clients", "{},", true},
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's red zones and its quarantine of freed blocks stay resident too; the tree
    // refused here would take gigabytes even so.
    constexpr std::int64_t residentAllowance = std::int64_t(1) << 30;
#else
    constexpr std::int64_t residentAllowance = std::int64_t(320) << 20;
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit belongs to the call made, so the body is sized for the one this row goes
        // through.
        const auto limit = static_cast<std::size_t>(c.list ? HTTPMistClient::largestListAnswer : HTTPMistClient::largestAnswer);
        std::string body = "[";
        // Keeps the body inside the answer limit, so that only the tree's budget can refuse it.
        // With a limit of 12 and "{}," the count is 10 / 3 = 3 and the body "[{},{},{}]", 10 bytes
        // long.
        const std::size_t count = (limit - 2) / c.element.size();
        body.reserve(limit);
        for (std::size_t i = 0; i < count; ++i) body += c.element;
        // Overwrites the last element's comma, which keeps the array valid JSON; a syntax error
        // would give "not JSON" instead.
        body.back() = ']';
        // Shared, so that copying the handler does not copy a body of many megabytes within the
        // process whose memory is measured.
        const auto response = std::make_shared<std::string>(httpResponse("200 OK", body));
        body = {};
        LocalServer server(
            [response](LocalServer::Connection& connection) {
                connection.readRequest();
                connection.write(*response);
            },
            &certificates);
        // Taken once the response and the server exist, so that their memory is part of the start
        // figure and not of the rise.
        const auto start = testkit::resetPeakResident();
        const auto error = failureOf([&] {
            if (c.list)
                (void)client(server).siteClients("s");
            else
                (void)client(server).get(MistRequest{path, {}});
        });
        // Read straight after the call, before the checks allocate anything. VmHWM is Linux's
        // high-water mark of resident memory, so it still shows the peak after the tree has been
        // freed.
        const auto peak = testkit::memoryFigure("VmHWM");
        EXPECT_EQ(error, MistError::invalidResponse(path + ": answer too large to hold"));
        EXPECT_LT(peak - start, residentAllowance) << "from " << start << " to " << peak;
    }
}

// A list's answer has the smaller limit: every element of it becomes a record.
TEST_F(HTTPMistClientTest, AListsAnswerHasTheSmallerLimit) {
    // Two bytes over the list limit, yet valid JSON for an empty array. The same body is refused
    // through siteClients and decoded through get, which shows that the call decides the limit,
    // not the path.
    const std::string body = "[" + std::string(HTTPMistClient::largestListAnswer, ' ') + "]";
    LocalServer server(answering(httpResponse("200 OK", body)), &certificates);
    const auto path = MistRequest::listOf({"sites", "s", "stats", "clients"}).path;
    EXPECT_EQ(failureOf([&] { (void)client(server).siteClients("s"); }),
              MistError::invalidResponse(path + ": answer too long"));
    EXPECT_EQ(client(server).get(MistRequest{path, {}}), MistJSON(MistJSON::Array{}));
}

// An answer past 64 MiB is never held whole: a declared one ends at its head, a chunked one as soon
// as it passes the limit.
TEST_F(HTTPMistClientTest, AnAnswerTooLongFailsBeforeItIsHeld) {
    const std::string path = "/api/v1/sites/s/stats/clients";
    constexpr std::size_t mebibyte = 1024 * 1024;
    // The chunked handler holds this by reference, so it has to outlive the servers started in the
    // loop.
    const std::string block(mebibyte, ' ');
    const struct {
        const char* name;
        LocalServer::Handler handler;
    } cases[] = {
        {"declared", [](LocalServer::Connection& connection) {
             connection.readRequest();
             // Announces 65 MiB but sends one byte and then keeps the connection open. A client
             // that waited for the body would run into its time limit and report a network error,
             // not this one.
             connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(65 * mebibyte) + "\r\n\r\n[");
             connection.holdOpen();
         }},
        {"chunked", [&block](LocalServer::Connection& connection) {
             connection.readRequest();
             if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"))
                 return;
             // A chunk is its size in hexadecimal, a line end, the data and another line end; for
             // 1048576 bytes the first line is "100000".
             const std::string chunk = fmt::format("{:x}\r\n{}\r\n", block.size(), block);
             // 65 blocks go one past the limit. The client may hang up on the way, so a failed
             // write ends the handler quietly.
             for (int k = 0; k < 65; ++k)
                 if (!connection.write(chunk)) return;
             connection.write("0\r\n\r\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer server(c.handler, &certificates);
        const auto error = failureOf([&] { (void)client(server).get(MistRequest{path, {}}); });
        // "too long" is the byte limit; "too large to hold" in the test above is the tree's
        // budget. The two texts tell which check refused the answer.
        EXPECT_EQ(error, MistError::invalidResponse(path + ": answer too long"));
        if (error) {
            EXPECT_EQ(std::string(error->what()), "unreadable Mist response: " + path + ": answer too long");
        }
    }
}

TEST_F(HTTPMistClientTest, ARedirectIsAnAnswerNotFollowed) {
    // Would answer with valid JSON, so a client that followed the redirect would return normally
    // and the comparison below would fail.
    LocalServer target(answering(httpResponse("200 OK", "{}")), &certificates);
    LocalServer redirecting(
        answering(httpResponse("302 Found", "moved", "Location: " + target.url("/api/v1/self") + "\r\n")),
        &certificates);
    EXPECT_EQ(failureOf([&] { (void)client(redirecting).get(MistRequest{"/api/v1/self", {}}); }),
              MistError::http(302, "moved"));
    EXPECT_EQ(redirecting.requests().size(), 1u);
    // Counts connections, not requests, so even a connection that sent nothing would show.
    EXPECT_EQ(target.connections(), 0);
}

TEST_F(HTTPMistClientTest, AnUntrustedServerIsNoConnection) {
    LocalServer server(answering(httpResponse("200 OK", "{}")), &certificates);
    // The server still presents the fixture's certificate while the client is given the CA of this
    // second set, so verification has to fail.
    TestCertificates strangers;
    const auto error = failureOf([&] { (void)client(server, {60, strangers.caFile()}).get(MistRequest{"/api/v1/self", {}}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MistError::Kind::network) << error->what();
    // The handshake fails before any request is read, so the token never reached the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HTTPMistClientTest, ASilentServerEndsInTheTimeLimitAsNoConnection) {
    // Accepts the connection and never answers, so only the client's own limit of 0.3 s can end
    // the call.
    LocalServer silent([](LocalServer::Connection& connection) { connection.holdOpen(); }, &certificates);
    const auto error =
        failureOf([&] { (void)client(silent, {0.3, certificates.caFile()}).get(MistRequest{"/api/v1/self", {}}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MistError::Kind::network) << error->what();
    const auto lines = mistLines();
    ASSERT_EQ(lines.size(), 1u);
    // The reason is matched loosely as ".+", as its wording is not the point here. The call counts
    // against the budget although no answer came.
    EXPECT_TRUE(std::regex_match(lines[0].message,
                                 std::regex(R"(GET /api/v1/self: no connection with Mist: .+, after \d+\.\d\d s, 1 calls in the hour)")))
        << lines[0].message;
}

// Dots written as %2E are refused like plain ones, since both can be resolved as a step up the
// path. '#' would start a fragment and a blank would end the target within the request line.
// fromParts lets "." and ".." through, and get is what refuses them.
TEST_F(HTTPMistClientTest, DotSegmentsAreNeverSent) {
    LocalServer server(answering(httpResponse("200 OK", "{}")), &certificates);
    for (const auto& path : {std::string("/api/v1/sites/../self"), MistRequest::fromParts({"sites", ".."}).path,
                             MistRequest::fromParts({".", "self"}).path, std::string("/api/v1/%2E%2e/self"),
                             std::string("/api/v1/a#b"), std::string("/api/v1/a b")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureOf([&] { (void)client(server).get(MistRequest{path, {}}); }),
                  MistError::invalidResponse("bad request path " + path));
    }
    // Has to stand before the accepted request below, which opens the first connection.
    EXPECT_EQ(server.connections(), 0);
    // A dot inside a segment is a name like any other.
    EXPECT_NO_THROW((void)client(server).get(MistRequest::fromParts({"sites", "..x", "a.b"})));
    EXPECT_EQ(server.requests().at(0).rfind("GET /api/v1/sites/..x/a.b HTTP/1.1\r\n", 0), 0u);
}

TEST_F(HTTPMistClientTest, CancellingEndsTheTransferWithoutALogLine) {
    LocalServer silent([](LocalServer::Connection& connection) { connection.holdOpen(); }, &certificates);
    std::stop_source stop;
    // Declared after the stop source, so it is destroyed, and joined, before the source it uses.
    std::jthread stopper([&] {
        // Gives the call time to spend from the budget and get under way; the count at the end
        // relies on that.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_THROW((void)client(silent).get(MistRequest{"/api/v1/self", {}}, stop.get_token()), CancellationError);
    EXPECT_TRUE(mistLines().empty());

    // Stopped before it starts: not even the budget is touched.
    EXPECT_THROW((void)client(silent).get(MistRequest{"/api/v1/self", {}}, stop.get_token()), CancellationError);
    // The 1 comes from the first call, which was already running when it was stopped.
    EXPECT_EQ(budget->used(), 1);
}

TEST_F(HTTPMistClientTest, ARefusedBudgetSendsNothing) {
    LocalServer server(answering(httpResponse("200 OK", "{}")), &certificates);
    // The two spends below use this budget up. The clock does not move, so the oldest spend is a
    // full hour from expiring: 3600 s.
    budget = std::make_shared<MistRateBudget>(1, 2, clock);
    budget->spend();
    budget->spend();
    // Carries a query so that TearDown also checks the line logged for a refused call.
    EXPECT_EQ(failureOf([&] { (void)client(server).get(MistRequest{"/api/v1/self", {{"q", "q-value"}}}); }),
              MistError::budgetExhausted(3600));
    EXPECT_EQ(server.connections(), 0);
    const auto lines = mistLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[0].message, "GET /api/v1/self: own Mist call budget used up, next call in 3600 s");
}

namespace {
// A store whose read fails, and which counts how often it was asked.
class FailingStore final : public MistTokenStore {
public:
    // Mutable because read() is const in the interface.
    mutable int reads = 0;
    std::optional<MistToken> read(MistRole) const override {
        ++reads;
        throw MistError::keychain(2, "The name org.freedesktop.secrets was not provided by any .service files");
    }
};
} // namespace

TEST_F(HTTPMistClientTest, TokensComeFromTheStore) {
    const MistConfiguration configuration{"https://api.eu.mist.com", orgID};
    // The store gets an explicit empty environment, so a token set on the machine running the
    // tests does not matter.
    EXPECT_EQ(failureOf([&] { (void)HTTPMistClient(configuration, EnvironmentMistTokenStore({}), MistRole::observer); }),
              MistError::noToken(MistRole::observer));
    // Checks only the text; the comparison above has already shown that this construction throws.
    try {
        (void)HTTPMistClient(configuration, EnvironmentMistTokenStore({}), MistRole::observer);
    } catch (const MistError& error) {
        EXPECT_STREQ(error.what(), "no Mist observer token in the Keychain or in VELTRANE_MIST_TOKEN");
    }

    // One store for both constructions below, so its counter shows which of them reached it. Its
    // error comes through unchanged and is not turned into noToken.
    FailingStore failing;
    EXPECT_EQ(failureOf([&] { (void)HTTPMistClient(configuration, failing, MistRole::observer); }),
              MistError::keychain(2, "The name org.freedesktop.secrets was not provided by any .service files"));
    // The configuration is checked before the store is asked.
    EXPECT_EQ(failureOf([&] { (void)HTTPMistClient(MistConfiguration{"https://api.mist.com", "x"}, failing, MistRole::observer); }),
              MistError::invalidOrgID("x"));
    EXPECT_EQ(failing.reads, 1);

    const HTTPMistClient made(configuration, EnvironmentMistTokenStore(std::map<std::string, std::string>{{"VELTRANE_MIST_TOKEN", "t-env"}}),
                              MistRole::observer);
    EXPECT_EQ(made.orgID(), orgID);
    EXPECT_EQ(made.baseURL(), "https://api.eu.mist.com");
    // Without a budget of its own the client spends from the token's shared one.
    EXPECT_EQ(made.budget(), MistRateBudget::shared(MistToken{"t-env"}));
    // The shared budget belongs to the token and outlives this client, so the 0 holds only while
    // no other test spends with "t-env".
    EXPECT_EQ(made.budgetNote(), ", 0 calls in the hour");
}

// The number must fill the whole text, in plain or exponent form, and lie from 0 to 3600
// inclusive: "1e2" gives 100, "3600.5" nothing. " 30" is refused here, so the blank after the
// header's colon has to be gone before this function is called.
TEST(HTTPMistClientRetryAfterTest, OnlyAWholeNumberText) {
    const struct {
        const char* header;
        std::optional<double> seconds;
    } cases[] = {{"30", 30}, {"2.9", 2.9}, {"0", 0}, {"-0", 0}, {"-5", std::nullopt}, {"-0.5", std::nullopt},
                 {"1e2", 100}, {" 30", std::nullopt}, {"30s", std::nullopt},
                 {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}, {"", std::nullopt},
                 {"3600", 3600}, {"3600.5", std::nullopt}, {"1e9", std::nullopt}, {"inf", std::nullopt},
                 {"infinity", std::nullopt}, {"nan", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(HTTPMistClient::retryAfterSeconds(c.header), c.seconds) << c.header;
}

} // namespace
} // namespace veltrane
