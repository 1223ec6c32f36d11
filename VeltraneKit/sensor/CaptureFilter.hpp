#pragma once

// The libpcap filter texts a capture radio gets: the frames of the client's own addresses, the
// management and control frames of the AP serving it, the acknowledgements and CTS frames sent to
// that AP, the group-addressed data the AP sends and, while the client is expected to join again,
// the join requests sent to the AP; and a second form for a radio that watches the surroundings.
// The AP's address sets come from the BSS table, so every link of a multi-link AP and every BSSID
// of a multiple-BSSID set is covered. Pure functions; the texts use only letters, digits, spaces
// and the signs the sensor's recorder accepts.

#include "analysis/BSSEntry.hpp"
#include "analysis/BSSTable.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/ClientProfile.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::CaptureFilter {

// Beacons, probe responses and FILS discovery frames (public action 34 of category 4, whose
// category byte moves from offset 24 to 28 when the Order bit announces an HT Control field).
inline constexpr std::string_view beaconsFilter =
    "type mgt subtype beacon or type mgt subtype probe-resp or ((wlan[0] & 0xfc) = 0xd0 and "
    "(((wlan[1] & 0x80) = 0 and wlan[24] = 4 and wlan[25] = 34) or ((wlan[1] & 0x80) != 0 and "
    "wlan[28] = 4 and wlan[29] = 34)))";
// Data frames whose first address has the group bit set.
inline constexpr std::string_view groupDataClause = "and type data and (wlan[4] & 1) = 1";

// The distinct addresses, ascending, of the AP serving through `bssid`: the BSSID, the extra
// address, the other links of the AP MLD the BSS belongs to, and the AP side of the client's
// multi-link mapping.
std::vector<MACAddress> apAddresses(MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries,
                                    const std::map<MACAddress, APMLD>& mlds,
                                    const std::optional<MLOMapping>& mapping,
                                    std::optional<MACAddress> extra = std::nullopt);
// `apAddresses` widened by every multiple-BSSID set one of them belongs to; distinct, ascending.
std::vector<MACAddress> watchedAddresses(MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries,
                                         const std::map<MACAddress, APMLD>& mlds,
                                         const std::optional<MLOMapping>& mapping,
                                         std::optional<MACAddress> extra = std::nullopt);

// The filter of the client's addresses, the AP's addresses and the group senders; each list may
// hold repeats in any order. Three empty lists give the empty text, which passes every frame.
std::string expression(const std::vector<MACAddress>& clients, const std::vector<MACAddress>& aps,
                       const std::vector<MACAddress>& groupSenders);
// `expression` plus the authentication and (re)association requests sent to the AP's addresses.
std::string joinExpression(const std::vector<MACAddress>& clients, const std::vector<MACAddress>& aps,
                           const std::vector<MACAddress>& groupSenders);
// The client's frames and the beacons filter, for a radio that watches the surroundings.
std::string contextExpression(const std::vector<MACAddress>& clients);

// Whether a capture with this filter includes the AP's group-addressed data.
bool capturesGroupData(std::string_view filter);

} // namespace veltrane::CaptureFilter
