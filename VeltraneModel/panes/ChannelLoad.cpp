/*
 * Turns the BSS table of a snapshot into one bar chart per band. ChannelLoad::all first folds the
 * heard BSSs into AP radios, then tallies each radio on its primary and on the other channels it
 * spans, and last lays the tallies over the band's standard channels and adds what the sensor and
 * the client did there. The tallies are keyed by channel number within a band, while links, tunes
 * and beacon airtime are matched by frequency. The remaining functions word the bars and the
 * legend and look a bar up by its title.
 */
#include "panes/ChannelLoad.hpp"

#include "analysis/channels/Channels.hpp"
#include "host/Notation.hpp"
#include "panes/ContextRow.hpp"
#include "panes/SensorListening.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace veltrane {

std::string ChannelLoad::Channel::title() const { return std::to_string(primary); }

std::string ChannelLoad::Channel::label() const {
    auto text = std::to_string(radios);
    if (covered > 0) text += " + " + std::to_string(covered) + " wider";
    if (weakRadios + weakCovered > 0) text += " \u00b7 " + std::to_string(weakRadios + weakCovered) + " below " + Notation::dBm(floor);
    // A share under 0.05 % would round to zero at one decimal, so it is left out.
    if (beacons && *beacons >= 0.0005) text += " \u00b7 beacons " + Notation::percent(*beacons, 1);
    return text;
}

// A title is the bare channel number, unique within one band only, so the channels passed should
// be those of a single chart.
std::optional<ChannelLoad::Channel> ChannelLoad::channelTitled(std::string_view title, const std::vector<Channel>& channels) {
    const auto it = std::find_if(channels.begin(), channels.end(), [&](const Channel& c) { return c.title() == title; });
    if (it == channels.end()) return std::nullopt;
    return *it;
}

static ChannelLoad::Channel emptyChannel(int number) {
    ChannelLoad::Channel channel;
    channel.primary = number;
    return channel;
}

namespace {
// The BSSs of one AP radio on one primary channel.
struct RadioGroup {
    ChannelInfo channel;
    bool heardOn = false;
    std::vector<const BSSEntry*> members;
};
} // namespace

