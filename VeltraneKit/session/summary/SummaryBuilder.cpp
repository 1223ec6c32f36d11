/*
 * Turns the state of a SessionAnalyzer into a SessionSummary made of plain text, counts and
 * rounded numbers. describe() drives the work: it walks the radios, the BSS table, the MLDs, the
 * client and reference links and the session's anomalies, and passes most records to a small
 * converter. The converters only read their source, and they leave a field or a whole record out
 * when there is nothing to report, so absence stays distinct from zero. Lists come out in a set
 * order, through sorting, sorted maps or fixed loops over kinds, directions and radios, so the
 * same state gives the same summary. No judgement is made here.
 */
#include "session/summary/SessionSummary.hpp"

#include "analysis/AnomalyText.hpp"
#include "analysis/LinkMetricsQueries.hpp"
#include "events/EventWords.hpp"
#include "events/KeyHandshakes.hpp"
#include "events/Roams.hpp"
#include "session/SessionAnalyzer.hpp"
#include "sensor/ClockModel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace veltrane {

// To a step (0.1, 0.001, 1), halves away from zero. Dividing by the whole inverse gives the double
// nearest the decimal, so the JSON shows 0.667 and not 0.6670000000000001.
static double rounded(double value, double step) {
    // The inverse must come out as a whole number of at least 1: a step of 0.001 gives 1000, so
    // 0.6666 becomes 666.6, then 667, then 0.667. A step above 2 would round the inverse to 0 and
    // make the result useless. The inner round removes the error that 1 / step can carry.
    const double inverse = std::round(1 / step);
    return std::round(value * inverse) / inverse;
}
// Rounds to the nearest millisecond instead of truncating: 0.0126 s gives 13, not 12. The value
// must be finite and fit the integer type, since llround has no defined result otherwise.
static std::int64_t wholeMs(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000)); }

static std::optional<std::string> text(const std::optional<MACAddress>& address) {
    if (!address) return std::nullopt;
    return address->description();
}

// Sets the record order wherever both directions are listed: downlink comes first, whatever order
// the source map has.
static constexpr std::array<Direction, 2> directions{Direction::downlink, Direction::uplink};

// ---- records of the BSS table ----

SessionSummary::BSS SessionSummary::BSS::init(const BSSEntry& entry) {
    // Optional parts of the entry are copied only when present, so a BSS that was only partly
    // learnt keeps those fields unset.
    BSS bss;
    bss.bssid = entry.bssid.description();
    if (entry.ssid) bss.ssid = entry.ssid->string();
    if (entry.channel) bss.channel = entry.channel->description();
    if (entry.phy) bss.phy = std::string(name(*entry.phy));
    bss.mld = text(entry.mld);
    bss.linkID = entry.linkID;
    bss.transmittedBSSID = text(entry.transmittedBSSID);
    bss.duplicateBeacon = entry.duplicateBeacon;
    // The mean over all samples. Without the count check an entry that never had a signal reading
    // would divide by zero; here its signal stays unset.
    if (entry.signal.count >= 1) bss.signal = rounded(entry.signal.sum / entry.signal.count, 0.1);
    // The set orders its sources by text; the summary lists them in the order they are learnt from.
    for (const auto source : {BSSEntry::Source::beacon, BSSEntry::Source::probeResponse,
                              BSSEntry::Source::filsDiscovery, BSSEntry::Source::reducedNeighborReport})
        if (entry.sources.contains(source)) bss.sources.emplace_back(rawValue(source));
    return bss;
}

// An entry without a channel sorts as 6 GHz channel 0.
static auto bssOrder(const BSSEntry& entry) {
    // The ranks are spelled out so that the order doesn't depend on how the enumerators are
    // declared. The switch has no default, which lets compiler warnings point out a band without a
    // case.
    static constexpr auto rank = [](Band band) {
        switch (band) {
        case Band::ghz24: return 0;
        case Band::ghz5: return 1;
        case Band::ghz6: return 2;
        }
        // Reached only for a value outside the three cases; it then sorts with 6 GHz.
        return 2;
    };
    const int band = entry.channel ? rank(entry.channel->band) : 2;
    const int primary = entry.channel ? entry.channel->primary : 0;
    // Tuples compare from left to right, so the channel matters only within a band and the BSSID
    // only within a channel. Channel 11 at 2.4 GHz gives (0, 11, ...) and precedes channel 36 at 5
    // GHz, (1, 36, ...).
    return std::make_tuple(band, primary, entry.bssid.rawValue());
}

