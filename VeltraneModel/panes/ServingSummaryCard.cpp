// The serving card itself: identity, subtitle, figures in their places, Mist's rows and the AP's
// restarts. The neighbour lists are filled in ServingSummaryLists.cpp.

#include "panes/ServingSummary.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"
#include "panes/ChannelLoad.hpp"
#include "panes/ContextRow.hpp"
#include "panes/MistRows.hpp"
#include "session/SessionAnalyzer.hpp"
#include "snapshot/Format.hpp"

#include <algorithm>
#include <iterator>

namespace veltrane {

namespace {

// The separator stands only between parts: an empty list gives an empty string and a single part
// comes back unchanged.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Figures that go before the card's last figure (the beacon gap), or first into an empty list.
void insertBeforeLast(std::vector<ServingSummary::Figure>& figures, std::vector<ServingSummary::Figure> more) {
    // Stepping back from end() is undefined on an empty vector, hence the check. With figures a,
    // b, c and more x, y the result is a, b, x, y, c.
    const auto at = figures.empty() ? figures.begin() : std::prev(figures.end());
    figures.insert(at, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void appendRows(std::vector<ServingSummary::Figure>& figures,
                const std::vector<std::pair<std::string, std::string>>& rows) {
    for (const auto& [label, value] : rows) figures.push_back({label, value, {}});
}

} // namespace

// Without links neither the listening nor Mist's view is built. Otherwise the cards keep the order
// of the links.
std::vector<ServingSummary> ServingSummary::cards(const SessionSnapshot& snapshot) {
    if (snapshot.links.empty()) return {};
    // The listening at the snapshot's now on the Mac's clock, and Mist's view, once for all cards.
    const SensorListening listening(snapshot);
    const auto mist = MistAP::fromSnapshot(snapshot);
    const auto source = listening.text();
    std::vector<ServingSummary> cards;
    cards.reserve(snapshot.links.size());
    for (const auto& link : snapshot.links) cards.push_back(build(link, snapshot, listening, mist, source));
    return cards;
}

// For a single card: Mist's view and the source text are made here on each call, which is why
// cards() uses the longer overload instead.
ServingSummary ServingSummary::build(const ServingLink& link, const SessionSnapshot& snapshot,
                                     const SensorListening& listening) {
    return build(link, snapshot, listening, MistAP::fromSnapshot(snapshot), listening.text());
}

// Keeps the order of the radios. No radios give no notes, which the callers join to an empty text.
std::vector<std::string> ServingSummary::radioNotes(const std::vector<Radio>& radios) {
    std::vector<std::string> notes;
    notes.reserve(radios.size());
    for (const auto radio : radios) notes.push_back(std::string(rawValue(radio)) + " listens here");
    return notes;
}

// The analyzer and mistSeries are dereferenced unchecked and must be set; the optional that
// mistSeries points to may be empty. The figures are placed by position, so the order of the
// insertions below decides how the card reads.
ServingSummary ServingSummary::build(const ServingLink& link, const SessionSnapshot& snapshot,
                                     const SensorListening& listening, const MistAP& mist,
                                     const std::optional<std::string>& source) {
    const auto& analyzer = *snapshot.analyzer;
    const auto& table = analyzer.table;
    const auto& series = *snapshot.mistSeries;
    const MLOMapping* mapping = analyzer.client && analyzer.client->mlo() ? &*analyzer.client->mlo() : nullptr;

    const auto entry = link.bssid ? table.entry(*link.bssid) : std::nullopt;
    // The link's own channel goes before the table entry's. With neither, the listening radios,
    // the channel's figures and the band are left out.
    const auto channel = link.channel ? link.channel : entry ? entry->channel : std::nullopt;
    const auto mistRadio = link.bssid ? mist.radioStats(*link.bssid, channel) : std::nullopt;

    std::vector<std::string> parts;
    parts.push_back(channel ? ContextRow::channelText(*channel) : "channel unknown");
    // The link's SSID, even when empty, stands before the entry's.
    const auto ssid = link.ssid ? *link.ssid : entry && entry->ssid ? entry->ssid->text() : std::string();
    // Our words follow it in the subtitle: isolated.
    if (!ssid.empty()) parts.push_back(isolated(ssid));
    if (link.bssid) {
        parts.push_back(link.bssid->description());
        // One branch being a fresh vector, the conditional yields a temporary: reads is a copy
        // kept alive by the reference, not a view into the series.
        const auto& reads = series && series->apReads ? *series->apReads : std::vector<MistAPRead>{};
        // The remark needs Mist's list of site radios; without it nothing is said. With no AP
        // reads, none_of is true and the two address tests decide alone.
        if (series && series->siteRadios && !MistAPRead::radioAddressMatches(*link.bssid, *series->siteRadios)
            && !mist.isClientAP(*link.bssid)
            && std::none_of(reads.begin(), reads.end(), [&](const MistAPRead& read) {
                   return HintFacts::describes(read, *link.bssid, table, mapping);
               }))
            parts.push_back("not this site’s AP in Mist");
    }
    if (link.fromTraffic) parts.push_back("from data frames, no (re)association in the capture");

    std::vector<Radio> radios;
    if (channel)
        for (const auto radio : {Radio::capA, Radio::capB})
            if (listening.holds(radio, channel->primaryMHz)) radios.push_back(radio);

    ServingSummary card;
    // This must come first: the insertions below count on its last figure being the one to stay
    // last.
    card.figures = cardFigures(link, entry ? &*entry : nullptr, mistRadio ? &*mistRadio : nullptr, table);
    if (channel) {
        // Both insertions go directly before the last figure, so the sensors' figures end up ahead
        // of the beacon airtime.
        insertBeforeLast(card.figures, sensorFigures(channel->primaryMHz, snapshot));
        if (const auto airtime = table.beaconAirtime(channel->primaryMHz, analyzer.configuration, ChannelLoad::floor))
            insertBeforeLast(card.figures, {{"Beacons on the channel", Notation::percent(airtime->share, 1),
                                             airtime->summary() + ", from " + Notation::dBm(ChannelLoad::floor)}});
    }
    // The series' sample stands in only when Mist's state has no statistics for this radio, so the
    // two never appear together.
    if (!mistRadio) {
        if (const auto sample = mistSample(link, snapshot)) {
            auto more = sampleFigures(*sample);
            // The sample's figures follow the first two. A shorter list takes them at its end,
            // since begin() + 2 would lie outside it. The position is taken after the earlier
            // insertions, which may have moved the vector's storage.
            const auto at = card.figures.size() < 2 ? card.figures.end() : card.figures.begin() + 2;
            card.figures.insert(at, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
    }

    card.id = link.id();
    // Here the entry's SSID goes before the link's, the reverse of the subtitle, and an SSID
    // counts by being present, even if its text is empty.
    if (const auto apName = link.bssid ? mist.apName(*link.bssid) : std::nullopt) card.name = *apName;
    else if (entry && entry->ssid) card.name = entry->ssid->text();
    else if (link.ssid) card.name = *link.ssid;
    else card.name = "Serving AP";
    card.subtitle = joined(parts, " · ");
    card.radio = radios.empty() ? "no radio on this channel" : joined(radioNotes(radios), ", ");
    if (channel) card.band = channel->band;
    card.linkID = link.linkID;
    card.heard = entry.has_value();
    if (entry) card.load = loadPlot(*entry, snapshot.start);

    if (mist.state && mistRadio) {
        appendRows(card.mist, MistRows::apIdentity(*mist.state));
        appendRows(card.mist, mistRadioRows(*mistRadio));
    }
    if (const auto read = apRead(link, snapshot)) {
        std::optional<std::string> lldp;
        // The neighbour comes from the AP in Mist's state, so it is handed on only when the read
        // is of that same AP; otherwise the rows would show another AP's uplink.
        if (mist.state && mist.state->ap && read->mac == mist.state->ap->mac)
            if (const auto neighbour = mist.state->ap->lldp()) lldp = neighbour->text();
        appendRows(card.mist, read->lines(lldp));
        // The whole snapshot's facts are preferred, and the snapshot's own serve when there is no
        // whole. Restarts are listed only when a read was found, because the read decides which
        // restarts are this AP's.
        const auto& whole = snapshot.whole();
        const auto& facts = whole ? whole->facts : *snapshot.facts;
        for (const auto& restart : facts.apRestarts)
            if (read->isOf(restart.ap))
                card.mist.push_back({"AP restarted", Format::clockTime(Format::currentZone(), snapshot.macTime(restart.time)),
                                     {}});
    }

    // The lists compare other BSSs with the serving entry, so they need both its address and its
    // entry. Without either the card goes out with the source and the lists unset.
    if (!link.bssid || !entry) return card;
    card.source = source;
    fillNeighbourLists(card, *entry, *link.bssid, channel, radios, snapshot, listening, mist);
    return card;
}

} // namespace veltrane
