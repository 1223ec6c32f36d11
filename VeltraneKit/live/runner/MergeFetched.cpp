/*
 * Folds what was fetched from the sensor after a stretch away into the session's metadata. The
 * sensor's own log yields the gaps of its recorder, per-radio counts are added to those already
 * stored, and the radio logs go to the Mac's recorders as status lines. Log lines count only from
 * just before the start of the stretch. The parts that must not be doubled hang on one condition,
 * that the detachment has no gaps stored yet, so repeated fetches for one detachment can be merged
 * one after another.
 */
#include "live/runner/LiveSession.hpp"

#include "live/runner/LogLines.hpp"
#include "recording/CaptureRecorder.hpp"
#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"
#include "sensor/RecordListing.hpp"

#include <algorithm>
#include <string>

namespace veltrane {

using Detachment = SessionMetadata::Detachment;

// Only gaps that end the stretch away count, and the sensor's clock may have drifted a little
// since piStart was taken.
static constexpr double gapLeeway = 1.0;

// Pairs an "exit" line with the next "start" line of the same radio. With capA exit at 10, capB
// exit at 11 and capA start at 14, the result is one gap, capA from 10 to 14; capB stays open and
// yields none.
std::vector<Detachment::Gap> recorderGaps(std::string_view log) {
    std::vector<Detachment::Gap> gaps;
    std::map<Radio, double> exits;
    recorderlog::forEachLine(log, [&](std::string_view text) {
        const auto parsed = parseKeyValueSubstring(text);
        if (parsed.word != "cap") return;
        const auto time = sensorline::decimal(parsed.value("ts"));
        const auto state = parsed.value("state");
        Radio radio = Radio::capA;
        if (!recorderlog::readRole(parsed, radio) || !time || !state) return;
        if (*state == "exit") {
            // A second exit with no start between moves the open gap's beginning to the later
            // time.
            exits.insert_or_assign(radio, *time);
            return;
        }
        if (*state != "start") return;
        const auto open = exits.find(radio);
        // A start with no exit before it, such as the recorder's first, closes nothing.
        if (open == exits.end()) return;
        gaps.push_back({radio, open->second, *time});
        exits.erase(open);
    });
    return gaps;
}

// Sums the counts per radio over both lists: 2 files stored and 3 fetched for capA give one entry
// with 5. The map makes the result ordered by radio, with one entry each even where a list names a
// radio twice.
std::vector<Detachment::Fetched> addFetchedCounts(const std::vector<Detachment::Fetched>& fetched,
                                                  const std::optional<std::vector<Detachment::Fetched>>& stored) {
    std::map<Radio, Detachment::Fetched> sums;
    const auto add = [&](const Detachment::Fetched& entry) {
        const auto [it, inserted] = sums.try_emplace(entry.radio, entry);
        if (inserted) return;
        it->second.files += entry.files;
        it->second.added += entry.added;
        it->second.repeated += entry.repeated;
    };
    if (stored)
        for (const auto& entry : *stored) add(entry);
    for (const auto& entry : fetched) add(entry);
    std::vector<Detachment::Fetched> result;
    for (const auto& [radio, entry] : sums) result.push_back(entry);
    return result;
}

Detachment LiveSession::mergeFetched(const Fetch& fetch, SessionMetadata& metadata,
                                     const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders,
                                     std::int64_t& run) {
    if (!metadata.detachments || fetch.index >= metadata.detachments->size()) return {};
    auto d = (*metadata.detachments)[fetch.index];

    if (fetch.listing) {
        if (const auto* ended = std::get_if<RecordListing::State::Ended>(&fetch.listing->state.value))
            d.recorder = ended->reason;
        if (fetch.listing->cause) d.cause = fetch.listing->cause;
    }
    d.radios = addFetchedCounts(fetch.radios, d.radios);
    // The newest fetch decides: one without a failure clears the failure an earlier one left.
    d.failure = fetch.failure;
    // A recorder that never recorded leaves nothing to miss in the fetch, which is the failure.
    if (!d.failure && fetch.listing) d.failure = recorderNotRecording(fetch.listing->state);

    const auto threshold = d.piStart - gapLeeway;
    bool first = false;
    // Gaps once set, even as an empty list, tell that the sensor's log was merged before. Statuses
    // and tunes below then stay out, or a second fetch would write them twice.
    if (const auto log = fetch.logs.find("record.log"); !d.gaps && log != fetch.logs.end()) {
        auto gaps = recorderGaps(log->second);
        std::erase_if(gaps, [&](const Detachment::Gap& gap) { return gap.start < threshold; });
        d.gaps = std::move(gaps);
        first = true;
    }
    if (first) {
        for (const auto radio : allRadios) {
            const auto log = fetch.logs.find(std::string(rawValue(radio)) + ".log");
            const auto recorder = recorders.find(radio);
            if (log == fetch.logs.end() || recorder == recorders.end() || !recorder->second) continue;
            const auto statuses = fetchedStatuses(log->second, threshold);
            if (statuses.empty()) continue;
            // Counted up only for a radio with statuses to write, so no number is spent on an
            // empty log. The count belongs to the caller and runs on across merges.
            ++run;
            recorder->second->appendStatuses(statuses, run);
        }
    }
    (*metadata.detachments)[fetch.index] = d;

    for (const auto& stretch : fetch.deaf) {
        if (!metadata.deafRadios) metadata.deafRadios.emplace();
        metadata.deafRadios->push_back({stretch.radio, metadata.clock.macTime(stretch.start),
                                        metadata.clock.macTime(stretch.end), fetch.serving.contains(stretch.radio),
                                        TimeWindow{stretch.start, stretch.end}});
    }
    if (first) {
        for (const auto& tune : fetch.tunes) {
            if (tune.time < threshold) continue;
            metadata.tunes.push_back({metadata.clock.macTime(tune.time), tune.radio, tune.primaryMHz, tune.widthMHz,
                                      tune.center1MHz, SessionMetadata::Tune::Reason::deafProbe()});
        }
        // The added tunes are older than those made since, so the list is put back in time order;
        // stable, so that tunes of equal time keep their order.
        std::stable_sort(metadata.tunes.begin(), metadata.tunes.end(),
                         [](const SessionMetadata::Tune& a, const SessionMetadata::Tune& b) { return a.time < b.time; });
    }
    return d;
}

} // namespace veltrane
