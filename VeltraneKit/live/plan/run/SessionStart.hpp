#pragma once

// What a live session begins with, kept by its live run for the run's whole life: every later
// attempt (after a take-over or a reset of the radios) starts again from it. The new-session form
// builds it; the one change the run makes to it is the claim's take-over.

#include "live/runner/values/LiveOptions.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSite.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class MistClient;
class SensorLink;

struct SessionStart {
    // The Mist side of a session whose client Mist found before the start.
    struct Mist {
        std::shared_ptr<const MistClient> client; ///< carries the user's token and the call budget
        MistSite site;
        MistClientSummary summary; ///< what the search before the start returned for the client
        double interval = 30;      ///< s between polls while the session runs
        MistClientPoller::AfterStop afterStop; ///< 10 s apart, at least 30 s, at most 80 s
        std::vector<MistDeviceStats> aps;      ///< the site's APs read before the start

        Mist(std::shared_ptr<const MistClient> client, MistSite site, MistClientSummary summary)
            : client(std::move(client)), site(std::move(site)), summary(std::move(summary)) {}
    };

    LiveOptions options;
    std::shared_ptr<const SensorLink> link; ///< ssh, a recording's replay or the simulated sensor
    std::string sensorName;
    bool simulated = false;
    std::optional<Mist> mist;                   ///< none: the session runs without Mist
    std::optional<std::filesystem::path> record; ///< where to record; none: nothing is recorded

    SessionStart(LiveOptions options, std::shared_ptr<const SensorLink> link, std::string sensorName, bool simulated,
                 std::optional<Mist> mist)
        : options(std::move(options)), link(std::move(link)), sensorName(std::move(sensorName)),
          simulated(simulated), mist(std::move(mist)) {}
};

} // namespace veltrane
