/*
 * Condenses one built snapshot into the LiveRun::Judgement kept with a session. The report comes
 * first in judgement(), since the outcome is copied from it; the network, site, served APs and
 * client radio line are then read from the same snapshot. finishedJudgement() builds a finished
 * snapshot and takes that same path. For the served APs, servingAPs() gathers the candidates once
 * and entryOf() tries its rules on them for each BSSID.
 */
#include "snapshot/build/SessionJudgement.hpp"

#include "panes/ClientSummary.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "hints/engine/Judging.hpp"
#include "mist/MistDeviceStats.hpp"

#include <algorithm>

namespace veltrane::SessionJudgement {

HintReport wholeSessionReport(const SessionSnapshot& snapshot) {
    if (!snapshot.window) return *snapshot.report;
    // SnapshotBuild::make keeps the whole session's facts beside a judged window, so they are not
    // collected again here. The live flag below is the same !finished that make judges with.
    const HintFacts& facts = snapshot.whole() ? snapshot.whole()->facts : *snapshot.facts;
    return HintEngine::judgeSession(facts, *snapshot.analyzer, *snapshot.hintConfiguration, snapshot.clockModel(),
                                    !snapshot.finished, nullptr);
}

std::optional<std::string> firstSSID(const SessionSnapshot& snapshot) {
    for (const auto& link : snapshot.links)
        if (link.ssid && !link.ssid->empty()) return link.ssid;
    return std::nullopt;
}

std::optional<std::string> mistSiteName(const SessionSnapshot& snapshot) {
    const auto& mist = *snapshot.mist;
    if (!mist || mist->site.name == mist->site.id) return std::nullopt;
    return mist->site.name;
}

bool covers(MACAddress bssid, const BSSTable& table, const MLOMapping* mapping, const MistAPRead& read) {
    const auto sameAP = [&](MACAddress address) { return isSameAP(table, bssid, address, mapping); };
    if (read.bssid && sameAP(*read.bssid)) return true;
    if (read.mac && sameAP(*read.mac)) return true;
    return std::any_of(read.radios.begin(), read.radios.end(), sameAP);
}

static std::vector<MACAddress> radiosOf(const MistDeviceStats& device) {
    std::vector<MACAddress> radios;
    // A radio without an address is left out, so the list can be shorter than the device's radios,
    // or empty.
    for (const auto& radio : device.radios)
        if (radio.mac) radios.push_back(*radio.mac);
    return radios;
}

static SessionMetadata::AP fromDevice(MACAddress bssid, const MistDeviceStats& device) {
    return {bssid, device.name, device.mac, radiosOf(device)};
}

// The entry of one BSSID by the first rule that names it.
static SessionMetadata::AP entryOf(MACAddress bssid, const SessionSnapshot& snapshot,
                                   const std::vector<const MistDeviceStats*>& devices,
                                   const std::vector<MistAPRead>& reads, const MLOMapping* mapping) {
    // Order decides: servingAPs puts the client's own AP ahead of the site's devices, so it wins
    // when both match, and a device standing in both places does no harm.
    for (const MistDeviceStats* device : devices)
        if (MistAPRead::radioAddressMatches(bssid, radiosOf(*device))) return fromDevice(bssid, *device);
    // Asks for the exact BSSID the statistics name, and so can still name the client's AP when its
    // radio list gave no match above.
    if (const auto& mist = *snapshot.mist) {
        const auto& stats = mist->stats();
        if (stats && stats->bssid == bssid && mist->ap) return fromDevice(bssid, *mist->ap);
    }
    // Walked from the back, so the reads must stand oldest first for the newest to win. The
    // entry's name stays empty.
    for (auto read = reads.rbegin(); read != reads.rend(); ++read)
        if (MistAPRead::radioAddressMatches(bssid, read->radios)) return {bssid, std::nullopt, read->mac, read->radios};
    // A second walk, not one more test in the loop above, because a direct radio match in an older
    // read outranks a newer read tied only through the table. With R1 matching by radio and a
    // later R2 only by table, the entry comes from R1; a single loop would stop at R2.
    for (auto read = reads.rbegin(); read != reads.rend(); ++read)
        if (covers(bssid, snapshot.analyzer->table, mapping, *read))
            return {bssid, std::nullopt, read->mac, read->radios};
    // An unknown BSSID still gets an entry, so servingAPs returns as many entries as there are
    // BSSIDs.
    return {bssid, std::nullopt, std::nullopt, std::nullopt};
}

std::vector<SessionMetadata::AP> servingAPs(const SessionSnapshot& snapshot) {
    const auto& link = snapshot.analyzer->client;
    if (!link) return {};
    const auto bssids = link->servingBSSIDs();

    std::vector<const MistDeviceStats*> devices;
    if (const auto& mist = *snapshot.mist) {
        if (mist->ap) devices.push_back(&*mist->ap);
        for (const auto& device : *mist->aps) devices.push_back(&device);
    }
    // A named constant lets reads bind by reference in both cases, without copying the series'
    // list.
    static const std::vector<MistAPRead> noReads;
    const auto& series = *snapshot.mistSeries;
    const auto& reads = series && series->apReads ? *series->apReads : noReads;
    const MLOMapping* mapping = link->mlo() ? &*link->mlo() : nullptr;

    std::vector<SessionMetadata::AP> aps;
    aps.reserve(bssids.size());
    for (const MACAddress bssid : bssids) aps.push_back(entryOf(bssid, snapshot, devices, reads, mapping));
    return aps;
}

LiveRun::Judgement judgement(const SessionSnapshot& snapshot) {
    LiveRun::Judgement judgement;
    judgement.report = wholeSessionReport(snapshot);
    judgement.outcome = judgement.report.outcome;
    judgement.ssid = firstSSID(snapshot);
    judgement.configuration = *snapshot.hintConfiguration;
    judgement.aps = servingAPs(snapshot);
    if (const auto& mist = *snapshot.mist) judgement.siteAPs = SessionMetadata::AP::fromMistDevices(*mist->aps);
    judgement.site = mistSiteName(snapshot);
    if (const auto& link = snapshot.analyzer->client)
        if (const auto profile = link->lastProfile()) judgement.profile = ClientSummary::radioLine(*profile);
    return judgement;
}

LiveRun::Judgement finishedJudgement(SessionAnalyzer analyzer, SessionMetadata metadata,
                                     std::optional<MistState> mistState, HintConfiguration configuration) {
    // Being finished, the build takes the Mist state's series uncut.
    return judgement(SnapshotBuild::live(std::move(analyzer), std::move(metadata), std::move(configuration),
                                         std::move(mistState), WindowSelection::whole(), true));
}

} // namespace veltrane::SessionJudgement
