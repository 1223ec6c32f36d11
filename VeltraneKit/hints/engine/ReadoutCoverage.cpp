/*
 * Makes the coverage, roaming and channel readouts and the channel detail. Each maker words a
 * value and a fallback note from the facts, hands them to pattern(), and then corrects what
 * pattern() leaves out for an ungraded question or adds help lines. Coverage also answers while
 * the client is to reconnect, from the inputs alone. Limits for signals and channel load come from
 * the configuration c_.
 */
#include "hints/engine/Readout.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "host/Notation.hpp"
#include "hints/rules/Wording.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

std::string mistClientLine(double rssi) { return "Mist: client " + Notation::dBm(rssi) + " at the AP"; }

// The distinct AP radios overlapping the serving channel that the sensor hears at least `floor`.
std::int64_t strongOverlappingRadios(const SessionAnalyzer& session, const std::optional<std::string>& serving,
                                     double floor) {
    // Without a serving AP, or with an address that does not parse, there is no channel to
    // compare, so the count is 0.
    if (!serving) return 0;
    const auto bssid = MACAddress::parse(*serving);
    if (!bssid) return 0;
    std::int64_t strong = 0;
    for (const auto& radio : overlappingRadios(session.table, *bssid)) {
        std::optional<double> level;
        for (const auto& entry : radio) {
            // An entry without signals has no mean; skipping it also avoids a division by zero.
            if (entry.signal.count <= 0) continue;
            const double mean = entry.signal.sum / entry.signal.count + entry.signalOffset(session.configuration);
            // A radio may have several entries; the loudest mean stands for it, so it counts once
            // at most.
            if (!level || mean > *level) level = mean;
        }
        // A radio whose entries were all skipped has no level and is not counted. A level equal to
        // the floor is.
        if (level && *level >= floor) ++strong;
    }
    return strong;
}

} // namespace

Readout Readout::Maker::coverageReadout() const {
    const auto& signal = inputs_.apSignal;
    const auto& rssi = inputs_.mistClientRSSI;
    if (inputs_.awaitingReconnect) {
        // The sensor's signal can be graded before the client is back, so the grade comes straight
        // from c_ and not from the report.
        if (signal)
            return Readout(Question::coverage, c_.signalGrade(signal), Notation::dBm(*signal), "sensor", std::nullopt,
                           std::nullopt, {}, std::nullopt, false);
        std::vector<std::string> help;
        if (rssi) help.push_back(mistClientLine(*rssi));
        return Readout(Question::coverage, std::nullopt, "\u2013", "after the reconnect", std::nullopt, std::nullopt,
                       std::move(help), std::nullopt, false);
    }

    const std::string signalText = signal ? Notation::dBm(*signal) : std::string("\u2013");
    std::string mistNote = rssi ? "client " + Notation::dBm(*rssi) + " at the AP" : std::string("no Mist");
    Readout readout = pattern(Question::coverage, signalText, std::move(mistNote));
    if (readout.grade) return readout;
    // The facts name no serving AP but a signal is known, for example one taken from a link by
    // Inputs::fromFacts. It is graded here, and the untested mark set by pattern() is lifted.
    if (!facts_.serving && signal) {
        readout.value = signalText;
        readout.grade = c_.signalGrade(signal);
        readout.note = "sensor";
        readout.untested = false;
        return readout;
    }
    readout.value = "\u2013";
    readout.untested = true;
    // The note may hold a finding's title or an untested reason in place of Mist's figure, so help
    // carries it.
    if (rssi) readout.help.push_back(mistClientLine(*rssi));
    return readout;
}

