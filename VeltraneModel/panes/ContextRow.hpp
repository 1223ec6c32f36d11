#pragma once

// The networks table of the Surroundings pane: one row for every BSS the session's analyzer knows,
// heard by the sensor itself or only named in other APs' reduced neighbour reports. A row holds its
// cell texts ready-made and one sort key per sortable column; the view sorts the rows with a list
// of column comparators (the first decides, the rest break ties) and rebuilds them for each new
// snapshot. Pure functions of their arguments; any thread.

#include "analysis/BSSEntry.hpp"
#include "analysis/channels/Band.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/APNames.hpp"
#include "panes/SensorListening.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

class SessionSnapshot;

struct ContextRow {
    // The sortable columns, each with its key: SSID by `ssidSort` and Security by `security` in
    // the locale's order of names; BSSID, Channel, PHY, Signal, QBSS and Last seen as numbers.
    enum class Column { ssid, bssid, channel, phy, signal, qbss, security, lastSeen };
    enum class SortOrder { ascending, descending };
    struct Comparator {
        Column column = Column::ssid;
        SortOrder order = SortOrder::ascending;
        friend bool operator==(const Comparator&, const Comparator&) = default;
    };
    static constexpr Comparator ssidOrder{Column::ssid, SortOrder::ascending};
    static constexpr Comparator bssidOrder{Column::bssid, SortOrder::ascending};
    static constexpr Comparator channelOrder{Column::channel, SortOrder::ascending};
    static constexpr Comparator phyOrder{Column::phy, SortOrder::ascending};
    static constexpr Comparator signalOrder{Column::signal, SortOrder::ascending};
    static constexpr Comparator qbssOrder{Column::qbss, SortOrder::ascending};
    static constexpr Comparator securityOrder{Column::security, SortOrder::ascending};
    static constexpr Comparator lastSeenOrder{Column::lastSeen, SortOrder::ascending};

    MACAddress bssid;
    std::optional<std::string> apName;
    std::optional<Band> band; ///< of the row's channel
    bool serving = false;     ///< a serving link's BSSID
    bool reported = false;    ///< known only from reduced neighbour reports
    bool hidden = false;
    std::string ssid;
    bool ssidFromAir = false; ///< `ssid` is the network's own name, not our words for a missing or short one
    std::string ssidSort; ///< empty for a hidden network, else `ssid` lower-cased
    std::string channel;
    bool heardOn = false; ///< the channel is the one its last frame was heard on
    std::int64_t channelSort = 0;
    std::string phy;
    std::int64_t phySort = 0;
    std::optional<double> signal; ///< raw mean over the session, dBm
    double signalSort = 0;        ///< −200 heard without samples, −300 only reported
    std::optional<std::string> chains;
    std::optional<std::string> notComparable;
    std::optional<double> qbss; ///< 0 to 1
    double qbssSort = 0;        ///< −1 without a BSS Load element
    std::optional<std::int64_t> stations;
    std::string security;
    std::string mld;     ///< the link ID within its AP MLD, empty without one
    std::string mldFull; ///< the same spelled out with the AP MLD
    double lastSeen = 0; ///< Mac time
    std::string seen;
    std::optional<std::string> seenNote;

    ContextRow() = default;
    // The row of one entry; `servingBSSIDs` are the serving links' BSSIDs.
    ContextRow(const BSSEntry& entry, const SessionSnapshot& snapshot, const SensorListening& listening,
               const APNames& apNames, const std::set<MACAddress>& servingBSSIDs);
    // The same with the listening's stretches indexed once for many rows.
    ContextRow(const BSSEntry& entry, const SessionSnapshot& snapshot, const SensorListening::HeardIndex& heard,
               const APNames& apNames, const std::set<MACAddress>& servingBSSIDs);

    // One row per entry of the analyzer's table, in the table's sorted order.
    static std::vector<ContextRow> all(const SessionSnapshot& snapshot);

    static constexpr std::string_view heardOnNote =
        "No DS Parameter Set or operation element, so this is the channel its last frame was heard on.";

    // The entry's own channel; else, for a heard entry, the 20 MHz channel of its last frame's
    // frequency with the heard-on flag; else none.
    static std::pair<std::optional<ChannelInfo>, bool> effectiveChannel(const BSSEntry& entry);
    // "5 GHz ch 36, 80 MHz", with ", punctured" when a subchannel is off.
    static std::string channelText(const ChannelInfo& channel);
    // "PMF required · SAE/FT-SAE", "no PMF · RSN", "WPA, no RSN", "open", "–" for a reported BSS.
    static std::string securityText(const BSSEntry& entry);
    // "Link 1 of AP MLD AA:BB:CC:DD:EE:FF"; empty without an AP MLD.
    static std::string linkText(const BSSEntry& entry);
    // Why a 6 GHz duplicate beacon's raw signal reads low; none for any other BSS.
    static std::optional<std::string> duplicateBeaconNote(const BSSEntry& entry);
    // 20 MHz 1, 40 MHz 2, 80 MHz 3, 160 MHz 4, 320 MHz 5, any other 0.
    static int widthRank(std::int64_t width);
    // The names of the AKM selectors of other organisations.
    static const std::map<std::int64_t, std::string_view>& vendorAKMNames();

    // "serving, SSID Lab, BSSID AA:…, Channel …": the labelled values present.
    static std::string detailText(const ContextRow& row);
    // The column titles and one row's cells for copying; the QBSS column only when asked for.
    static std::vector<std::string> headers(bool withQBSS);
    static std::vector<std::string> cells(const ContextRow& row, bool withQBSS);

    // "", "sort column, ascending", "sort column, descending".
    static std::string sortLabel(std::optional<SortOrder> order);
    // The comparator list after a click on a column header: the chosen column leads, flipped when
    // it led already, and the others follow as tie-breakers.
    static std::vector<Comparator> toggledOrder(const std::vector<Comparator>& current, Comparator chosen);
    // Sorts stably by the comparators; names compare in the ICU locale given (the environment's
    // when empty). A NaN key sorts after every number in either direction.
    static void sort(std::vector<ContextRow>& rows, const std::vector<Comparator>& order, std::string_view locale = {});

    static std::string help(const SensorListening& listening);

    friend bool operator==(const ContextRow&, const ContextRow&) = default;
};

} // namespace veltrane
