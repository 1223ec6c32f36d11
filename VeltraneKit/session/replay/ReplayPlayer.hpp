#pragma once

// Feeds a fresh analyzer with a recording, forward in time, exactly as the live session fed its
// own: at equal times, statuses and deaf stretches that end at a frame's time go before the frame;
// searches, sleeps, away spans and reference addresses at that time after it; survey scans only at
// the end of each play. A player only moves forward; copies share the recording.

#include "session/replay/ReplayRecording.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace veltrane {

class ReplayPlayer {
public:
    // The client and reference sets are what the analyzer follows.
    ReplayPlayer(std::shared_ptr<const ReplayRecording> recording, std::optional<std::set<MACAddress>> client,
                 std::optional<std::set<MACAddress>> reference,
                 const EngineConfiguration& configuration = EngineConfiguration::defaults());

    // Feeds everything up to `t` (sensor clock); an earlier `t` than before feeds nothing new.
    void play(double t);
    // Feeds the rest of the recording except survey scans after its last frame.
    void finish();
    bool atEnd() const;

    const ReplayRecording& recording() const { return *recording_; }
    const std::shared_ptr<const ReplayRecording>& sharedRecording() const { return recording_; }
    const SessionAnalyzer& analyzer() const { return analyzer_; }
    SessionAnalyzer& analyzer() { return analyzer_; }
    std::optional<double> time() const { return time_; }

    std::size_t nextFrame = 0;
    std::size_t nextStatus = 0;
    std::size_t searchesStarted = 0;
    std::set<std::size_t> searchesFound;
    std::size_t sleepsNoted = 0;
    std::vector<TimeWindow> awaySpans; ///< by end, derived with a gap of 60 s
    std::size_t awayNoted = 0;
    std::size_t deafNoted = 0;
    std::size_t surveyNoted = 0;
    std::size_t addressesTaken = 0;

private:
    enum class Bound { before, atOrBefore, none };
    static bool passes(double time, double bound, Bound kind);

    void feedStatuses(double bound, Bound kind);
    void feedSearches(double bound, Bound kind);
    void feedSleeps(double bound, Bound kind);
    void feedAway(double bound, Bound kind);
    void feedDeaf(double bound, Bound kind);
    void feedReferenceAddresses(double bound, Bound kind);

    std::shared_ptr<const ReplayRecording> recording_;
    SessionAnalyzer analyzer_;
    std::optional<double> time_;
    std::set<std::pair<double, std::size_t>> pendingFinds_; ///< (found, index) of started, unfound searches
};

} // namespace veltrane