// Gives the MLD address followed by its links as "id:bssid" pairs, with one space between pairs,
// in the order in which the links are stored.
static std::string mldLine(const APMLD& mld) {
    std::string line = mld.address.description() + ' ';
    bool first = true;
    for (const auto& [linkID, bssid] : mld.links) {
        if (!first) line += ' ';
        first = false;
        line += fmt::format("{}:{}", linkID, bssid.description());
    }
    return line;
}

// ---- records of a link ----

SessionSummary::Profile SessionSummary::Profile::init(const ClientProfile& profile) {
    Profile out;
    out.frame = profile.frame;
    out.reassociation = profile.reassociation;
    out.address = profile.address.description();
    out.bssid = profile.bssid.description();
    out.phy = std::string(name(profile.phy));
    out.spatialStreams = profile.spatialStreams;
    out.maxWidth = profile.maxWidth;
    out.sixGHz = profile.sixGHz;
    out.akm = profile.akm;
    // "required" is tested first, so a client that sets both flags is reported with the stronger
    // one.
    out.pmf = profile.mfpRequired ? "required" : profile.mfpCapable ? "capable" : "no";
    // True only when the capabilities were seen and name at least one roaming measurement; present
    // but without any such measurement counts as no.
    out.rrm = profile.rmCapabilities && !profile.rmCapabilities->roamingMeasurements().empty();
    out.btm = profile.bssTransition;
    out.ft = profile.mobilityDomain.has_value();
    out.pmkid = profile.pmkid;
    out.saeH2E = profile.saeHashToElement;
    if (profile.powerCapability) out.powerMax = profile.powerCapability->maximum;
    // The mode, the MLD address and the link lines are filled together or not at all, so a client
    // without multi-link data shows none of them.
    if (profile.mlo) {
        out.mloMode = std::string(rawValue(profile.mlo->mode));
        out.mld = profile.mlo->mldAddress.description();
        for (const auto& link : profile.mlo->links) {
            // Five fields in a fixed order: link ID, address, PHY, band, width. Placeholders hold
            // the places of unknown values, so link 1 with an unknown band and a width of 160
            // reads "1 <address> <phy> ? 160". A link without an ID is written as "assoc".
            out.links.push_back(fmt::format("{} {} {} {} {}", link.linkID ? fmt::to_string(*link.linkID) : "assoc",
                                            link.address.description(), name(link.phy),
                                            link.band ? rawValue(*link.band) : std::string_view("?"),
                                            link.maxWidth ? fmt::to_string(*link.maxWidth) : "?"));
        }
    }
    return out;
}

SessionSummary::MLO SessionSummary::MLO::init(const MLOMapping& mapping) {
    MLO out;
    out.clientMLD = mapping.clientMLD.description();
    out.apMLD = text(mapping.apMLD);
    // A missing number becomes "?" and not 0, because 0 can be a real link ID or status.
    const auto number = [](const std::optional<std::int64_t>& value) {
        return value ? fmt::to_string(*value) : std::string("?");
    };
    for (const auto& link : mapping.links) {
        // The order is link ID, client address, AP address, status; the suffix carries its own
        // leading space and so adds nothing to the other links. An association link 0 with an
        // unknown AP and status 0 reads "0 <client> ? 0 association".
        out.links.push_back(fmt::format("{} {} {} {}{}", number(link.linkID), text(link.client).value_or("?"),
                                        text(link.ap).value_or("?"), number(link.status),
                                        link.association ? " association" : ""));
    }
    return out;
}

// Used for the anomalies of a link and for those of the session alike. The sender stays unset;
// only link events fill it.
SessionSummary::Entry SessionSummary::Entry::anomaly(const Anomaly& anomaly) {
    return Entry{.time = rounded(anomaly.time, 0.001), .frame = anomaly.frame, .from = std::nullopt,
                 .what = description(anomaly.kind)};
}

