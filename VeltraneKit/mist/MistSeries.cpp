/*
 * Collects what each poll brings into one growing record, writes and reads that record as JSON,
 * and answers questions about it. The add and note methods append in call order, and an optional
 * list stays absent until its first entry, which the stored form and the cuts preserve. Questions
 * about a moment go through a Parsed copy, while the WLAN settings are looked up directly in the
 * stored reads. Both decoding stages turn what they catch into JSONDecodingError, so a caller sees
 * the same type for bad text and for a record too large to build.
 */
#include "mist/MistSeries.hpp"

#include "host/BoundedJSON.hpp"
#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistError.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>

namespace veltrane {

MistSeries MistSeries::of(std::vector<MistSample> samples, std::optional<std::vector<MistFailure>> failures,
                          std::optional<std::vector<MistAPRead>> apReads) {
    MistSeries series;
    series.samples = std::move(samples);
    series.failures = std::move(failures);
    series.apReads = std::move(apReads);
    return series;
}

// ---- the stored form ----

void to_json(nlohmann::json& j, const MistSeries& series) { j = fields::encode(series, ""); }
void from_json(const nlohmann::json& j, MistSeries& series) { series = fields::decode<MistSeries>(j, ""); }

std::string MistSeries::encoded() const {
    const nlohmann::json j = fields::encode(*this, "");
    // A string that is not valid UTF-8 makes dump throw; the library's exception becomes the error
    // type that callers of this method expect.
    try {
        // nlohmann's objects keep their keys sorted, so the dump is the same for equal series.
        return j.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw JSONEncodingError(std::string("the Mist series cannot be written: ") + error.what());
    }
}

MistSeries MistSeries::decoded(std::string_view bytes) {
    // The stored events are read back into Mist values recursively; a damaged file nested deeper
    // than any answer the client accepts would exhaust the stack instead of failing.
    constexpr int maximumDepth = 512 + 8;
    nlohmann::json j;
    try {
        j = parseBounded(bytes, fileName, valueBudget, maximumDepth);
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, std::string("not JSON: ") + error.what());
    }
    // Running out of memory while building the record is reported as a file too large to read. The
    // decoder's other errors are not caught, so the key path they name reaches the caller.
    try {
        return fields::decode<MistSeries>(j, "");
    } catch (const std::bad_alloc&) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, tooLargeToRead(fileName));
    } catch (const std::length_error&) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, tooLargeToRead(fileName));
    }
}

// ---- upkeep ----

void MistSeries::notePoll(const std::optional<MistError>& error, double at) {
    // With no error the kind stays empty, which differs from every open run's kind and so closes
    // it. Polls failing with A at 10 and 20, with B at 30 and succeeding at 40 leave two runs: A
    // from 10 to 30 and B from 30 to 40.
    std::optional<MistFailure::Kind> kind;
    if (error) kind = MistFailure::kindOf(*error);
    if (failures && !failures->empty() && !failures->back().to) {
        // The same failure again: the run goes on.
        if (kind == failures->back().kind) return;
        failures->back().to = at;
    }
    if (kind) {
        if (!failures) failures.emplace();
        failures->push_back(MistFailure{*kind, at, std::nullopt});
    }
}

std::optional<MistFailure> MistSeries::openFailure() const {
    if (!failures || failures->empty() || failures->back().to) return std::nullopt;
    return failures->back();
}

void MistSeries::addAPRead(const MistDeviceStats& device, std::optional<MACAddress> bssid, double time) {
    if (!apReads) apReads.emplace();
    apReads->emplace_back(device, bssid, time);
}

void MistSeries::addRadioClients(MistRadioClients read) {
    if (!radioClients) radioClients.emplace();
    radioClients->push_back(std::move(read));
}

