/*
 * Turns the BSS table, the sensor's survey, the Mist readings and the recorded tunes into the
 * labelled figures, rows and chart points of a serving card. The functions keep no state between
 * calls: each reads its arguments or the snapshot and returns fresh values. Mist's figures come by
 * two paths, from radio stats passed in by the caller or from a sample of the snapshot's series
 * that first has to be matched to the link. Missing data shows as a dash with a short reason, or
 * as an empty result that leaves the part out.
 */
#include "panes/ServingSummary.hpp"

#include "snapshot/Format.hpp"
#include "analysis/BSSTableQueries.hpp"
#include "hints/facts/HintFacts.hpp"
#include "host/Notation.hpp"
#include "panes/MistRows.hpp"
#include "sensor/Survey.hpp"
#include "session/SessionAnalyzer.hpp"
#include "snapshot/Series.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

const std::string dash = "–";

// A count of zero or less is turned away first, because the mean below divides by it. The range
// joins the note only when minimum and maximum differ, so a single sample does not show the same
// level twice.
ServingSummary::Figure atTheSensor(const BSSEntry* entry) {
    if (!entry || !entry->isHeard() || entry->signal.count <= 0) return {"AP at the sensor", dash, "no beacon heard"};
    const auto& signal = entry->signal;
    std::string note = "raw mean of the session";
    if (signal.minimum && signal.maximum && *signal.minimum != *signal.maximum)
        note += ", " + Notation::dBm(static_cast<double>(*signal.minimum)) + " to "
              + Notation::dBm(static_cast<double>(*signal.maximum));
    if (entry->channel && entry->channel->band == Band::ghz6 && entry->duplicateBeacon.value_or(false))
        note += ", duplicate beacon";
    return {"AP at the sensor", Notation::dBm(signal.sum / signal.count), std::move(note)};
}

ServingSummary::Figure fromTheAP(const BSSEntry* entry) {
    if (!entry || !entry->bssLoad) return {"Load, from the AP", dash, "no QBSS element"};
    const auto& load = *entry->bssLoad;
    return {"Load, from the AP", Notation::percent(load.utilizationFraction(), 0),
            fmt::format("QBSS of the last beacon, {} station{}", load.stations, load.stations == 1 ? "" : "s")};
}

// The first part is always there, so the joined note is never empty and never starts with a comma,
// whichever of the optional readings are missing.
ServingSummary::Figure fromMist(const MistRadioStats& radio) {
    std::vector<std::string> parts{"Mist’s last poll"};
    if (radio.utilNonWifi) parts.push_back(fmt::format("non-Wi-Fi {}%", *radio.utilNonWifi));
    if (radio.clients) parts.push_back(*radio.clients == 1 ? "1 client" : fmt::format("{} clients", *radio.clients));
    return {"Load, from Mist", radio.utilAll ? fmt::format("{}%", *radio.utilAll) : dash,
            fmt::format("{}", fmt::join(parts, ", "))};
}

std::string clockText(double time) { return Format::clockTime(Format::currentZone(), time); }

// A Mist percentage rounded half away from zero as a double: Mist's JSON may hold any magnitude.
std::string wholePercent(double value) { return fmt::format("{:.0f}%", std::round(value) + 0.0); }

} // namespace

