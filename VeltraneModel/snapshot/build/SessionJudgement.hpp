#pragma once

// The short verdict kept with a session that is over: where the trouble lay, the network's name,
// the whole session's report and thresholds, the APs that served the client with their names, the
// Mist site and a line on the client's radio. The session store makes it from the finished
// snapshot of a live session and from the first snapshot of a recording; the view of the client's
// earlier sessions reads the served APs and the network name alone.
//
// Plain computations over a snapshot, which never changes: any thread, nothing fails. No window
// scan is ever used; a snapshot judged over the whole session lends its report, any other is
// judged once more over the whole session.

#include "snapshot/SessionSnapshot.hpp"

#include "decode/base/MACAddress.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "live/plan/run/LiveRun.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistState.hpp"
#include "recording/SessionMetadata.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

class BSSTable;
class SessionAnalyzer;
struct MLOMapping;

namespace SessionJudgement {

// The verdict kept with the snapshot's session.
LiveRun::Judgement judgement(const SessionSnapshot& snapshot);
// The judgement of a finished live session that has no snapshot yet: its finished snapshot over
// the whole session, built without a window scan.
LiveRun::Judgement finishedJudgement(SessionAnalyzer analyzer, SessionMetadata metadata,
                                     std::optional<MistState> mistState, HintConfiguration configuration);

// The report of the whole session: the snapshot's own without a judged window.
HintReport wholeSessionReport(const SessionSnapshot& snapshot);
// The first serving link's network name that is present and not empty.
std::optional<std::string> firstSSID(const SessionSnapshot& snapshot);
// The Mist site's name; none without Mist, or when the site is known only by its id.
std::optional<std::string> mistSiteName(const SessionSnapshot& snapshot);
// One entry per BSSID that served the client, in the order first met, named by the first that
// knows it of: a Mist device with a radio of that family, the client's AP that Mist's statistics
// name, the newest AP read with such a radio, the newest AP read the table ties to it.
std::vector<SessionMetadata::AP> servingAPs(const SessionSnapshot& snapshot);

// The read is of the BSSID's access point: the BSSID is the read's BSSID, device address or one of
// its radios, or the table or the client's multi-link mapping (may be null) makes it one AP with
// one of those.
bool covers(MACAddress bssid, const BSSTable& table, const MLOMapping* mapping, const MistAPRead& read);

} // namespace SessionJudgement
} // namespace veltrane
