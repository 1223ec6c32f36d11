// Where the capture radios listen, what the reference client shows, how RADIUS and the client's
// IP services fared, and the one-line status under the verdict.

#include "overview/OverviewModel.hpp"

#include "overview/MacWiFiTexts.hpp"

#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "live/plan/run/LiveState.hpp"
#include "mist/MistState.hpp"
#include "mist/MistView.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane {

// For places that write the width themselves, as LockRow::make does, or leave it out.
static std::string channelWithoutWidth(const ChannelInfo& channel) { return Notation::channelInfoText(channel, false); }

// Looks for the AP with a radio that sharesRadio matches to the BSSID, so the two addresses are
// not compared for plain equality. The first match ends the search; without a BSSID or a Mist
// state there is no name.
std::optional<std::string> OverviewModel::mistAPName(std::optional<MACAddress> bssid,
                                                     const std::optional<MistState>& mist) {
    if (!bssid || !mist) return std::nullopt;
    for (const auto& ap : *mist->aps)
        for (const auto& radio : ap.radios)
            if (radio.mac && sharesRadio(*radio.mac, *bssid)) return ap.name;
    return std::nullopt;
}

// The second text stands for whatever is not NarrowerThanBSS, so a further kind of warning needs a
// branch of its own before it.
std::string OverviewModel::warningText(const LockProposal::Warning& warning) {
    if (const auto* narrower = std::get_if<LockProposal::Warning::NarrowerThanBSS>(&warning.value))
        return fmt::format("the BSS is {} MHz wide, the radio listens on {} MHz of it", narrower->bss,
                           narrower->monitor);
    return "2.4 GHz on USB 3, with a noise floor about 9 dB higher";
}

// Radio 0 is capA and any other number capB. Without a lock the row holds just the radio and a
// reason; channel, place and warnings stay empty.
OverviewModel::LockRow OverviewModel::LockRow::make(int radio, const std::optional<LockProposal::Lock>& lock,
                                                    const LiveState& live,
                                                    const std::vector<MACAddress>& currentBSSIDs,
                                                    const std::optional<MistState>& mist) {
    LockRow row;
    const Radio which = radio == 0 ? Radio::capA : Radio::capB;
    row.radio = std::string(rawValue(which));
    if (!lock) {
        // A radio without an entry in captureKinds is not sweeping and reads "no target".
        const auto kind = live.captureKinds.find(which);
        const bool sweeping =
            kind != live.captureKinds.end() && kind->second == SessionMetadata::Capture::Kind::context;
        row.reason = sweeping ? "sweeping for a target" : "no target";
        return row;
    }
    const auto& channel = lock->channel();
    // One number when the radio listens on the full channel, else both: 80 on a channel of 80
    // gives "80 MHz", 80 on a channel of 160 gives "80 of 160 MHz".
    const std::string width = lock->monitorWidth() == channel.width
                                  ? std::to_string(channel.width)
                                  : fmt::format("{} of {}", lock->monitorWidth(), channel.width);
    row.channel = channelWithoutWidth(channel) + ", " + width + " MHz";

    const auto& bssid = lock->bssid();
    // A lock can have a channel before its BSSID is known. With a BSSID, Mist's name leads and the
    // address follows in brackets; without a name the address stands alone.
    if (!bssid)
        row.place = "BSSID not heard yet";
    else if (auto name = mistAPName(bssid, mist))
        row.place = isolated(*name) + " (" + bssid->description() + ")";
    else
        row.place = bssid->description();

    const bool current =
        bssid && std::find(currentBSSIDs.begin(), currentBSSIDs.end(), *bssid) != currentBSSIDs.end();
    // Needs a known current BSS to differ from. With a lock on A and the client on B the row says
    // "previous"; with no current BSSIDs it keeps the reason of the lock.
    const bool previous = bssid && !currentBSSIDs.empty() && !current;
    // The lock's reason dates from when it was set, so the client's present BSSIDs correct it:
    // Serving and MLOLink can turn into the previous BSS, and the other reasons into the client's
    // BSS once the client is there.
    const auto& reason = lock->reason().value;
    if (std::holds_alternative<LockProposal::Reason::Serving>(reason))
        row.reason = previous ? "the client\u2019s previous BSS" : "the client\u2019s BSS";
    else if (std::holds_alternative<LockProposal::Reason::MLOLink>(reason))
        row.reason = previous ? "the client\u2019s previous BSS" : lock->reason().description();
    else
        row.reason = current ? "the client\u2019s BSS" : lock->reason().description();

    for (const auto& warning : lock->warnings()) row.warnings.push_back(warningText(warning));
    return row;
}

