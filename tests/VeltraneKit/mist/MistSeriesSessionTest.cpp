// The series as a live session builds it from the poller, stored and read back: the view at each
// poll's time shows that poll's knowledge and nothing a later poll brought.

#include "mist/MistSeries.hpp"

#include "host/Error.hpp"
#include "host/Reaper.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <mutex>

namespace veltrane {
namespace {

constexpr double t0 = 100000;
constexpr MACAddress client(0x0c1a2b3c4d5e);
constexpr MACAddress ap(0x5c5b35000001);

// Every sleep ends at once with the clock at its deadline, so the poller runs at its own cadence
// without real time passing.
class JumpingClock final : public MacClock {
public:
    double now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleepUntil(double time, std::stop_token stop) const override {
        if (stop.stop_requested()) throw CancellationError();
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, time);
    }

private:
    mutable std::mutex mutex_;
    mutable double now_ = t0;
};

static MistJSON mist(std::string_view text) { return *MistJSON::decode(text); }

static MistJSON statsAnswer(int poll) {
    return mist(fmt::format(R"({{"mac": "0c1a2b3c4d5e", "rssi": {}, "snr": 30, "band": "5", "channel": 36,
        "bssid": "5c5b35000011", "ap_mac": "5c5b35000001", "last_seen": {}, "tx_pkts": {}, "tx_retries": {}}})",
                            -50 - poll, t0 + 30.0 * poll - 5, 1000 * poll, 50 * poll));
}

// The cloud's event list as each poll finds it: every poll adds a deauthentication it logged 40 s
// before that poll, that is before the previous poll's time.
static MistJSON eventsAnswer(int poll) {
    std::string results;
    for (int p = 0; p <= poll; ++p) {
        if (!results.empty()) results += ", ";
        results += fmt::format(R"({{"type": "CLIENT_DEAUTHENTICATED", "timestamp": {}, "reason_code": {},
                                   "bssid": "5c5b35000011"}})",
                               t0 + 30.0 * p - 40, p + 1);
    }
    return mist(R"({"results": [)" + results + "]}");
}

TEST(MistSeriesSessionTest, EachPollsViewShowsItsKnowledgeAndNothingLater) {
    constexpr int polls = 8;
    std::vector<ReplayMistClient::Result> stats;
    std::vector<ReplayMistClient::Result> events;
    for (int p = 0; p < polls; ++p) {
        stats.push_back(p == 3 ? ReplayMistClient::Result(MistError::network("down")) : statsAnswer(p));
        events.push_back(eventsAnswer(p));
    }
    auto replay = std::make_shared<ReplayMistClient>(
        "org", std::map<std::string, std::vector<ReplayMistClient::Result>>{
                   {"/api/v1/sites/S/stats/clients/0c1a2b3c4d5e", stats},
                   {"/api/v1/sites/S/clients/0c1a2b3c4d5e/events", events},
                   {"/api/v1/sites/S/stats/devices/D1",
                    {mist(R"({"mac": "5c5b35000001", "status": "connected", "last_seen": 100100,
                              "radio_stat": {"band_5": {"mac": "5c5b35000010", "channel": 36, "util_all": 30}}})")}},
                   {"/api/v1/sites/S/stats/devices/D1/clients",
                    {mist(R"([{"mac": "020000000001", "band": "5", "snr": 20, "last_seen": 100000}])")}},
               });
    auto clock = std::make_shared<JumpingClock>();
    MistClientPoller poller(replay, "S", client, 30, 300, 900, MistClientPoller::AfterStop{}, nullptr, clock);

    MistSeries series;
    MistRadioClientsTracker tracker;
    std::vector<double> pollTimes;
    std::vector<std::size_t> eventsSoFar;
    std::size_t total = 0;
    auto updates = poller.updates();
    while (auto update = updates.receive()) {
        series.notePoll(update->error, update->polledAt);
        const MistRadioStats* radio = nullptr;
        std::optional<MistDeviceStats> device;
        if (update->stats) {
            device = replay->deviceStats("S", "D1");
            series.addAPRead(*device, update->stats->bssid, update->polledAt);
            series.addRadioClients(MistRadioClients::fromDeviceClients(replay->deviceClients("S", "D1"), ap, "5", 36,
                                                                       update->polledAt, {client}, tracker));
            radio = device->radio("5");
        }
        series.addAPEvents({});
        MistSample sample(*update, radio, device ? device->lastSeen : std::nullopt);
        if (sample.hasReadings() || !sample.events.empty()) series.samples.push_back(std::move(sample));
        total += update->events.size();
        pollTimes.push_back(update->polledAt);
        eventsSoFar.push_back(total);
        if (pollTimes.size() == polls) {
            updates.cancel();
            break;
        }
    }
    Reaper::shared().drain();
    ASSERT_EQ(pollTimes.size(), static_cast<std::size_t>(polls));

    EXPECT_EQ(series.failures, (std::vector<MistFailure>{{MistFailure::Kind::unreachable, pollTimes[3], pollTimes[4]}}));
    const auto stored = MistSeries::decoded(series.encoded());
    ASSERT_EQ(stored, series);
    const auto parsed = stored.parsed();
    ASSERT_TRUE(parsed.index);

    for (std::size_t p = 0; p < pollTimes.size(); ++p) {
        SCOPED_TRACE(p);
        const double at = pollTimes[p];
        const auto view = parsed.view(at);
        ASSERT_TRUE(view);
        // Every deauthentication of the polls so far, though each later one happened before this time.
        EXPECT_EQ(view->disconnects.size(), eventsSoFar[p]);
        EXPECT_EQ(view->apReads.size(), p < 3 ? p + 1 : p);
        const auto window = parsed.view(t0 - 100, at + 10, at, std::nullopt);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->disconnects.size(), eventsSoFar[p]);
        // The signal of the latest poll with statistics.
        EXPECT_EQ(view->clientRSSI, -50.0 - static_cast<double>(p == 3 ? 2 : p));
        EXPECT_EQ(view, stored.until(at).view(at));
    }
    // The event the next poll brings lies inside the window but is not known yet.
    const auto early = parsed.view(t0 - 100, pollTimes[2], pollTimes[1], std::nullopt);
    EXPECT_EQ(early->disconnects.size(), eventsSoFar[1]);
    EXPECT_EQ(parsed.radioClients.size(), 0u); // the other client's counters never grew
}

} // namespace
} // namespace veltrane