std::vector<ChannelLoad> ChannelLoad::all(const SessionSnapshot& snapshot) {
    const SensorListening listening(snapshot);
    const auto& analyzer = *snapshot.analyzer;
    const auto& configuration = analyzer.configuration;

    // Kept in MHz because a channel number alone is ambiguous: channel 1 exists in both the 2.4
    // and the 6 GHz band.
    std::set<int> servingFrequencies;
    for (const auto& link : snapshot.links)
        if (link.channel) servingFrequencies.insert(link.channel->primaryMHz);

    // The groups below keep pointers to these entries, so the list has to stay alive and unchanged
    // until the tally is done.
    const auto entries = analyzer.table.sortedEntries();
    const auto listened = SensorListening::listenedChannels(entries, listening.wide);

    std::vector<RadioGroup> groups;
    for (const auto& entry : entries) {
        if (!entry.isHeard()) continue;
        const auto [channel, heardOn] = ContextRow::effectiveChannel(entry);
        if (!channel) continue;
        // The same primary is required as well as a shared radio, so BSSIDs of one radio placed on
        // different primaries land in separate groups.
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const RadioGroup& g) {
            return g.channel.primaryMHz == channel->primaryMHz &&
                   std::any_of(g.members.begin(), g.members.end(), [&](const BSSEntry* m) { return m->sharesRadio(entry); });
        });
        // The first entry of a group fixes its channel and its heardOn flag; later ones only add
        // themselves as members.
        if (group != groups.end()) group->members.push_back(&entry);
        else groups.push_back({*channel, heardOn, {&entry}});
    }

    std::map<Band, std::map<int, Channel>> records;
    // Creates a missing record through emptyChannel, since operator[] on the inner map would leave
    // its primary at 0.
    const auto record = [&](Band band, int number) -> Channel& {
        auto& channels = records[band];
        auto it = channels.find(number);
        if (it == channels.end()) it = channels.emplace(number, emptyChannel(number)).first;
        return it->second;
    };
    for (const auto& group : groups) {
        std::optional<double> signal;
        std::optional<double> qbss;
        for (const auto* member : group.members) {
            const auto stats = member->signalStats(std::nullopt);
            if (stats.count >= 1) {
                // The offset is added to each member's own mean before comparing, and the radio
                // takes its strongest BSSID. A member without samples is passed over, which also
                // avoids dividing by zero.
                const double value = stats.sum / stats.count + member->signalOffset(configuration);
                signal = signal ? std::max(*signal, value) : value;
            }
            if (member->bssLoad) {
                // Utilization is a byte scaled to 255, so 128 becomes about 0.50.
                const double load = static_cast<double>(member->bssLoad->utilization) / 255.0;
                qbss = qbss ? std::max(*qbss, load) : load;
            }
        }
        const auto band = group.channel.band;
        const auto primary = group.channel.primary;
        auto& own = record(band, primary);
        // A radio without any signal reading counts as a normal one, not as a weak one.
        if (signal && *signal < floor) ++own.weakRadios;
        else ++own.radios;
        if (group.heardOn) ++own.heardOn;
        if (qbss) own.qbss = std::max(*qbss, own.qbss.value_or(0));

        // Spreads the power evenly over the 20 MHz parts. At 80 MHz that takes off about 6 dB, so
        // a radio at −78 dBm counts as strong on its primary yet gives −84 on the other channels
        // and is weak there.
        const bool weakPer20 = signal && *signal - 10 * std::log10(group.channel.width / 20.0) < floor;
        for (const auto number : group.channel.channels()) {
            if (number == primary) continue;
            auto& spanned = record(band, number);
            if (weakPer20) ++spanned.weakCovered;
            else ++spanned.covered;
        }
    }

    const auto airtime = analyzer.table.beaconAirtimeByChannel(configuration, floor);
    // (radio, primary MHz) of every tune that held a channel rather than looked around.
    std::set<std::pair<Radio, std::int64_t>> held;
    // A tune without a stated reason counts as held; only discovery tunes are left out.
    for (const auto& tune : listening.tunes)
        if (!tune.reason || tune.reason->kind != SessionMetadata::Tune::Reason::Kind::discovery)
            held.insert({tune.radio, tune.primaryMHz});

    // A band gets a chart if a radio was recorded or the sensor listened there, so a listened band
    // without APs still appears, with empty bars.
    std::set<Band> bands;
    for (const auto& [band, channels] : records) bands.insert(band);
    for (const auto& [band, numbers] : listened) bands.insert(band);

    std::vector<ChannelLoad> charts;
    for (const auto band : bands) {
        std::set<int> numbers;
        const auto& standard = SensorListening::standardChannels().at(band);
        // Standard channels come first so that quiet ones keep their place on the axis; recorded
        // ones outside that list are added, and the set keeps them sorted and unique.
        numbers.insert(standard.begin(), standard.end());
        const auto bandRecords = records.find(band);
        if (bandRecords != records.end())
            for (const auto& [number, channel] : bandRecords->second) numbers.insert(number);
        const auto bandListened = listened.find(band);

        ChannelLoad chart{band, {}};
        for (const auto number : numbers) {
            const auto frequency = Channels::frequencyMHz(number, band);
            auto channel = emptyChannel(number);
            // Works on a copy of the tally, so the fields set below do not touch the records.
            if (bandRecords != records.end())
                if (const auto it = bandRecords->second.find(number); it != bandRecords->second.end()) channel = it->second;
            channel.serving = servingFrequencies.contains(frequency);
            channel.listened = bandListened != listened.end() && bandListened->second.contains(number);
            for (const auto radio : allRadios)
                if (held.contains({radio, frequency})) channel.held.push_back(radio);
            if (const auto it = airtime.find(frequency); it != airtime.end()) channel.beacons = it->second.share;
            chart.channels.push_back(std::move(channel));
        }
        charts.push_back(std::move(chart));
    }
    return charts;
}

std::string ChannelLoad::legend(const SensorListening& listening) {
    std::string text = "Per primary channel the AP radios, one radio\u2019s BSSIDs once: solid those with this primary at "
                       "or above the co-channel floor of ";
    text += Notation::dBm(floor);
    text += " (per 20 MHz for a wider channel), lighter on top those of a wider channel over it from another primary "
            "and those below the floor. Over the bar the highest QBSS utilization the radios with this primary last "
            "advertised, in Fair\u2019s color from 50 %, a dash where none advertises it. The client\u2019s channel is "
            "lit. Hover gives a channel\u2019s counts and the airtime its beacons take, from the beacons decoded.";
    // The sentence about listening is optional, and the legend reads on without it.
    if (const auto sentence = listening.text()) text += " " + *sentence;
    text += " capA and capB under a channel held it outside a sweep. Shaded: not listened for neighbors.";
    return text;
}

} // namespace veltrane
