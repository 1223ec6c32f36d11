/*
 * Closes a live session's books: it completes the metadata in memory, syncs and writes the
 * recording, stops the captures, and folds the files fetched from the sensor's recorder into the
 * detachment they belong to. The final write depends on order, because clients, end times and sync
 * failures must be in the metadata before session.json is written. A write that fails is reported
 * and does not stop the rest.
 */
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/SensorWatches.hpp"
#include "live/runner/SurveyFailures.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace veltrane {

namespace {

// The client's link addresses and MLD address as the analyzer knows them at the end.
void noteLinkAddresses(SessionMetadata::Client& client, const SessionAnalyzer& analyzer) {
    const auto& link = client.role == SessionMetadata::Role::client ? analyzer.client : analyzer.reference;
    client.linkAddresses.clear();
    // Cleared before the link is looked at, so a client without a link ends with no addresses
    // rather than stale ones.
    client.mld.reset();
    if (!link) return;
    const auto& addresses = link->clientAddresses();
    client.linkAddresses.assign(addresses.begin(), addresses.end()); // a set: ascending already
    // The link's own mapping wins; the last profile is asked only when there is none, and
    // otherwise the MLD stays empty.
    if (const auto& mapping = link->mlo()) {
        client.mld = mapping->clientMLD;
    } else if (!link->profiles().empty() && link->profiles().back().mlo) {
        client.mld = link->profiles().back().mlo->mldAddress;
    }
}

} // namespace

void LiveSession::Runner::persistFinal() {
    // Read once, so the session and a search still open end at the same instant.
    const double now = session.clock->now();
    metadata.ended = now;
    if (openSearch && metadata.searches && *openSearch < metadata.searches->size())
        (*metadata.searches)[*openSearch].ended = now;
    for (auto& client : metadata.clients) noteLinkAddresses(client, analyzer);
    if (session.options.record && recording) {
        // The files' last sync comes before the record that says whether every sync held.
        for (const auto& [radio, recorder] : recorders)
            if (recorder) recorder->syncLast();
        noteSyncFailures(failedFiles, recorders, metadata, updates);
        try {
            SessionDirectory(session.options.record->directory()).writeMetadata(metadata);
            // Set only after the write succeeded, so a failed one still counts as unwritten when
            // persist() compares.
            persisted = metadata;
        } catch (const std::exception& error) {
            reportWriteFailure(failedFiles, "session.json", error, updates);
        }
        reportStatusFailures(failedFiles, recorders, updates);
    }
}

// The front is looked up afresh each round, and the loop ends only once stopCapture has removed
// every entry.
void LiveSession::Runner::stopCaptures() {
    while (!captures.empty()) stopCapture(captures.begin()->first);
}

void LiveSession::Runner::fetchSummary(const LiveSession::Fetch& fetch) {
    // Only the newest detachment qualifies: with two recorded, index 1 passes and index 0 is
    // dropped.
    if (!fetching || !metadata.detachments || metadata.detachments->size() != fetch.index + 1) return;
    // Emptying `fetching` first makes a repeated message for the same fetch fail the check above.
    std::unique_ptr<FetchTask> done = std::move(fetching);
    Reaper::shared().adopt(std::move(done->thread));

    const SessionMetadata::Detachment merged = mergeFetched(fetch, metadata, recorders, generation);
    for (const auto& deaf : fetch.deaf)
        Log::capture().errorPublic(
            std::string(rawValue(deaf.radio)) +
            fmt::format(" deaf for {:.1f} s while the sensor was away, heard again after its recorder’s probe",
                        deaf.end - deaf.start));
    // A failed fetch has been merged above all the same, so what did arrive counts.
    if (fetch.failure) {
        Log::plan().errorPublic("the recorder’s files: " + *fetch.failure);
        updates.send(LiveUpdate::Warning{"Not all of the sensor’s recording arrived: " + *fetch.failure});
    } else {
        std::string line = "the recorder’s files are in the recording: ";
        for (std::size_t i = 0; i < fetch.radios.size(); ++i) {
            const auto& radio = fetch.radios[i];
            line += fmt::format("{}{} {} added, {} repeated", i ? ", " : "", rawValue(radio.radio), radio.added,
                                radio.repeated);
        }
        Log::plan().noticePublic(std::move(line));
    }
    // Written before the update goes out, so its receiver hears of the merge after the attempt to
    // save it.
    persist();
    updates.send(LiveUpdate::Fetched{merged});
}

} // namespace veltrane
