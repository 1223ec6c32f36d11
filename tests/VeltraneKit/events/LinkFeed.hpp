#pragma once

// Frames fed to one client's link the way the session analyzer feeds them: frames with a bad FCS
// and data frames whose receiver is their transmitter reach nothing; the BSS table takes each frame
// first, then the link analyzer with the table, then the roam tracker with the events that this
// frame added to the link.

#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "decode/Frame.hpp"
#include "events/EventWords.hpp"
#include "events/Roams.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane::testing {

struct LinkFeed {
    explicit LinkFeed(std::set<MACAddress> clients,
                      const EngineConfiguration& configuration = EngineConfiguration::defaults())
        : analyzer(std::move(clients), configuration), roams(configuration) {}

    BSSTable table;
    LinkAnalyzer analyzer;
    RoamTracker roams;

    // False when the frame is one the session analyzer keeps from every tracker.
    bool add(const Frame& frame, std::optional<Radio> radio = Radio::capA) {
        if (frame.badFCS) return false;
        const bool data = frame.typeSubtype >= 32 && frame.typeSubtype <= 47;
        if (data && frame.ra && frame.ta && *frame.ra == *frame.ta) return false;
        table.add(frame, radio);
        const std::size_t before = analyzer.events().size();
        analyzer.add(frame, radio, &table);
        std::vector<Event> fresh;
        for (std::size_t i = before; i < analyzer.events().size(); ++i) fresh.push_back(analyzer.events()[i]);
        roams.add(frame, fresh, analyzer.clientAddresses(), analyzer.connection(), radio, table,
                  analyzer.state().activeMLO());
        return true;
    }

    // The one-line text of every event of the link, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        for (std::size_t i = 0; i < analyzer.events().size(); ++i) all.push_back(line(analyzer.events()[i].kind));
        return all;
    }
};

} // namespace veltrane::testing