void MistSeries::addAPEvents(const std::vector<MistAPEvent>& events) {
    std::set<std::string> known;
    if (apEvents)
        for (const auto& event : *apEvents) known.insert(event.key());
    std::vector<const MistAPEvent*> batch;
    batch.reserve(events.size());
    for (const auto& event : events) batch.push_back(&event);
    // Sorting pointers leaves the caller's list as it is and copies just the events that are kept.
    // Only the batch is sorted, so a late event with an early time still lands after those stored
    // before it.
    std::stable_sort(batch.begin(), batch.end(),
                     [](const MistAPEvent* a, const MistAPEvent* b) { return a->time < b->time; });
    std::vector<MistAPEvent> kept;
    // Inserting the key while testing it also drops repeats within the batch, of which the
    // earliest survives.
    for (const auto* event : batch)
        if (known.insert(event->key()).second) kept.push_back(*event);
    if (kept.empty()) return;
    if (!apEvents) apEvents.emplace();
    apEvents->insert(apEvents->end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
}

void MistSeries::addWLANRead(MistWLANSettings read) {
    if (!wlanReads) wlanReads.emplace();
    wlanReads->push_back(std::move(read));
}

// An absent list stays absent, while one from which nothing passes becomes an empty list, so the
// two remain distinct after a cut.
template <typename T, typename Keep>
static std::optional<std::vector<T>> kept(const std::optional<std::vector<T>>& list, Keep keep) {
    if (!list) return std::nullopt;
    std::vector<T> result;
    for (const auto& item : *list)
        if (keep(item)) result.push_back(item);
    return result;
}

MistSeries MistSeries::until(double time) const {
    // The cut starts from an empty series, and cutOff and open are not carried over.
    MistSeries cut;
    for (const auto& sample : samples)
        if (sample.time <= time) cut.samples.push_back(sample);
    if (failures) {
        cut.failures.emplace();
        for (auto run : *failures) {
            // A run from 10 to 30 cut at 20 is kept but open again; one that ended exactly at 20
            // stays closed.
            if (!(run.from <= time)) continue;
            // At that moment the run was still going on.
            if (run.to && *run.to > time) run.to.reset();
            cut.failures->push_back(run);
        }
    }
    cut.apReads = kept(apReads, [time](const MistAPRead& read) { return read.time <= time; });
    // The addresses carry no time to filter by, so they are taken whole.
    cut.siteRadios = siteRadios;
    // What had been fetched by then, whenever it happened.
    cut.apEvents = kept(apEvents, [time](const MistAPEvent& event) { return event.seen <= time; });
    cut.radioClients = kept(radioClients, [time](const MistRadioClients& read) { return read.time <= time; });
    cut.wlanReads = kept(wlanReads, [time](const MistWLANSettings& read) { return read.time <= time; });
    return cut;
}

std::vector<MistClientEvent> MistSeries::allEvents() const {
    std::vector<MistClientEvent> events;
    for (const auto& sample : samples)
        for (const auto& event : sample.events) events.emplace_back(event);
    return events;
}

std::optional<std::vector<MACAddress>> MistSeries::siteRadiosOf(const std::vector<MistDeviceStats>& aps) {
    // At the limit the list may be incomplete, so none is returned instead of a partial one. An
    // empty list of APs gives an empty result, not none.
    if (aps.size() >= siteRadiosLimit) return std::nullopt;
    std::vector<MACAddress> radios;
    for (const auto& ap : aps)
        for (const auto& radio : ap.radios)
            if (radio.mac) radios.push_back(*radio.mac);
    return radios;
}

// ---- WLAN settings ----

std::optional<MistWLANSettings> MistSeries::wlanReadAt(std::optional<double> time) const {
    if (!wlanReads || wlanReads->empty()) return std::nullopt;
    if (!time) return wlanReads->back();
    // The scan runs to the end, so the last stored match wins. With reads at 100, 200 and 300,
    // asking for 250 gives the one at 200, and asking for 50 falls back to the one at 100.
    const MistWLANSettings* inForce = nullptr;
    for (const auto& read : *wlanReads)
        if (read.time <= *time) inForce = &read;
    return inForce ? *inForce : wlanReads->front();
}

bool MistSeries::wlanChanged() const {
    if (!wlanReads || wlanReads->empty()) return false;
    // Giving the copy the last read's time leaves the settings alone to decide the comparison. A
    // single read equals itself, and settings that changed and were back by the last read count as
    // unchanged.
    auto first = wlanReads->front();
    first.time = wlanReads->back().time;
    return !(first == wlanReads->back());
}

std::optional<MistClientLimit> MistSeries::clientLimit() const { return MistClientLimit::collect(wlanReads); }

// ---- reading ----

MistSeries::Parsed MistSeries::parsed() const { return Parsed(*this); }

// Prepares the whole series for this one answer; for several questions, keep the result of
// parsed() and ask that.
std::optional<MistView> MistSeries::view(std::optional<double> time) const { return parsed().view(time); }

} // namespace veltrane