Readout Readout::Maker::roamingReadout() const {
    const HintFacts& f = facts_;
    // Refused roams are left out; roams in unseenRoams count as well.
    const auto roams = std::count_if(f.roams.begin(), f.roams.end(),
                                     [](const HintFacts::RoamFact& roam) { return roam.outcome != "refused"; })
                       + static_cast<std::int64_t>(f.unseenRoams.size());
    std::string roamText;
    if (roams > 0) {
        roamText = Notation::count(roams, "roam");
    } else if (!f.window) {
        // Facts without a window have no wider session to compare with, so the plain statement is
        // enough.
        roamText = "No roam";
    } else {
        std::int64_t sessionRoams = static_cast<std::int64_t>(session_.unseenRoams().size());
        const auto counts = [](const Roam& roam) { return roam.outcome.kind != Roam::Outcome::Case::refused; };
        sessionRoams += std::count_if(session_.clientRoams.roams.begin(), session_.clientRoams.roams.end(), counts);
        // The pending roam is held apart from the list, so it is added by hand under the same
        // rule. With a session total of 3 and none in the window, the text is "None of the 3
        // roams".
        if (session_.clientRoams.pending && counts(*session_.clientRoams.pending)) ++sessionRoams;
        if (sessionRoams == 0)
            roamText = "No roam";
        else if (sessionRoams == 1)
            roamText = "Not the session\u2019s roam";
        else
            roamText = fmt::format("None of the {} roams", sessionRoams);
    }

    // A duration that is not a number is shown as "–" rather than lost.
    std::optional<double> longest;
    for (const auto& roam : f.roams) {
        if (!roam.duration) continue;
        // Comparisons with NaN are false, so a NaN duration must be tested for by name or it would
        // be passed over.
        if (!longest || std::isnan(*roam.duration) || *roam.duration > *longest) longest = roam.duration;
        if (std::isnan(*longest)) break;
    }
    std::string durationText = longest ? "up to " + Notation::milliseconds(*longest) : std::string();

    Readout readout = pattern(Question::roaming, roamText, std::move(durationText));
    // pattern() shows a dash for an ungraded question; unseen roams are still worth their count,
    // so the text is put back.
    readout.value = readout.grade || !f.unseenRoams.empty() ? roamText : std::string("\u2013");
    return readout;
}

Readout Readout::Maker::channelReadout() const {
    const HintFacts& f = facts_;
    const auto strong = std::count_if(f.coChannelSignals.begin(), f.coChannelSignals.end(),
                                      [&](double level) { return level >= c_.coChannelFloor; });
    // Read from the session's table, so this number does not narrow to a window when the readout
    // is remade.
    const auto overlapping = strongOverlappingRadios(session_, f.serving, c_.coChannelFloor);

    std::vector<std::string> primaries;
    for (const auto& link : inputs_.links)
        if (link.channel) primaries.push_back(std::to_string(link.channel->primary));
    const std::string channels =
        primaries.empty() ? std::string("\u2013") : fmt::format("{}", fmt::join(primaries, ", "));

    std::string others = fmt::format("{} other AP{}", strong, strong == 1 ? "" : "s");
    if (overlapping > 0) others += fmt::format(", {} overlapping", overlapping);
    if (f.qbssUtilization) {
        others += ", QBSS " + Notation::percent(*f.qbssUtilization, 0);
        if (*f.qbssUtilization >= c_.qbssHigh && f.clientAirtimeShare) {
            // Shows the client's own share when it explains the high load: with a limit of 0.5,
            // QBSS 0.7 and own 0.3, the rest is 0.4, below the limit, so "own" is added. With own
            // 0.1 the rest is 0.6 and nothing is added.
            double load = *f.qbssUtilization - *f.clientAirtimeShare;
            if (load < 0) load = 0;
            if (load < c_.qbssHigh) others += ", own " + Notation::percent(*f.clientAirtimeShare, 0);
        }
    }

    Readout readout = pattern(Question::channel, channels, std::move(others));
    if (f.mistLoad) readout.help.push_back("Mist: " + f.mistLoad->text());
    return readout;
}

std::optional<std::string> Readout::channelDetail(const std::vector<ServingLink>& links) {
    std::vector<const ChannelInfo*> channels;
    for (const auto& link : links)
        if (link.channel) channels.push_back(&*link.channel);
    if (channels.empty()) return std::nullopt;
    // The width is given for a single channel only; with several, even in one band, just the bands
    // are named.
    if (channels.size() == 1)
        return fmt::format("{} GHz, {} MHz", veltrane::rawValue(channels.front()->band), channels.front()->width);
    std::vector<std::string> bands;
    for (const ChannelInfo* channel : channels) {
        std::string band(veltrane::rawValue(channel->band));
        // Keeps the order of first appearance and drops repeats, so two links in one band name it
        // once.
        if (std::find(bands.begin(), bands.end(), band) == bands.end()) bands.push_back(std::move(band));
    }
    return naturalList(bands) + " GHz";
}

} // namespace veltrane
