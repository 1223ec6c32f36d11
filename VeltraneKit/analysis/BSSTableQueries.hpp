#pragma once

// The questions the rest of the system asks the BSS table about the access points around a
// client: whether two BSSIDs belong to one access point, the strongest BSS of the client's SSID
// besides the serving one, the BSSs sharing or overlapping the serving channel, and the other
// links of an AP MLD. Every query only reads the table.

#include "analysis/BSSEntry.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

class BSSTable;
struct EngineConfiguration;
struct MLOMapping;

// Whether two BSSIDs belong to one access point: equal addresses; two entries (of the table, or
// the entries alone) affiliated with the same AP MLD; or both among the AP addresses of the
// client's multi-link mapping (may be null). Sharing a radio by the BSSIDs alone does not make
// two BSSs one access point.
bool isSameAP(const std::map<MACAddress, BSSEntry>& entries, MACAddress a, MACAddress b, const MLOMapping* mapping);
bool isSameAP(const BSSTable& table, MACAddress a, MACAddress b, const MLOMapping* mapping);

// The strongest alternative to a serving BSS and how many dB it is stronger (negative: weaker).
struct StrongestNeighbor {
    BSSEntry entry;
    double margin = 0;
};

// Among the BSSs heard directly with exactly the serving BSS's SSID, outside its AP MLD and, when
// `sameBand`, in its band at the window's end: the one with the greatest mean signal (offsets
// applied) in the window, or the whole session without one. A candidate not heard inside a window
// competes with its running mean before the window's end. None for a hidden serving SSID, a
// serving BSS without samples, or when no candidate is left. With `sums`, the candidates of a
// window are those it holds for the serving BSS.
std::optional<StrongestNeighbor> strongestNeighbor(const BSSTable& table, MACAddress serving, bool sameBand,
                                                   const EngineConfiguration& configuration,
                                                   const std::optional<TimeWindow>& window,
                                                   WindowSignalSums* sums = nullptr);
// The BSSs that compete as the serving BSS's strongest neighbour at `time` (the end of a window;
// none: the whole session), whatever their signal; in table order.
std::vector<const BSSEntry*> neighborCandidates(const BSSTable& table, MACAddress serving, bool sameBand,
                                                std::optional<double> time);

// The BSSs heard directly whose channel at `time` (the current one without) has the serving
// BSS's primary frequency, minus the serving BSS's own radio; ascending by BSSID.
std::vector<BSSEntry> coChannel(const BSSTable& table, MACAddress bssid, std::optional<double> time);
// The same, split into AP radios.
std::vector<std::vector<BSSEntry>> coChannelRadios(const BSSTable& table, MACAddress bssid,
                                                   std::optional<double> time);
// The same groups read in place: the table's own entries, valid while the table is not changed. A
// BSS entry holds its per-second records, and a caller that walks every serving BSS of a long session
// would copy each neighbour again and again.
std::vector<std::vector<const BSSEntry*>> coChannelRadioEntries(const BSSTable& table, MACAddress bssid,
                                                                std::optional<double> time);
// The strongest signal over `window` (BSSEntry::windowSignal) of each radio that has one, in order.
std::vector<double> strongestOfRadios(const std::vector<std::vector<const BSSEntry*>>& radios,
                                      const std::optional<TimeWindow>& window,
                                      const EngineConfiguration& configuration, WindowSignalSums* sums);
// The entries of coChannel in place, ungrouped.
std::vector<const BSSEntry*> coChannelEntries(const BSSTable& table, MACAddress bssid, std::optional<double> time);

// The BSSs heard directly whose current, wider channel in the same band covers the serving BSS's
// primary channel with another primary of their own, minus the serving BSS's own radio; ascending
// by BSSID.
std::vector<BSSEntry> overlapping(const BSSTable& table, MACAddress bssid);
// The same, split into AP radios.
std::vector<std::vector<BSSEntry>> overlappingRadios(const BSSTable& table, MACAddress bssid);

// The other BSSs of the BSS's AP MLD that the table holds, in link ID order.
std::vector<BSSEntry> otherLinks(const BSSTable& table, MACAddress bssid);

// "4.3 dB stronger", "3 dB weaker"; "– stronger" for a value that is not finite.
std::string signalDifferenceText(double difference);

} // namespace veltrane