std::vector<ServingSummary::Figure> ServingSummary::cardFigures(const ServingLink& link, const BSSEntry* entry,
                                                                const MistRadioStats* mistRadio,
                                                                const BSSTable& table) {
    // These two figures are always present, with a dash when the entry is null, so the order of
    // the card's figures stays the same for a link whose BSS is not in the table.
    std::vector<Figure> figures{atTheSensor(entry), fromTheAP(entry)};
    if (mistRadio) {
        figures.push_back(fromMist(*mistRadio));
        if (mistRadio->noiseFloor)
            figures.push_back({"Noise floor", Notation::integer(*mistRadio->noiseFloor) + " dBm",
                               "Mist’s last poll, the AP’s radio"});
    }

    const auto largest = entry ? entry->largestBeaconGap : std::nullopt;
    const auto silence = link.bssid ? table.beaconSilenceLength(*link.bssid) : std::nullopt;
    std::optional<double> gap = largest;
    // The longer of the two wins: a recorded gap of 0.31 s and a silence of 1.20 s give 1.20 s.
    // The comparison is strict, so on a tie `gap` stays a copy of `largest`; the exact comparison
    // of doubles further down relies on that copy.
    if (silence && (!gap || *silence > *gap)) gap = silence;
    if (!gap) {
        figures.push_back({"Longest beacon gap", dash, "none seen"});
        return figures;
    }
    std::optional<std::int64_t> interval;
    std::optional<std::int64_t> step;
    if (entry) {
        const auto beacon = entry->beacon();
        interval = beacon.interval;
        // The step belongs to the largest gap between beacons, not to a silence still running.
        if (largest && *largest == *gap) step = beacon.largestGapSequenceStep;
    }
    figures.push_back({"Longest beacon gap", fmt::format("{:.2f} s", *gap), beaconGapNote(interval, step, *gap)});
    return figures;
}

std::string ServingSummary::beaconGapNote(std::optional<std::int64_t> interval,
                                          std::optional<std::int64_t> sequenceStep, double gap) {
    // An interval below 1 would make the division below meaningless, so neither a count of beacons
    // nor the sequence step is given then.
    if (!interval || *interval < 1) return "between beacons";
    // Seconds between two beacons. An interval of 100 gives 0.1024 s, so a gap of 0.31 s is 3.03
    // intervals, rounded to 3.
    const double b = static_cast<double>(*interval) * 1.024 / 1000;
    const double rounded = std::round(gap / b);
    // A gap that is not finite counts no beacon; a huge one stays within what a 64-bit count holds.
    const std::int64_t n = std::isfinite(rounded) ? static_cast<std::int64_t>(std::clamp(rounded, -1e15, 1e15)) : 0;
    // The last interval ends with the beacon that was heard, so a gap of 3 intervals misses 2. For
    // n of 1 or less this is zero or negative, and the text says that no beacon was missed and
    // skips the sequence.
    const std::int64_t missed = n - 1;
    std::string text;
    if (n == 2) text = "1 beacon";
    else if (n >= 3) text = fmt::format("{} beacons", missed);
    else text = "no beacon";
    text += " missed, interval " + Notation::fixed(b * 1000, 1) + " ms";
    // The step tells who is behind the gap. With 3 intervals, +1 means that no number was used up
    // in between, while +3 means that the two beacons were sent but not received. Any other step
    // is printed without a verdict.
    if (sequenceStep && missed > 0) {
        if (*sequenceStep == 1) text += ", sequence +1, so the AP sent none";
        else if (*sequenceStep == n)
            text += fmt::format(", sequence +{}, so the sensor missed {}", *sequenceStep, missed == 1 ? "it" : "them");
        else text += fmt::format("; sequence +{}", *sequenceStep);
    }
    return text;
}

std::vector<ServingSummary::Figure> ServingSummary::sensorFigures(std::int64_t frequency,
                                                                  const SessionSnapshot& snapshot) {
    const auto& analyzer = *snapshot.analyzer;
    const double quietBusy = analyzer.configuration.surveyQuietBusy;
    const double now = snapshot.now;
    std::vector<SurveyScan> session;
    std::vector<SurveyScan> recent;
    for (const auto& scan : analyzer.survey->scans) {
        // The snapshot may stand at an earlier moment than the newest scan, so scans after its
        // `now` must not enter either window.
        if (scan.frequency != frequency || scan.time > now) continue;
        session.push_back(scan);
        if (scan.time >= now - 10) recent.push_back(scan);
    }
    const auto whole = SurveyReading::make(static_cast<int>(frequency), session, quietBusy);
    if (!whole) return {};
    const auto last = SurveyReading::make(static_cast<int>(frequency), recent, quietBusy);
    // Both figures come from the same window and are not mixed: if the last 10 s give a reading
    // without a noise value, the floor shows a dash even when the whole session has one.
    const auto& used = last ? *last : *whole;
    const std::string window = last ? "last 10 s" : "the session";

    std::string loadNote = "the sensor’s survey, " + window;
    // The session's share is added only beside the 10 s value; without a recent reading the figure
    // already is the session's.
    if (last && whole->busyShare) loadNote += ", session " + Notation::percent(*whole->busyShare, 0);
    std::vector<Figure> figures{
        {"Load, at the sensor", used.busyShare ? Notation::percent(*used.busyShare, 0) : dash, std::move(loadNote)}};
    if (used.noise)
        figures.push_back({"Noise, at the sensor", Notation::dBm(*used.noise),
                           "the quieter chain, scans at most " + Notation::percent(quietBusy, 0) + " busy, " + window});
    else
        figures.push_back({"Noise, at the sensor", dash, "the channel too busy to read a floor, " + window});
    return figures;
}

