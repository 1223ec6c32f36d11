// The import's Mist step through the real HTTPS client against a local server with a certificate
// made at run time.

#include "capturefiles/import/CaptureImportRun.hpp"

#include "host/Clock.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistFailure.hpp"
#include "mist/MistRateBudget.hpp"
#include "mist/MistSeries.hpp"
#include "support/LocalServer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltrane {
namespace {

using testsupport::httpResponse;
using testsupport::LocalServer;
using testsupport::TestCertificates;

// The address parses from a literal, so the optional is dereferenced unchecked. In request paths
// it appears without its colons, as 020000000001.
const MACAddress sta = *MACAddress::parse("02:00:00:00:00:01");

// The response is captured by value, so the handler can outlive the string it was made from.
// Connections are answered alike, whatever they asked; the request is read first, so that its head
// is there to check afterwards.
LocalServer::Handler answering(std::string response) {
    return [response](LocalServer::Connection& connection) {
        connection.readRequest();
        connection.write(response);
    };
}

// The items of a request line's query, as sent.
std::set<std::string> queryItems(const std::string& head) {
    const auto start = head.find('?'), end = head.find(" HTTP/1.1");
    std::set<std::string> items;
    // A head without a query, or with its first question mark after the protocol, gives an empty
    // set.
    if (start == std::string::npos || end == std::string::npos || end < start) return items;
    std::size_t at = start + 1;
    // In "GET /e?a=1&b=2 HTTP/1.1" the question mark is at 6 and the end at 14. The first turn
    // takes 7 to 10, "a=1"; the second starts at 11, finds no further ampersand, takes up to 14,
    // "b=2", and sets the position to 15, which ends the loop.
    while (at <= end) {
        auto next = head.find('&', at);
        // An ampersand beyond the request line belongs to a later header, so the item is closed at
        // the end of the query instead.
        if (next == std::string::npos || next > end) next = end;
        items.insert(head.substr(at, next - at));
        at = next + 1;
    }
    return items;
}

// The start is fixed at 100, so a window opening a minute earlier starts at 40 in these tests.
SessionMetadata session(std::optional<double> ended) {
    SessionMetadata metadata;
    metadata.started = 100.0;
    metadata.ended = ended;
    SessionMetadata::Client client;
    client.address = sta;
    metadata.clients.push_back(client);
    return metadata;
}

class CaptureImportHTTPMist : public ::testing::Test {
protected:
    // The port is known once the server runs, so the address is put together here. The client is
    // given the CA file of the certificates made for the test, which lets it verify the local
    // server.
    HTTPMistClient client(const LocalServer& server) {
        MistTransport transport;
        transport.caFile = certificates.caFile();
        return HTTPMistClient(MistConfiguration{"https://127.0.0.1:" + std::to_string(server.port()),
                                                "6f4bf402-45f9-11e6-a5a6-0242ac110002"},
                              MistToken{"tok-import-1"}, transport, budget);
    }

    TestCertificates certificates;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    // Must stay declared after the clock: members are initialised in declaration order, and the
    // budget is built from the clock.
    std::shared_ptr<MistRateBudget> budget = std::make_shared<MistRateBudget>(100, 200, clock);
};

// With a recording from 100 to 200 the window is 100 - 60 = 40 to 200 + 60 = 260. Both events go
// into one sample.
TEST_F(CaptureImportHTTPMist, AsksAMinuteAroundTheRecordingAndGivesOneSampleAtItsEnd) {
    LocalServer server(answering(httpResponse(
                           "200 OK", R"({"results":[{"type":"CLIENT_AUTHORIZED","timestamp":150.5},)"
                                     R"({"type":"CLIENT_DEAUTHENTICATED","timestamp":190,"reason_code":3}]})")),
                       &certificates);
    const auto mist = client(server);
    const auto series = CaptureImport::mistEvents(mist, "site-1", session(200.0));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto head = server.requests()[0];
    EXPECT_EQ(head.rfind("GET /api/v1/sites/site-1/clients/020000000001/events?", 0), 0u) << head;
    const auto items = queryItems(head);
    // Whole items are compared, so their order is free and "end=2600" would not pass for
    // "end=260".
    for (const char* item : {"start=40", "end=260", "limit=1000"}) EXPECT_TRUE(items.contains(item)) << item << " in " << head;
    ASSERT_EQ(series.samples.size(), 1u);
    // The sample takes the recording's end as its time, not the 150.5 or 190 of its events.
    EXPECT_EQ(series.samples[0].time, 200.0);
    EXPECT_EQ(series.samples[0].events.size(), 2u);
    EXPECT_FALSE(series.failures);

    // Without an end the start stands in for it: the window closes at 100 + 60 = 160 and the
    // sample lies at 100. The same client asks again, hence the second request.
    const auto open = CaptureImport::mistEvents(mist, "site-1", session(std::nullopt));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(queryItems(server.requests()[1]).contains("end=160")) << "a minute after the start: "
                                                                      << server.requests()[1];
    ASSERT_EQ(open.samples.size(), 1u);
    EXPECT_EQ(open.samples[0].time, 100.0);
}

// An HTTP error does not throw out of the import. It comes back as a series without samples that
// carries one failure, whose kind follows from the status.
TEST_F(CaptureImportHTTPMist, AFailingServerGivesItsFailureInTheSeries) {
    const struct {
        const char* name;
        std::string response;
        MistFailure::Kind kind;
    } cases[] = {
        {"403", httpResponse("403 Forbidden", "{}"), MistFailure::Kind::forbidden},
        {"404", httpResponse("404 Not Found", "{}"), MistFailure::Kind::notFound},
        {"503", httpResponse("503 Service Unavailable", "busy"), MistFailure::Kind::unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server and a client of its own for each case, so no connection or answer carries over
        // from the case before.
        LocalServer server(answering(c.response), &certificates);
        const auto series = CaptureImport::mistEvents(client(server), "site-1", session(200.0));
        EXPECT_TRUE(series.samples.empty());
        ASSERT_TRUE(series.failures);
        ASSERT_EQ(series.failures->size(), 1u);
        EXPECT_EQ(series.failures->at(0).kind, c.kind);
        // The failure is dated like a sample would be, at the recording's end.
        EXPECT_EQ(series.failures->at(0).from, 200.0);
    }
}

} // namespace
} // namespace veltrane
