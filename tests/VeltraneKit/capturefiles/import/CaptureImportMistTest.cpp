/*
 * Checks how the import turns a session's metadata into one request for the client's events and
 * the answer into a series, with a fake client in place of the network. The fake records the
 * requests and runs a function that returns JSON or throws, so a test can look at both the query
 * sent and what became of the outcome. A good answer becomes one sample at the recording's end, or
 * at its start when it has no end. Request failures are carried inside the series, while a
 * cancellation is thrown on to the caller.
 */
#include "capturefiles/import/CaptureImportRun.hpp"

#include "host/Error.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistError.hpp"
#include "mist/MistFailure.hpp"
#include "mist/MistJSON.hpp"
#include "mist/MistSeries.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace veltrane {
namespace {

const MACAddress sta = *MACAddress::parse("02:00:00:00:00:01");
const MACAddress mld = *MACAddress::parse("02:00:00:00:00:f1");

// Answers every request with `answer`, remembering what was asked.
class OneAnswer final : public MistClient {
public:
    explicit OneAnswer(std::function<MistJSON()> answer) : answer_(std::move(answer)) {}
    const std::string& orgID() const override { return org_; }
    // There is no rate budget behind this client, so code under test must cope with a null one.
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    // The request is recorded before the answer runs, so it is kept even when the answer throws.
    // The stop token is ignored here.
    MistJSON get(const MistRequest& request, std::stop_token) const override {
        asked.push_back(request);
        return answer_();
    }
    // Mutable because get() is const and still has to record.
    mutable std::vector<MistRequest> asked;

private:
    std::string org_ = "00000000-0000-0000-0000-000000000000";
    std::function<MistJSON()> answer_;
};

SessionMetadata session(std::optional<double> ended) {
    SessionMetadata metadata;
    metadata.started = 100;
    metadata.ended = ended;
    SessionMetadata::Client client;
    client.address = sta;
    metadata.clients.push_back(client);
    return metadata;
}

// Gives the first item of that name. A missing item is nullopt, which compares unequal to any
// expected text, so a test fails cleanly instead of reading nothing.
std::optional<std::string> item(const MistRequest& request, const std::string& name) {
    for (const auto& q : request.query)
        if (q.name == name) return q.value;
    return std::nullopt;
}

TEST(CaptureImportMist, EventsAMinuteAroundTheRecordingAsOneSampleAtItsEnd) {
    OneAnswer client([] {
        return *MistJSON::decode(R"({"results":[{"type":"CLIENT_AUTHORIZED","timestamp":150.5,"text":"dropped"},)"
                                 R"({"type":"CLIENT_DEAUTHENTICATED","timestamp":190,"reason_code":3}]})");
    });
    const auto series = CaptureImport::mistEvents(client, "site-1", session(200.0));
    // Asserted before the first request is indexed below.
    ASSERT_EQ(client.asked.size(), 1u);
    EXPECT_NE(client.asked[0].path.find("/clients/020000000001/events"), std::string::npos) << client.asked[0].path;
    EXPECT_EQ(item(client.asked[0], "start"), "40");
    EXPECT_EQ(item(client.asked[0], "end"), "260");
    EXPECT_EQ(item(client.asked[0], "limit"), "1000");
    ASSERT_EQ(series.samples.size(), 1u);
    EXPECT_EQ(series.samples[0].time, 200);
    // Events alone make up this sample; it claims no readings.
    EXPECT_FALSE(series.samples[0].hasReadings());
    ASSERT_EQ(series.samples[0].events.size(), 2u);
    EXPECT_FALSE(series.failures);

    // Without an end the window closes a minute after the start, and an MLD address is asked for.
    auto open = session(std::nullopt);
    // The client now has both addresses. The path must hold the MLD one, 0200000000f1, in place of
    // the link address.
    open.clients[0].mld = mld;
    const auto started = CaptureImport::mistEvents(client, "site-1", open);
    EXPECT_EQ(item(client.asked[1], "end"), "160");
    EXPECT_NE(client.asked[1].path.find("0200000000f1"), std::string::npos);
    EXPECT_EQ(started.samples.at(0).time, 100);

    // Metadata without clients gives an empty series, and the count below stays at the two
    // requests made so far.
    SessionMetadata nobody;
    EXPECT_EQ(CaptureImport::mistEvents(client, "site-1", nobody), MistSeries{});
    EXPECT_EQ(client.asked.size(), 2u) << "no client: nothing asked";
}

TEST(CaptureImportMist, AFailedRequestIsCarriedByTheSeries) {
    // The return type is spelled out because a lambda that just throws would deduce void, which
    // does not convert to a function returning MistJSON.
    OneAnswer forbidden([]() -> MistJSON { throw MistError::forbidden("/api/v1/sites/x"); });
    const auto series = CaptureImport::mistEvents(forbidden, "site-1", session(200.0));
    EXPECT_TRUE(series.samples.empty());
    ASSERT_TRUE(series.failures);
    ASSERT_EQ(series.failures->size(), 1u);
    EXPECT_EQ(series.failures->at(0).kind, MistFailure::Kind::forbidden);
    EXPECT_EQ(series.failures->at(0).from, 200);

    // An exception that is not a MistError is classed like a network failure. The session has no
    // end, so the failure is dated at its start, 100.
    const auto other = CaptureImport::mistFailure(std::make_exception_ptr(std::runtime_error("no route")), session(std::nullopt));
    ASSERT_TRUE(other.failures);
    EXPECT_EQ(other.failures->at(0).kind, MistFailure::kindOf(MistError::network("no route")));
    EXPECT_EQ(other.failures->at(0).from, 100);

    std::stop_source stop;
    stop.request_stop();
    // Cancellation must not end up as a failure in the series: the caller has to see that the work
    // was stopped, not that the request went wrong.
    OneAnswer cancelled([]() -> MistJSON { throw CancellationError(); });
    EXPECT_THROW(CaptureImport::mistEvents(cancelled, "site-1", session(200.0), stop.get_token()), CancellationError);
}

} // namespace
} // namespace veltrane
