#pragma once

// What Mist knows during one session, as the views see it: the site and the client the search
// before the start found, the latest poll with the client's statistics, the serving AP and the
// site's APs, the client's events in time order, the series kept as mist.json, the last error and
// whether polling still runs. The live run creates it when its Mist task starts and folds every
// poll into it; it travels by copy in the run's published state and into the session snapshot.
//
// The run publishes a copy a few times a second, and the store compares each with the one it
// shows. The parts that grow with the site or the session (the site's APs with the answers they
// were read from, the events, the series) sit in copy-on-write boxes: a copy shares them and two
// copies of one box compare equal at the cost of a pointer, so a publish costs the same with a
// thousand APs and after a day of polls. A poll that changes a part gives it a box of its own.
//
// `stats` follows `update`: it changes only through setUpdate, so that a failed poll, which brings
// no statistics, leaves the last statistics Mist gave on show.

#include "decode/base/Indirect.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientPoller.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSeries.hpp"
#include "mist/MistSite.hpp"
#include "mist/MistView.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

class MistState {
public:
    // No update and no statistics, no APs or events, an empty series, not polling.
    MistState(MistSite site, MistClientSummary client);

    MistSite site;
    MistClientSummary client;
    std::optional<MistDeviceStats> ap; ///< the latest statistics of the AP serving the client
    Indirect<std::vector<MistDeviceStats>> aps;  ///< the site's access points
    Indirect<std::vector<MistClientEvent>> events; ///< in time order (orderedEvents)
    Indirect<MistSeries> series;
    std::optional<std::string> error; ///< the latest failure's sentence
    bool polling = false;
    std::optional<double> stopped; ///< when the session stopped while polling went on

    const std::optional<MistClientUpdate>& update() const { return update_; }
    const std::optional<MistClientStats>& stats() const { return stats_; }
    // Stores the poll; its statistics replace the kept ones, an update without any keeps them, and
    // no update clears them.
    void setUpdate(std::optional<MistClientUpdate> update);

    // Polling goes on after the session stopped.
    bool pollingAfterStop() const { return polling && stopped.has_value(); }
    // The serving AP's first radio whose band text equals the statistics' band exactly; none
    // without statistics, a band or the AP.
    std::optional<MistRadioStats> radio() const;
    // The client's host name from the search, else from the statistics.
    std::optional<std::string> hostname() const;
    // The series read over the whole session; none when it holds no reading and no event.
    std::optional<MistView> view() const;
    // How old Mist's statistics were at the latest poll; none without an update.
    std::optional<double> statsAge() const;

    // By timestamp ascending, events without one first, equal timestamps in their given order.
    static std::vector<MistClientEvent> orderedEvents(std::vector<MistClientEvent> events);

    friend bool operator==(const MistState&, const MistState&) = default;

private:
    std::optional<MistClientUpdate> update_;
    std::optional<MistClientStats> stats_;
};

} // namespace veltrane