// Returns no rows when the run is not on or its proposal is absent or empty. build relies on that:
// no rows means a status line instead and no change of target.
std::vector<OverviewModel::LockRow> OverviewModel::makeLockRows(const LiveState& live,
                                                                const std::optional<MistState>& mist,
                                                                const std::vector<MACAddress>& currentBSSIDs) {
    if (!live.isRunning() || !live.lock || *live.lock == LockProposal{}) return {};
    std::vector<LockRow> rows{LockRow::make(0, live.lock->capA, live, currentBSSIDs, mist)};
    // A sensor known to have capA alone gets a fixed second row, so that capB does not read "no
    // target". While the sensor is unknown, capB is treated as present.
    if (live.sensor && live.sensor->capAOnly()) {
        LockRow missing;
        missing.radio = "capB";
        missing.reason = "not in the sensor";
        rows.push_back(std::move(missing));
    } else {
        rows.push_back(LockRow::make(1, live.lock->capB, live, currentBSSIDs, mist));
    }
    return rows;
}

// The BSSIDs of the last serving span, which can be several. An empty list means that none is
// known, and LockRow::make then calls no lock "previous".
std::vector<MACAddress> OverviewModel::currentBSSIDs(const SessionSnapshot& snapshot) {
    const auto& link = snapshot.analyzer->client;
    if (!link) return {};
    const auto last = link->lastServingSpan();
    if (!last) return {};
    return last->bssids;
}

// Without a live state the result says just that the reference was the session's Mac, and its
// other fields keep their defaults. With one, it also carries the state of the flow and the Wi-Fi.
std::optional<OverviewModel::MacReference> OverviewModel::MacReference::make(const SessionSnapshot& snapshot,
                                                                             const LiveState* live) {
    if (!live) {
        const auto reference = snapshot.reference();
        if (reference && reference->sessionMac.value_or(false)) return MacReference{};
        return std::nullopt;
    }
    if (!live->referenceIsThisMac) return std::nullopt;
    MacReference mac;
    mac.live = true;
    mac.flowSet = live->referenceFlowSet;
    mac.flowRunning = live->referenceFlowRunning;
    mac.flowFailing = live->referenceFlowFailing;
    // Without a reading of the Wi-Fi neither off nor elsewhere is set, so ReferenceLine::make goes
    // on to what was heard on the air.
    if (live->macWiFi) {
        mac.off = !live->macWiFi->on;
        if (const auto& channel = live->macWiFi->channel) {
            const auto spans = sensorSpans(&snapshot, live);
            const bool heard = std::any_of(spans.begin(), spans.end(),
                                           [&](const ChannelSpan& span) { return channel->overlaps(span); });
            // Unknown spans are no proof of being elsewhere, hence the test for empty. With the
            // Mac on channel 36, a sensor on 36 leaves this unset, and one that listens on 149
            // alone sets it to the Mac's channel.
            if (!spans.empty() && !heard) mac.elsewhere = text(*channel);
        }
    }
    return mac;
}

// The first case that applies gives the text. What rules out a comparison comes before what was
// heard, so a Mac with its Wi-Fi off is not judged by earlier frames. counts becomes true in one
// case, on the client's AP with traffic.
OverviewModel::ReferenceLine OverviewModel::ReferenceLine::make(MACAddress address, const HintFacts& facts,
                                                                const std::optional<MacReference>& mac,
                                                                const std::optional<std::string>& apName,
                                                                bool servedApart) {
    ReferenceLine line;
    line.address = address.description();
    if (mac) line.name = mac->live ? "This Mac" : "The Mac";
    // The state of the Wi-Fi and the flow is read just where this is true, which also guarantees
    // that mac is set.
    const bool live = mac && mac->live;
    const auto& reference = facts.reference;
    if (live && mac->off) {
        line.text = "Wi-Fi off, no comparison.";
    } else if (live && mac->elsewhere) {
        line.text = "On " + *mac->elsewhere + ", where the sensor does not listen, no comparison.";
    } else if (servedApart) {
        line.text = "Not on the client\u2019s AP in this session, no comparison.";
    } else if (!reference) {
        line.text = "Not heard on the air.";
    } else if (facts.serving == reference->serving && (reference->downlinkSuccess || reference->uplinkSuccess)) {
        line.text = "On the client\u2019s AP, with traffic. Losses can be placed on a side.";
        line.counts = true;
    } else if (facts.serving && reference->serving && *facts.serving == *reference->serving) {
        // With the same AP on both sides, this is reached when neither direction has a success
        // figure. The flow decides the advice in the order failing, running, set, not set, so a
        // failing flow is named even if it also counts as running.
        if (!live)
            line.text = "On the client\u2019s AP with too little traffic. Start a download on it.";
        else if (mac->flowFailing)
            line.text = "On the client\u2019s AP, but its flow reaches no server. Check Settings.";
        else if (mac->flowRunning)
            line.text = "On the client\u2019s AP with its flow running. Block Acks follow.";
        else if (mac->flowSet)
            line.text = "On the client\u2019s AP with too little traffic. Start a download on it.";
        else
            line.text = "On the client\u2019s AP with too little traffic. Set a flow in Settings.";
    } else if (facts.serving && reference->serving) {
        line.text = apName ? "On " + isolated(*apName) + ", another AP, no comparison." : "On another AP, no comparison.";
    } else {
        line.text = "Heard, AP not known yet.";
    }
    return line;
}

