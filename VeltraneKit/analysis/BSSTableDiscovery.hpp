#pragma once

// The ways the BSS table learns of BSSs other than from their own beacons and probe responses:
// - the nontransmitted BSSs a beacon or probe response carries in its Multiple BSSID element, each
//   with its BSSID derived from the transmitter's and its elements inherited from the frame's, kept
//   as if it had beaconed itself (an inconsistent element is noted on the transmitting BSS);
// - the neighbours of a Reduced Neighbor Report element, which enter the table when unknown and
//   tie themselves to AP MLDs through the report's multi-link parameters;
// - FILS discovery frames, which a BSS sends between its beacons.
// BSSTable::add calls these at its own steps; they change only the table given.

#include "analysis/BSSEntry.hpp"
#include "analysis/SignalStats.hpp"
#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

class BSSTable;
struct Elements;
struct FILSDiscovery;
struct Frame;
struct ReducedNeighbor;
struct SSID;

// The BSSID of the nontransmitted BSS with index `index` in a set of 2^maxIndicator BSSIDs whose
// transmitter is `transmitter` (IEEE 802.11-2020 9.4.2.45): the low maxIndicator bits are those of
// the transmitter plus the index, modulo the set's size; the higher bits are the transmitter's.
// maxIndicator lies in 1 to 8.
MACAddress nontransmittedBSSID(MACAddress transmitter, std::int64_t maxIndicator, std::int64_t index);

// Each valid profile of the Multiple BSSID element in `elements`, the elements of frame F (a beacon
// or probe response of `ta`, known from `source`, heard in `band` and sampled as `sample`), makes
// or updates the entry of its nontransmitted BSS. A MaxBSSID Indicator outside 1 to 8 or an index
// outside 1 to 2^n − 1 sets the transmitting entry's anomaly instead; a profile without a Multiple
// BSSID-Index element is skipped.
void addNontransmittedBSSs(BSSTable& table, const Frame& frame, std::optional<Radio> radio, MACAddress ta,
                           BSSEntry::Source source, std::optional<Band> band, const Elements& elements,
                           const SignalSample& sample);

// One reported neighbour of the BSS `ta`, whose reporting frame carried `ssid` (possibly none) at
// `time`. An unknown BSS gets an entry from the report; a known one keeps what it said of itself.
// The report's AP MLD ID ties the neighbour to the reporter's AP MLD (0) or to that of the
// reporter's nontransmitted BSS with that index.
void addNeighbor(BSSTable& table, const ReducedNeighbor& neighbor, MACAddress ta, const std::optional<SSID>& ssid,
                 double time);

// A FILS discovery frame of `ta` with fields `fils`: a frame of the BSS that gives its short SSID,
// and its channel when no element said one. Until the BSS's own beacon or probe response is heard,
// the frame stands for its beacon. No elements, no beacon gaps, no airtime.
void addFILSDiscovery(BSSTable& table, const Frame& frame, std::optional<Radio> radio, MACAddress ta,
                      const FILSDiscovery& fils, BSSEntry::Source source, const SignalSample& sample);

} // namespace veltrane
