#pragma once

// Where the capture radios lock once the client's serving BSS is known: capA on the serving BSS,
// capB on the client's most likely next place off the serving primary frequency; and the BSS capB
// locks on at a roam target the user chose. Decided only from what the session has heard so far.
//
// Pure functions of their arguments: no state, no log, no failure. An empty proposal, or no lock,
// says that nothing fits.

#include "analysis/BSSEntry.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "live/plan/locks/LockProposal.hpp"

#include <map>
#include <optional>
#include <vector>

namespace veltrane {

class BSSTable;
struct EngineConfiguration;
struct MLOMapping;
struct NeighborReport;

namespace LockPlanner {

// capA on `serving` with the reason serving; capB on the first candidate off the serving primary,
// collected in this order: the links of the client's multi-link association (`mlo`; a link the AP
// refused is passed over), the other links of the serving AP MLD, the strongest BSS of the serving
// SSID on the serving band, the same SSID on other bands (otherBandCandidates), then the neighbour
// reports by preference. A BSS met twice keeps its first reason. Empty when the table does not know
// the serving BSS's channel. `apRadios`: the client's AP radios as Mist reports them, which make an
// other-band BSS sameAP; only the per-band signal offsets of `configuration` are read.
LockProposal propose(MACAddress serving, const BSSTable& table, const std::optional<MLOMapping>& mlo,
                     const std::vector<NeighborReport>& neighborReports, const ClientBands& bands,
                     const std::vector<MACAddress>& apRadios, const EngineConfiguration& configuration);

// The BSSs heard directly with exactly the serving SSID (not hidden) on a band other than the
// serving one, outside the serving AP MLD and with signal samples: first those on bands the client
// used, then those it declared (6, 5, 2.4 GHz), then the rest; within a rank the stronger first
// (mean signal plus offset), else in the table's canonical order.
std::vector<BSSEntry> otherBandCandidates(MACAddress serving, const BSSTable& table, const ClientBands& bands,
                                          const EngineConfiguration& configuration);

// capB's lock at a roam target, with the reason chosen and the target's name: on the BSS at the
// target's primary frequency (never the serving one; of the serving SSID when that is known) that
// shares a radio with one of the target's radios, or, without radios, the strongest there; the lock
// follows that BSS's own channel. Without such a BSS a lock on the target's channel alone; none when
// that channel lies in no band.
std::optional<LockProposal::Lock> targetLock(const RoamTarget& target, MACAddress serving,
                                             const std::map<MACAddress, BSSEntry>& entries);

} // namespace LockPlanner

// The channel a sweep channel names: its primary moved to the nominal frequency of its channel
// number, its width (20 without one, and for a width of 0 or less), its centre or the centre the
// width gives around the primary as given; none outside the three bands.
std::optional<ChannelInfo> channelInfo(const SweepChannel& sweep);

} // namespace veltrane