// The wait is added when known, for both wordings; without it the word stands alone.
static std::string radiusWords(const RadiusWait& wait) {
    std::string words = wait.kind == RadiusWait::Kind::slow ? "slow" : "not answering";
    if (wait.seconds) words += ", " + latencyText(*wait.seconds);
    return words;
}

// An entry's moment of association on the Mac's clock.
static double associatedAt(const MistView::IPService& entry) { return entry.time - entry.sinceAssociation.value_or(0); }

// The rows come in a fixed order: RADIUS, DHCP, Gateway ARP, DNS. RADIUS is taken from the
// findings and so appears without Mist facts too; the others need them, and a service without
// entries gets no row.
std::vector<OverviewModel::Service> OverviewModel::makeServices(const HintFacts& facts,
                                                                const std::vector<Finding>& findings,
                                                                const HintConfiguration& configuration,
                                                                double macNow, bool everyEntry) {
    std::vector<Service> rows;
    const auto radius = std::find_if(findings.begin(), findings.end(), [](const Finding& f) { return f.radius; });
    if (radius != findings.end()) rows.push_back({"RADIUS", radiusWords(*radius->radius), false});
    if (!facts.mist) return rows;

    std::vector<MistView::IPService> kept;
    // An entry is judged by its association, not by its own time. One at 100 that came 4 after the
    // association belongs to 96, so it is kept at a macNow of 97 and left out at 95.
    for (const auto& entry : facts.mist->ipServices)
        if (everyEntry || associatedAt(entry) <= macNow) kept.push_back(entry);

    using Kind = MistView::IPService::Kind;
    const struct {
        Kind kind;
        const char* name;
        double threshold;
    } kinds[] = {{Kind::dhcp, "DHCP", configuration.dhcpSlow},
                 {Kind::arp, "Gateway ARP", configuration.arpSlow},
                 {Kind::dns, "DNS", configuration.dnsSlow}};
    for (const auto& kind : kinds) {
        // Points into kept, which must not change from here on, as growing it would leave these
        // pointers dangling.
        std::vector<const MistView::IPService*> entries;
        for (const auto& entry : kept)
            if (entry.kind == kind.kind) entries.push_back(&entry);
        if (entries.empty()) continue;
        const MistView::IPService* shown = entries.back();
        if (!shown->failed) {
            // A later plain "ok" of the same association does not hide the measured one.
            const auto measured = std::find_if(entries.rbegin(), entries.rend(), [](const MistView::IPService* e) {
                return e->failed || e->latency;
            });
            // A measured entry of 100, 2 after association, and a plain "ok" of 105, 7 after, both
            // belong to 98, so the measured one is shown. If the nearest such entry is a failure,
            // or belongs to an association 1 or more away, the "ok" stays.
            if (measured != entries.rend() && !(*measured)->failed && (*measured)->sinceAssociation &&
                shown->sinceAssociation && std::abs(associatedAt(**measured) - associatedAt(*shown)) < 1)
                shown = *measured;
        }
        Service row;
        row.name = kind.name;
        if (shown->failed)
            row.value = std::string(shown->status());
        else if (shown->latency)
            row.value = latencyText(*shown->latency);
        else
            row.value = "ok";
        // The limit itself counts as slow. A missing latency is taken as 0, so a plain "ok" is not
        // slow under a threshold above 0.
        const bool slow = kind.threshold <= shown->latency.value_or(0);
        row.ok = !slow && !shown->failed;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The hop is used for a sweep alone, since a search at Mist's location stays on one channel. The
// parts come without a full stop, and the last return adds it.
std::string OverviewModel::searchLine(const LiveSearch& search, const std::optional<SweepHop>& hop) {
    std::string line = "Searching: ";
    if (const auto* sweep = std::get_if<LiveSearch::Attempt::Sweep>(&search.attempt.value)) {
        line += fmt::format("capA sweeping {} channels", sweep->channels);
        if (hop) line += ", now " + Notation::frequencyChannelText(hop->frequency);
    } else {
        // std::get throws if the attempt is neither kind, so a third kind of attempt needs its own
        // branch.
        const auto& location = std::get<LiveSearch::Attempt::Mist>(search.attempt.value).location;
        line += "capA on " + Notation::frequencyChannelText(location.channel.primaryMHz) + ", where Mist places the client";
        if (location.name)
            line += " (" + isolated(*location.name) + ")";
        else if (location.bssid)
            line += " (" + location.bssid->description() + ")";
    }
    if (search.holding) line += ". capB on " + channelWithoutWidth(*search.holding) + ", the client\u2019s last channel";
    return line + ".";
}

// Links without a channel are skipped, and with none left the text is empty, which statusLineOf
// drops. Three channels read "a, b and c"; equal ones are not merged.
std::string OverviewModel::channelsText(const std::vector<ServingLink>& links) {
    std::vector<std::string> texts;
    for (const auto& link : links)
        if (link.channel) texts.push_back(channelWithoutWidth(*link.channel));
    if (texts.empty()) return "";
    std::string text = texts.front();
    for (std::size_t i = 1; i < texts.size(); ++i) text += (i + 1 == texts.size() ? " and " : ", ") + texts[i];
    return text;
}

} // namespace veltrane