// Gives one record per direction from the totals of the whole session, and adds how many intervals
// had data and how many had enough of it for a rate. The minimum affects only that last count,
// never the totals or the success rate.
std::vector<SessionSummary::BlockAcks> SessionSummary::BlockAcks::of(const BlockAckTracker& tracker,
                                                                     std::int64_t minimum) {
    std::vector<SessionSummary::BlockAcks> out;
    // Fetched once before the loop, since both directions read the same list.
    const auto intervals = tracker.intervals();
    for (const auto direction : directions) {
        const auto whole = tracker.whole.find(direction);
        // A direction without totals gets no record, rather than one full of zeros.
        if (whole == tracker.whole.end()) continue;
        const auto& counts = whole->second;
        SessionSummary::BlockAcks entry{.direction = std::string(rawValue(direction)),
                                        .blockAcks = counts.blockAcks,
                                        .delivered = counts.delivered,
                                        .failed = counts.failed,
                                        .confirmedByRetry = counts.confirmedByRetry,
                                        .empty = counts.empty,
                                        .captured = counts.captured,
                                        .tailLost = counts.tailLost};
        // Only delivered and failed enter the rate; the other counters are reported beside it.
        // With 2 delivered and 1 failed the success is 2 / 3, shown as 0.667. When both are 0 the
        // rate stays unset, which also avoids 0 / 0.
        const auto settled = counts.delivered + counts.failed;
        if (counts.blockAcks >= 1 && settled != 0)
            entry.success = rounded(static_cast<double>(counts.delivered) / static_cast<double>(settled), 0.001);
        for (const auto& interval : intervals) {
            const auto found = interval.counts.find(direction);
            if (found == interval.counts.end()) continue;
            // Counted before the threshold is applied, so intervalsWithRate can't exceed
            // intervals. With a minimum of 10, an interval of 12 block acks but nothing delivered
            // or failed counts here and not there.
            entry.intervals += 1;
            const auto& c = found->second;
            if (c.blockAcks >= minimum && c.delivered + c.failed > 0) entry.intervalsWithRate += 1;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<SessionSummary::TXOPs> SessionSummary::TXOPs::of(const std::map<Direction, TxopCounts>& counts) {
    std::vector<SessionSummary::TXOPs> out;
    for (const auto direction : directions) {
        const auto found = counts.find(direction);
        // The end check must come first, as the second test reads through the iterator. A
        // direction without a single RTS is left out.
        if (found == counts.end() || found->second.rts < 1) continue;
        const auto& c = found->second;
        out.push_back({.direction = std::string(rawValue(direction)),
                       .rts = c.rts,
                       .delivered = c.delivered,
                       .unanswered = c.unanswered,
                       .lostAfterCTS = c.lostAfterCTS,
                       .noBlockAck = c.noBlockAck});
    }
    return out;
}

std::vector<SessionSummary::Delay> SessionSummary::Delay::of(const std::map<DelayKey, DelayHistogram>& whole) {
    std::vector<SessionSummary::Delay> out;
    // Kinds form the outer loop, so both directions of one kind stand next to each other.
    for (const auto kind : allDelayKinds) {
        for (const auto direction : directions) {
            const auto found = whole.find(DelayKey{kind, direction});
            if (found == whole.end() || found->second.count <= 0) continue;
            const auto& histogram = found->second;
            // If the histogram can't give the quantile, the longest delay stands in, so a record
            // has a p95 value in either case. The values are seconds here and become milliseconds
            // below: 0.01234 gives 12.3.
            const double p95 = histogram.quantile(0.95).value_or(histogram.longest);
            out.push_back({.kind = std::string(rawValue(kind)),
                           .direction = std::string(rawValue(direction)),
                           .count = histogram.count,
                           .p95Ms = rounded(p95 * 1000, 0.1),
                           .longestMs = rounded(histogram.longest * 1000, 0.1)});
        }
    }
    return out;
}

// The three most used rates; equally used ones by their text.
static std::vector<std::string> topRates(const std::map<RateInfo, std::int64_t>& rates) {
    // The map is ordered by rate and not by use, so its entries are copied out for sorting. Counts
    // of A 5, B 9, C 5 and D 1 give "B=9", "A=5", "C=5".
    std::vector<std::pair<std::string, std::int64_t>> texts;
    texts.reserve(rates.size());
    for (const auto& [rate, count] : rates) texts.emplace_back(rate.description(), count);
    std::ranges::sort(texts, [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size() && i < 3; ++i) out.push_back(fmt::format("{}={}", texts[i].first, texts[i].second));
    return out;
}

// Fills two lists from the same totals: traffic per frequency and direction, then power save and
// OFDMA counters per frequency, which have no direction.
static void addLinks(SessionSummary::Client& client, const LinkAnalyzer& link) {
    // Computed once and shared by both loops, so the two lists speak of the same frequencies.
    const auto perFrequency = totals(link.metrics(), std::nullopt);
    for (const auto& [frequency, interval] : perFrequency) {
        for (const auto direction : directions) {
            const auto found = interval.directions.find(direction);
            if (found == interval.directions.end()) continue;
            const auto& m = found->second;
            // Airtime is divided by 1000 and kept to three decimals, so no unit of the source
            // count is lost: 1234 is shown as 1.234 ms.
            SessionSummary::Link entry{.frequency = frequency,
                                       .direction = std::string(rawValue(direction)),
                                       .frames = m.frames,
                                       .dataFrames = m.dataFrames,
                                       .retries = m.retries,
                                       .airtimeMs = rounded(static_cast<double>(m.airtime) / 1000, 0.001),
                                       .sequenceGaps = m.sequenceGaps};
            if (m.signal.count >= 1) entry.signal = rounded(m.signal.sum / m.signal.count, 0.1);
            entry.rates = topRates(m.rates);
            client.links.push_back(std::move(entry));
        }
    }
    for (const auto& [frequency, interval] : perFrequency) {
        const auto& ps = interval.powerSave;
        const auto& ofdma = interval.ofdma;
        // A frequency where all six counters are zero gets no power-save record, though it may
        // still have link records above. A counter added to the record belongs in this test too,
        // or its value could be dropped.
        if (ps.framesWithPM == 0 && ps.dozeTransitions == 0 && ps.nullFrames == 0 && ps.psPolls == 0 &&
            ofdma.triggers == 0 && ofdma.multiSTAAcks == 0)
            continue;
        client.powerSave.push_back({.frequency = frequency,
                                    .framesWithPM = ps.framesWithPM,
                                    .dozeTransitions = ps.dozeTransitions,
                                    .nullFrames = ps.nullFrames,
                                    .psPolls = ps.psPolls,
                                    .triggers = ofdma.triggers,
                                    .multiSTAAcks = ofdma.multiSTAAcks});
    }
}

// The conclusions, such as completed or stalled, are asked of the handshake itself and not worked
// out again from the message list.
static SessionSummary::Handshake handshakeOf(const KeyHandshake& handshake) {
    SessionSummary::Handshake out{.frame = handshake.firstFrame};
    for (const auto message : handshake.messages) out.messages.emplace_back(rawValue(message));
    out.completed = handshake.completed();
    out.stalledAfterM2 = handshake.stoppedAfterM2();
    out.m1Count = handshake.m1Count();
    out.akm = handshake.akm;
    out.eapSkipped = handshake.resumedWithPMKID();
    out.endedByDisconnect = handshake.endedByDisconnect;
    return out;
}

static SessionSummary::EAP eapOf(const EAPExchange& exchange) {
    SessionSummary::EAP out{.frame = exchange.firstFrame, .outcome = std::string(rawValue(exchange.outcome))};
    out.method = exchange.method;
    out.identity = exchange.identityHash;
    // Each latency is rounded by itself and keeps its place, so the list stays as long as the
    // source's.
    for (const auto latency : exchange.radiusLatencies) out.radiusMs.push_back(wholeMs(latency));
    out.retransmissions = exchange.requestRetransmissions;
    if (exchange.unanswered)
        out.unanswered = SessionSummary::EAP::Unanswered{.ms = wholeMs(exchange.unanswered->wait),
                                                         .end = std::string(rawValue(exchange.unanswered->end))};
    return out;
}

// Serves the client and the reference alike, which keeps their records comparable; only the role
// text and the sources differ. The roams are passed in because they are held by the session and
// not by the link.
SessionSummary::Client SessionSummary::Client::init(std::string role, const LinkAnalyzer& link,
                                                     const std::vector<Roam>& roams) {
    Client client;
    client.role = std::move(role);
    for (const auto address : link.clientAddresses()) client.addresses.push_back(address.description());
    client.aid = link.lastAID();
    for (const auto& profile : link.profiles()) client.profiles.push_back(Profile::init(profile));
    if (link.mlo()) client.mlo = MLO::init(*link.mlo());
    // The link's own minimum of block acks per interval, not the hint configuration's.
    client.blockAcks = BlockAcks::of(link.blockAcks(), link.configuration().minimumBlockAcks);
    client.txops = TXOPs::of(link.txops().counts());
    client.delays = Delay::of(link.delays().whole);
    addLinks(client, link);
    for (const auto& handshake : link.keyHandshakes()) client.handshakes.push_back(handshakeOf(handshake));
    for (const auto& exchange : link.eapExchanges()) client.eap.push_back(eapOf(exchange));
    const auto& events = link.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        // Times keep millisecond precision, as for anomalies and roams, while the frame number is
        // copied unchanged.
        client.events.push_back({.time = rounded(event.time, 0.001),
                                 .frame = event.frame,
                                 .from = std::string(event.fromClient ? "client" : "ap"),
                                 .what = line(event.kind)});
    }
    for (const auto& anomaly : link.anomalies()) client.anomalies.push_back(Entry::anomaly(anomaly));
    for (const auto& roam : roams)
        client.roams.push_back(
            {.time = rounded(roam.start, 0.001), .frame = roam.frame, .from = std::nullopt, .what = roam.description()});
    return client;
}

// ---- the session ----

SessionSummary SessionSummary::describe(const SessionAnalyzer& analyzer) {
    SessionSummary summary;
    const auto stats = analyzer.captureStats();
    for (const auto radio : allRadios) {
        // The frame record decides whether a radio is listed: one that appears only in the capture
        // statistics is skipped.
        const auto* frames = analyzer.frames.find(radio);
        if (!frames) continue;
        Capture capture{.radio = std::string(rawValue(radio)), .frames = frames->frames};
        // Without statistics the drop and write counters are left untouched, and the capture is
        // still listed with its frame count.
        if (const auto found = stats.find(radio); found != stats.end()) {
            capture.dropped = found->second.dropped;
            capture.interfaceDropped = found->second.interfaceDropped;
            capture.written = found->second.written;
        }
        summary.captures.push_back(std::move(capture));
    }

    // Pointers avoid copying the entries for the sort. They point into the analyzer's table, which
    // must not change until the loop below has finished.
    std::vector<const BSSEntry*> entries;
    entries.reserve(analyzer.table.entries.size());
    for (const auto& [bssid, entry] : analyzer.table.entries) entries.push_back(&entry);
    std::ranges::stable_sort(entries, [](const BSSEntry* a, const BSSEntry* b) { return bssOrder(*a) < bssOrder(*b); });
    for (const auto* entry : entries) summary.bss.push_back(BSS::init(*entry));

    // The map is keyed by MLD address: already ascending.
    for (const auto& [address, mld] : analyzer.table.mlds) summary.apMLDs.push_back(mldLine(mld));

    // Client first, then reference; either may be missing. Each link must go with its own roam
    // list, as nothing further down would notice a mix-up.
    if (analyzer.client) summary.clients.push_back(Client::init("client", *analyzer.client, analyzer.clientRoams.allRoams()));
    if (analyzer.reference)
        summary.clients.push_back(Client::init("reference", *analyzer.reference, analyzer.referenceRoams.allRoams()));

    // The session's own anomalies, kept apart from those listed under each client.
    for (std::size_t i = 0; i < analyzer.anomalies.size(); ++i)
        summary.anomalies.push_back(Entry::anomaly(analyzer.anomalies[i]));
    return summary;
}

} // namespace veltrane