std::optional<MistSample> ServingSummary::mistSample(const ServingLink& link, const SessionSnapshot& snapshot) {
    const auto& analyzer = *snapshot.analyzer;
    const auto& series = *snapshot.mistSeries;
    // With two links Mist's one radio reading cannot be told to either.
    if (snapshot.links.size() != 1 || !link.bssid || !analyzer.client || !series) return std::nullopt;
    const auto& samples = series->samples;
    // Searched from the end, passing over samples that carry none of the three readings. Only the
    // sample found is checked against the link: if it belongs to another AP, no older one is
    // tried.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](const MistSample& s) {
        return s.utilAll || s.utilNonWiFi || s.noiseFloor;
    });
    if (last == samples.rend()) return std::nullopt;
    // The client's serving BSSID is looked up in sensor time, so the sample's time has to be
    // converted first; unconverted, a clock offset could pick the AP before or after a roam.
    const auto served = analyzer.client->servingBSSID(snapshot.clockModel().sensorTime(last->time));
    if (!served) return std::nullopt;
    const auto& mlo = analyzer.client->mlo();
    if (!isSameAP(analyzer.table, *served, *link.bssid, mlo ? &*mlo : nullptr)) return std::nullopt;
    return *last;
}

std::optional<MistAPRead> ServingSummary::apRead(const ServingLink& link, const SessionSnapshot& snapshot) {
    const auto& series = *snapshot.mistSeries;
    if (!link.bssid || !series || !series->apReads) return std::nullopt;
    const auto& analyzer = *snapshot.analyzer;
    const MLOMapping* mapping = analyzer.client && analyzer.client->mlo() ? &*analyzer.client->mlo() : nullptr;
    const auto& reads = *series->apReads;
    // Walks backwards, so the read stored last wins among those that describe the BSS.
    const auto found = std::find_if(reads.rbegin(), reads.rend(), [&](const MistAPRead& read) {
        return HintFacts::describes(read, *link.bssid, analyzer.table, mapping);
    });
    if (found == reads.rend()) return std::nullopt;
    return *found;
}

std::vector<ServingSummary::Figure> ServingSummary::sampleFigures(const MistSample& sample) {
    const std::string poll = "Mist’s poll at " + clockText(sample.time) + ", the AP’s radio";
    // Load and non-Wi-Fi share are dated by the time the radio was seen, if known, and by the poll
    // otherwise. The noise floor is always dated by the poll.
    const std::string window =
        sample.radioSeen ? "the minute to " + clockText(*sample.radioSeen) + ", the AP’s radio" : poll;
    std::vector<Figure> figures;
    if (sample.utilAll)
        figures.push_back({"Load, from Mist", wholePercent(*sample.utilAll),
                           sample.shares ? sample.shares->text() + ", " + window : window});
    if (sample.utilNonWiFi) figures.push_back({"Non-Wi-Fi, from Mist", wholePercent(*sample.utilNonWiFi), window});
    if (sample.noiseFloor) figures.push_back({"Noise floor", Notation::dBm(*sample.noiseFloor), poll});
    return figures;
}

