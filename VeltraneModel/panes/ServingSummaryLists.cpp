// The serving card's neighbour lists: the serving AP's other BSSs and its band radios, the same
// network on other APs, and the radios on and over the serving primary channel, with the row texts
// they share.

#include "panes/ServingSummary.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "panes/ChannelLoad.hpp"
#include "session/SessionAnalyzer.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/TimeOrder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// Nothing to say gives an empty string, so a row's note may be empty.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

void append(std::vector<std::string>& parts, std::vector<std::string> more) {
    parts.insert(parts.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Two missing channels compare equal: an entry without a channel counts as being on the band of a
// card without one.
std::optional<Band> bandOf(const std::optional<ChannelInfo>& channel) {
    return channel ? std::optional<Band>(channel->band) : std::nullopt;
}

// The plain mean of the whole session; −200 for a BSS without samples, so that it sorts last.
double meanSignal(const BSSEntry& entry) {
    const auto& stats = entry.signal;
    return stats.count > 0 ? stats.sum / stats.count : -200.0;
}

// Whether a is the stronger; NaN is weaker than every number, so the order stays total.
bool stronger(double a, double b) { return TimeOrder::before(-a, -b); }

// Both must carry an MLD address; two entries without one are not taken for links of the same
// device.
bool sameMLD(const BSSEntry& a, const BSSEntry& b) { return a.mld && b.mld && *a.mld == *b.mld; }

std::string networksOnRadio(std::size_t size) { return fmt::format("{} networks on this radio", size); }

// The strongest BSS of a radio group, the smaller BSSID of equals.
const BSSEntry& representative(const std::vector<BSSEntry>& group) {
    // The group must not be empty, which radioGroupRows checks first. The result refers into the
    // group and is valid only as long as the group is.
    const BSSEntry* best = &group.front();
    for (const auto& entry : group) {
        const double mean = meanSignal(entry);
        const double bestMean = meanSignal(*best);
        // Of two BSSs at −60 dBm the one with the smaller address wins, so the choice does not
        // depend on the order within the group.
        if (stronger(mean, bestMean)
            || (!stronger(bestMean, mean) && entry.bssid.rawValue() < best->bssid.rawValue()))
            best = &entry;
    }
    return *best;
}

// Says yes only on evidence: without the series or its site radios the answer is no. With site
// radios but no AP reads, an address that neither matches them nor belongs to the client's AP is
// enough; with reads, none of them may describe the BSS either.
bool notThisSite(MACAddress bssid, const std::optional<MistSeries>& series, const MistAP& mist,
                 const BSSTable& table) {
    if (!series || !series->siteRadios) return false;
    if (MistAPRead::radioAddressMatches(bssid, *series->siteRadios) || mist.isClientAP(bssid)) return false;
    if (!series->apReads) return true;
    const MLOMapping* mapping = mist.mlo ? &*mist.mlo : nullptr;
    return std::none_of(series->apReads->begin(), series->apReads->end(), [&](const MistAPRead& read) {
        return HintFacts::describes(read, bssid, table, mapping);
    });
}

// Looks one way only, from the reporter's neighbour reports to the address, so callers ask once
// for each direction. The reporter's elements are dereferenced unchecked.
bool reportsColocated(const BSSEntry& reporter, MACAddress bssid) {
    return std::any_of(reporter.elements->reducedNeighbors.begin(), reporter.elements->reducedNeighbors.end(),
                       [&](const ReducedNeighbor& n) { return n.colocatedAP && n.bssid == bssid; });
}

} // namespace

// The name falls back from Mist's AP name to the SSID and then to the channel alone; with none of
// them it is empty. The signal shown is the plain mean without the signal offset, while the
// comparisons in networkRow and radioGroupRows add it.
ServingSummary::Row ServingSummary::Row::make(const BSSEntry& entry, std::string note, const MistAP& mist) {
    std::vector<std::string> parts;
    // The name leads a line of ours ("Hall, 5 GHz ch 36"): isolated.
    if (auto name = mist.apName(entry.bssid)) parts.push_back(isolated(*name));
    else if (entry.ssid) parts.push_back(isolated(entry.ssid->text()));
    if (entry.channel) parts.push_back(Notation::channelText(entry.channel->band, entry.channel->primary, 0, true));
    Row row;
    row.bssid = entry.bssid;
    row.band = bandOf(entry.channel);
    row.name = joined(parts);
    row.note = std::move(note);
    row.signal = entry.signal.count >= 1 ? Notation::dBm(entry.signal.sum / entry.signal.count) : "–";
    return row;
}

// Ranks by band, then mean signal, then address. The pointers lead to entries held elsewhere,
// which must stay in place while the result is used.
std::vector<const BSSEntry*> ServingSummary::sortCandidates(std::vector<const BSSEntry*> candidates,
                                                            const std::optional<ChannelInfo>& cardChannel) {
    const auto cardBand = bandOf(cardChannel);
    std::sort(candidates.begin(), candidates.end(), [&](const BSSEntry* first, const BSSEntry* second) {
        const BSSEntry& a = *first;
        const BSSEntry& b = *second;
        const bool matchA = bandOf(a.channel) == cardBand;
        const bool matchB = bandOf(b.channel) == cardBand;
        // The band outranks the signal: on a 5 GHz card a BSS at −80 dBm on 5 GHz stands before
        // one at −40 dBm on 2.4 GHz.
        if (matchA != matchB) return matchA;
        const double meanA = meanSignal(a);
        const double meanB = meanSignal(b);
        // Asked both ways so that only equal means reach the address. std::sort does not keep the
        // order of equals, so without the last step their order could vary.
        if (stronger(meanA, meanB)) return true;
        if (stronger(meanB, meanA)) return false;
        return a.bssid.rawValue() < b.bssid.rawValue();
    });
    return candidates;
}

// Gives either one note about the wide stretch in which the entry was last heard, or the notes of
// the radios holding its channel. With neither a stretch nor a channel there is no note.
std::vector<std::string> ServingSummary::heardNotes(const BSSEntry& entry, const SensorListening& listening,
                                                    const SessionSnapshot& snapshot) {
    const double time = snapshot.macTime(entry.lastSeen);
    const auto stretch = SensorListening::lastHeardWide(entry, listening.wide, listening.kept, time);
    if (!stretch) {
        if (!entry.channel) return {};
        return radioNotes(SensorListening::radiosHolding(entry.channel->primaryMHz, listening.wide, listening.tunes));
    }
    const bool one = entry.frames == 1;
    // Beacons must be the entry's only source: one such frame reads "1 beacon", while twelve
    // frames of which some are of another kind read "12 frames".
    const bool beacons = entry.sources == BSSEntry::Sources{BSSEntry::Source::beacon};
    const std::string noun = beacons ? (one ? "beacon" : "beacons") : (one ? "frame" : "frames");
    return {std::string(stretch->isSweep() ? "sweep" : "discovery") + " "
            + Format::clockTime(Format::currentZone(), time) + ", " + (one ? "1" : Format::integer(entry.frames)) + " "
            + noun};
}

// The note's parts go from the general to the particular: foreign site, then the signal difference
// or the other band, then how it was heard. servingSignal must already include the serving entry's
// offset, as fillNeighbourLists prepares it.
ServingSummary::Row ServingSummary::networkRow(const BSSEntry& entry, const std::optional<ChannelInfo>& cardChannel,
                                               const EngineConfiguration& configuration,
                                               std::optional<double> servingSignal, const SensorListening& listening,
                                               const SessionSnapshot& snapshot, const MistAP& mist,
                                               const BSSTable& table, const std::optional<MistSeries>& series) {
    std::vector<std::string> parts;
    if (notThisSite(entry.bssid, series, mist, table)) parts.push_back("not this site’s");
    const bool sameBand = bandOf(entry.channel) == bandOf(cardChannel);
    if (sameBand && entry.signal.count >= 1 && servingSignal) {
        // Both sides carry their signal offset, so the difference compares like with like. A mean
        // of −70 with an offset of 3 against a serving −60 gives −7, shown as "7 dB weaker here".
        const double d = entry.signal.sum / entry.signal.count + entry.signalOffset(configuration) - *servingSignal;
        parts.push_back(fmt::format("{:.0f} dB {} here", std::fabs(d), d < 0 ? "weaker" : "stronger"));
    }
    if (!sameBand) parts.push_back("another band");
    append(parts, heardNotes(entry, listening, snapshot));
    return Row::make(entry, joined(parts), mist);
}

namespace {

// One row per radio group, named after its strongest BSS and muted below the co-channel floor. An
// overlapping radio (`overlap`, with the card's channel) leads with its width and is judged per
// 20 MHz, since a wide channel spreads its power.
std::vector<ServingSummary::Row> radioGroupRows(const std::vector<std::vector<BSSEntry>>& groups,
                                                const std::optional<ChannelInfo>* overlap,
                                                const EngineConfiguration& configuration,
                                                const SensorListening& listening, const SessionSnapshot& snapshot,
                                                const MistAP& mist) {
    std::vector<ServingSummary::Row> rows;
    for (const auto& group : groups) {
        // representative takes the front of the group, so an empty one must be skipped before it.
        if (group.empty()) continue;
        const auto& r = representative(group);
        std::vector<std::string> parts;
        // The pointer and the optional behind it say different things: a null pointer means
        // co-channel rows, while an empty optional still means overlapping rows, only without the
        // "covers" part.
        if (overlap && r.channel) parts.push_back(ServingSummary::widthText(*r.channel, *overlap));
        if (group.size() >= 2) parts.push_back(networksOnRadio(group.size()));
        // Co-channel rows count as 20 MHz, which makes the width term below 0.
        const double width = overlap && r.channel ? r.channel->width : 20;
        const bool weak = r.signal.count > 0
                       && meanSignal(r) + r.signalOffset(configuration) - 10 * std::log10(width / 20)
                              < ChannelLoad::floor;
        if (weak) parts.push_back("below " + Notation::dBm(ChannelLoad::floor) + (overlap ? " per 20 MHz" : ""));
        append(parts, ServingSummary::heardNotes(r, listening, snapshot));
        auto row = ServingSummary::Row::make(r, joined(parts), mist);
        // The same flag writes the "below" text and mutes the row, so the two cannot disagree.
        row.muted = weak;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// The null pointer selects the co-channel form: no width text and no correction for width.
std::vector<ServingSummary::Row> ServingSummary::channelRows(const std::vector<std::vector<BSSEntry>>& groups,
                                                             const EngineConfiguration& configuration,
                                                             const SensorListening& listening,
                                                             const SessionSnapshot& snapshot, const MistAP& mist) {
    return radioGroupRows(groups, nullptr, configuration, listening, snapshot, mist);
}

// Hands on the address of cardChannel even when it is empty, since it is the pointer that selects
// the overlapping form. It is used only during the call.
std::vector<ServingSummary::Row> ServingSummary::overlapRows(const std::vector<std::vector<BSSEntry>>& groups,
                                                             const std::optional<ChannelInfo>& cardChannel,
                                                             const EngineConfiguration& configuration,
                                                             const SensorListening& listening,
                                                             const SessionSnapshot& snapshot, const MistAP& mist) {
    return radioGroupRows(groups, &cardChannel, configuration, listening, snapshot, mist);
}

// For an 80 MHz channel whose subchannels run from 36 to 48, on a card with primary 40, the text
// is "80 MHz, ch 36–48 covers 40". A single subchannel gives no range, and a card without a
// channel no "covers".
std::string ServingSummary::widthText(const ChannelInfo& channel, const std::optional<ChannelInfo>& cardChannel) {
    auto text = fmt::format("{} MHz", channel.width);
    const auto subchannels = channel.channels();
    if (!subchannels.empty() && subchannels.front() != subchannels.back())
        text += fmt::format(", ch {}–{}", subchannels.front(), subchannels.back());
    if (cardChannel) text += fmt::format(" covers {}", cardChannel->primary);
    return text;
}

// A link of the same MLD is named as such whatever bandNotes says; the flag governs only the
// remark on the band.
std::string ServingSummary::bandRadioNote(const BSSEntry& entry, bool bandNotes, const BSSEntry& serving,
                                          const std::optional<ChannelInfo>& cardChannel,
                                          const SensorListening& listening, const SessionSnapshot& snapshot) {
    std::vector<std::string> parts;
    if (sameMLD(entry, serving)) parts.push_back("another link");
    else if (bandNotes && bandOf(entry.channel) != bandOf(cardChannel)) parts.push_back("another band");
    append(parts, heardNotes(entry, listening, snapshot));
    return joined(parts);
}

// Gathers the BSSs of the serving SSID, ranks them, splits them into this AP's and other APs', and
// fills the rows from that; the two channel lists come from the table separately. Rows are
// appended to sameAP, onBands and sameNetwork without clearing, so the card must arrive with these
// empty.
void ServingSummary::fillNeighbourLists(ServingSummary& card, const BSSEntry& serving, MACAddress bssid,
                                        const std::optional<ChannelInfo>& cardChannel, const std::vector<Radio>& radios,
                                        const SessionSnapshot& snapshot, const SensorListening& listening,
                                        const MistAP& mist) {
    const auto& analyzer = *snapshot.analyzer;
    const auto& table = analyzer.table;
    const auto& configuration = analyzer.configuration;
    const MLOMapping* mapping = mist.mlo ? &*mist.mlo : nullptr;

    // Stays empty when the serving BSS has no samples; networkRow then leaves out the comparison.
    std::optional<double> servingSignal;
    if (serving.signal.count >= 1)
        servingSignal = serving.signal.sum / serving.signal.count + serving.signalOffset(configuration);

    // The table's entries themselves: each holds its per-second maps, too large to copy for a sort.
    std::vector<const BSSEntry*> candidates;
    // With a missing or hidden SSID there is no network name to match, so there are no candidates:
    // sameAP and sameNetwork stay empty, and onBands can hold the serving radio alone. BSSs on the
    // serving radio itself are left out too.
    if (serving.ssid && !serving.ssid->isHidden())
        for (const auto& [address, entry] : table.entries)
            if (address != bssid && entry.isHeard() && entry.ssid && *entry.ssid == *serving.ssid
                && !entry.sharesRadio(serving))
                candidates.push_back(&entry);
    // Sorting before the split gives both lists the ranking, so the limit below cuts off the
    // lowest ranked.
    candidates = sortCandidates(std::move(candidates), cardChannel);

    // The other-band BSSs a kept capture kept: each entry's answer depends on the entry alone, so
    // the candidates suffice.
    const auto kept = otherBandKept(candidates, listening.kept, listening.tunes);
    // Two addresses that both belong to the client's AP in Mist are of one AP, even when the table
    // shows no tie between them.
    const bool servingIsClients = mist.isClientAP(bssid);
    std::vector<const BSSEntry*> sameAP;
    std::vector<const BSSEntry*> sameNetwork;
    for (const BSSEntry* candidate : candidates) {
        const BSSEntry& entry = *candidate;
        // Any one sign is enough. Colocation is asked in both directions, since either BSS may be
        // the one that reports the other.
        const bool ours = isSameAP(table, entry.bssid, bssid, mapping) || (servingIsClients && mist.isClientAP(entry.bssid))
                       || reportsColocated(serving, entry.bssid) || reportsColocated(entry, bssid)
                       || sharesColocatedAP(serving, entry) || kept.contains(entry.bssid);
        (ours ? sameAP : sameNetwork).push_back(candidate);
    }

    const auto cardBand = bandOf(cardChannel);
    // The limit applies to the rows only. The walk below takes the whole of sameAP, so a radio
    // ranked past the limit can still appear in onBands.
    for (std::size_t i = 0; i < sameAP.size() && i < listLimit; ++i) {
        const auto& entry = *sameAP[i];
        std::vector<std::string> parts;
        if (sameMLD(entry, serving)) parts.push_back("another link");
        else if (bandOf(entry.channel) != cardBand) parts.push_back("another band");
        append(parts, heardNotes(entry, listening, snapshot));
        card.sameAP.push_back(Row::make(entry, joined(parts), mist));
    }

    // The serving BSS goes first so that it stands for its own radio; a later BSS on the same
    // radio is then skipped instead of taking its place.
    std::vector<const BSSEntry*> walk{&serving};
    walk.insert(walk.end(), sameAP.begin(), sameAP.end());
    for (const auto* entry : walk) {
        if (!entry->channel) continue;
        // One entry per radio: a BSS is passed over when its address shares a radio with one
        // already listed. As the walk is ranked, the BSS kept for a radio is its highest ranked.
        if (std::any_of(card.onBands.begin(), card.onBands.end(),
                        [&](const BandRadio& radio) { return sharesRadio(radio.bssid, entry->bssid); }))
            continue;
        BandRadio radio;
        radio.bssid = entry->bssid;
        radio.channel = *entry->channel;
        radio.signal = entry->signal.count > 0 ? Notation::dBm(meanSignal(*entry)) : "–";
        radio.serving = entry->bssid == bssid;
        // The serving radio's note names the Mac's radios listening on it. The others pass false,
        // because the channel kept beside the note already tells the band.
        radio.note = radio.serving ? joined(radioNotes(radios))
                                   : bandRadioNote(*entry, false, serving, cardChannel, listening, snapshot);
        card.onBands.push_back(std::move(radio));
    }

    // Counted before the limit, so the card knows the full number even when it shows fewer rows.
    card.sameNetworkCount = static_cast<std::int64_t>(sameNetwork.size());
    for (std::size_t i = 0; i < sameNetwork.size() && i < listLimit; ++i)
        card.sameNetwork.push_back(networkRow(*sameNetwork[i], cardChannel, configuration, servingSignal, listening,
                                              snapshot, mist, table, *snapshot.mistSeries));

    card.channelTitle = "On channel " + (cardChannel ? std::to_string(cardChannel->primary) : std::string("–"));
    auto coChannel = coChannelRadios(table, bssid, std::nullopt);
    // The check matters: resize on a shorter vector would lengthen it with empty groups. Cutting
    // keeps the groups that coChannelRadios puts first.
    if (coChannel.size() > listLimit) coChannel.resize(listLimit);
    card.sameChannel = channelRows(coChannel, configuration, listening, snapshot, mist);
    // The radios are found from the serving address; the card's channel only goes into the row
    // texts.
    auto covering = overlappingRadios(table, bssid);
    if (covering.size() > listLimit) covering.resize(listLimit);
    card.overlapping = overlapRows(covering, cardChannel, configuration, listening, snapshot, mist);
}

} // namespace veltrane