std::vector<std::pair<std::string, std::string>> ServingSummary::mistRadioRows(const MistRadioStats& radio) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto& [label, value] : MistRows::radioRows(radio)) {
        if (label == "Clients" || label == "Noise floor") continue;
        if (label == "Power") {
            rows.emplace_back("Power (Mist setting)", std::move(value));
        } else if (label == "Utilization") {
            // Only the parts in brackets: the whole is the card's load figure.
            const auto open = value.find('(');
            if (open == std::string::npos || !value.ends_with(')')) continue;
            // Takes what stands between the brackets: in a value of 11 characters with "(" at
            // index 4, that is 11 − 4 − 2 = 5 characters from index 5. A value without brackets
            // gets no row.
            rows.emplace_back(label, value.substr(open + 1, value.size() - open - 2));
        } else {
            rows.emplace_back(std::move(label), std::move(value));
        }
    }
    return rows;
}

std::optional<LoadPlot> ServingSummary::loadPlot(const BSSEntry& entry, double start) {
    std::vector<std::pair<double, double>> pairs;
    std::vector<Series::TimedValue> timed;
    for (const auto& [second, stats] : entry.utilizationBySecond) {
        if (stats.count <= 0) continue;
        // QBSS load runs from 0 to 255, so a sum of 306 over 3 beacons is a mean of 102 and a
        // fraction of 0.4. The cast comes before the division to keep it from being done in whole
        // numbers.
        const double value = static_cast<double>(stats.sum) / stats.count / 255;
        // Seconds before `start` are drawn at 0, not left of the axis.
        const double time = std::max(0.0, static_cast<double>(second) - start);
        pairs.emplace_back(time, value);
        timed.emplace_back(time, value);
    }
    if (pairs.empty()) return std::nullopt;
    // `pairs` and `timed` are filled together, so each segment number belongs to the point at the
    // same index.
    return LoadPlot{loadPoints(pairs, Series::segmentNumbers(timed, 2.0))};
}

std::vector<PlotPoint> ServingSummary::loadPoints(const std::vector<std::pair<double, double>>& pairs,
                                                  const std::vector<std::int64_t>& segments) {
    std::vector<PlotPoint> points;
    const auto count = std::min(pairs.size(), segments.size());
    points.reserve(count);
    // One text for all the points, and one a run.
    const SharedText label = "load";
    RunText series;
    for (std::size_t i = 0; i < count; ++i)
        points.push_back({pairs[i].first, pairs[i].second,
                          series(segments[i], [&] { return fmt::format("load-{}", segments[i]); }), label});
    return points;
}

std::set<MACAddress> ServingSummary::otherBandKept(const std::vector<const BSSEntry*>& entries,
                                                  const std::vector<SensorListening::Kept>& kept,
                                                  const std::vector<SessionMetadata::Tune>& tunes) {
    std::set<std::int64_t> tuned;
    for (const auto& tune : tunes)
        if (tune.reason && tune.reason->kind == SessionMetadata::Tune::Reason::Kind::otherBandOfTheClientsAP)
            tuned.insert(tune.primaryMHz);
    if (tuned.empty()) return {};
    std::set<MACAddress> keptAddresses;
    // Stretches of the whole list are merged, whatever their time: one capture that kept the
    // address is enough.
    for (const auto& stretch : kept) keptAddresses.insert(stretch.bssids.begin(), stretch.bssids.end());
    std::set<MACAddress> result;
    for (const BSSEntry* entry : entries) {
        if (!entry->channel || !tuned.contains(entry->channel->primaryMHz)) continue;
        // An entry can match through its MLD address alone, but the result still holds its own
        // BSSID.
        if (keptAddresses.contains(entry->bssid) || (entry->mld && keptAddresses.contains(*entry->mld)))
            result.insert(entry->bssid);
    }
    return result;
}

bool ServingSummary::sharesColocatedAP(const BSSEntry& a, const BSSEntry& b) {
    return std::ranges::any_of(b.elements->reducedNeighbors, [&](const ReducedNeighbor& n) {
        // A neighbour without a BSSID is skipped, since two empty values compare equal and would
        // make unrelated reports look like a shared AP.
        return n.colocatedAP && n.bssid
            && std::ranges::any_of(a.elements->reducedNeighbors, [&](const ReducedNeighbor& m) {
                   return m.colocatedAP && m.bssid == n.bssid;
               });
    });
}

} // namespace veltrane
