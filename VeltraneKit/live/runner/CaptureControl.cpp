/*
 * Starts and stops the radios' captures, tunes the radios and brings them up again, keeping the
 * session's metadata in step. A new capture first ends the radio's previous one, then runs from
 * the sensor through the radio's recorder, if it has one, to a reader task that posts to the
 * runner's loop. Captures and sweeps take their generations from one counter, so no two of them
 * started here share a number. A tune is noted once its command has succeeded, and the newest one
 * noted is what a radio that does not sweep gets back after coming up.
 */
#include "live/runner/LiveSessionRunner.hpp"

#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/CaptureReaders.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"

#include <exception>

namespace veltrane {

namespace {

// The filter term that captures the group-addressed data of the client's AP.
constexpr std::string_view groupDataTerm = "and type data and (wlan[4] & 1) = 1";

} // namespace

void LiveSession::Runner::startCapture(Radio radio, SessionMetadata::Capture::Kind kind, const std::string& filter,
                                       std::optional<MACAddress> target) {
    // A capture left running would go on feeding the analyzer and the radio's file beside the new
    // one, and its ssh and tshark would outlive the session.
    stopCapture(radio);

    const std::int64_t started = ++generation;
    if (filter.find(groupDataTerm) != std::string::npos) analyzer.groupDataCaptured = true;
    // The new stream counts its frames from 1 again, so what was kept for the radio's previous
    // stream goes. The unreadable and left-out counters below stay and count on across restarts.
    decoded.erase(radio);
    pendingStats.erase(radio);

    CaptureStream stream = link->capture(radio, filter);
    if (const auto recorder = recorders.find(radio); recorder != recorders.end())
        stream = recorder->second->record(std::move(stream), started);
    auto& counter = unreadable[radio];
    if (!counter) counter = std::make_shared<UnreadableLines>();
    auto& left = leftOut[radio];
    if (!left) left = std::make_shared<LeftOutFrames>();
    std::jthread task = readCapture(std::move(stream), post, radio, started, session.decoder, counter, left);

    SessionMetadata::Capture record;
    record.radio = radio;
    record.kind = kind;
    record.filter = filter;
    record.started = session.clock->now();
    record.target = target;
    metadata.captures.push_back(std::move(record));
    // The capture keeps the index of its metadata entry, not a pointer, because later captures
    // grow the vector and may move its entries. The third capture of a session holds index 2.
    captures[radio] = Capture{std::move(task), started, metadata.captures.size() - 1};

    Log::capture().notice("capture {} {}, generation {}: {}", rawValue(radio), rawValue(kind), started, filter);
    updates.send(LiveUpdate::Capturing{radio, kind, filter});
}

void LiveSession::Runner::stopCapture(Radio radio) {
    const auto running = captures.find(radio);
    if (running == captures.end()) return;
    auto& capture = running->second;
    Log::capture().notice("stop capture {}, generation {}", rawValue(radio), capture.generation);
    // Its stream from the sensor ends with the stop; the reader is joined off this thread. Records
    // of it still on their way stay out of the radio's file, which the next capture goes on.
    if (const auto recorder = recorders.find(radio); recorder != recorders.end())
        recorder->second->endRuns(capture.generation);
    capture.task.request_stop();
    Reaper::shared().adopt(std::move(capture.task));
    if (capture.record < metadata.captures.size()) metadata.captures[capture.record].ended = session.clock->now();
    // `capture` refers into this map entry, so the erase comes after its last use.
    captures.erase(running);
}

std::jthread LiveSession::Runner::startSweep(Radio radio, const std::vector<SweepChannel>& channels,
                                             std::int64_t generation) {
    SensorCommand::Sweep sweep;
    sweep.radio = radio;
    sweep.dwellMilliseconds = session.options.sweepDwellMs;
    sweep.channels = channels;
    return readSweep(link->lines(sweep), post, radio, generation);
}

// Returns nothing on success and the failure's text otherwise; a cancellation or the owner's stop
// leaves as an exception. A sweeping radio has its sweep started again on the same channels and is
// not tuned here.
std::optional<std::string> LiveSession::Runner::bringUpRadio(Radio radio) {
    // A failure while the owner stops the session is the stop, not the radio's.
    const auto failed = [&](const std::exception& error) -> std::optional<std::string> {
        if (session.control->stopped()) throw LiveSession::Stopped();
        return std::string(error.what());
    };
    try {
        link->run(SensorCommand::RadioUp{radio});
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        return failed(error);
    }

    if (const auto running = sweeps.find(radio); running != sweeps.end()) {
        auto& sweep = running->second;
        Reaper::shared().adopt(std::move(sweep.task));
        sweep.generation = ++generation;
        sweep.task = startSweep(radio, sweep.channels, sweep.generation);
        return std::nullopt;
    }

    // Searched from the newest entry back: after tunes of this radio to 2412, another to 5180 and
    // this one to 5500, it returns to 5500. A radio with no tune noted is left as it came up.
    for (auto last = metadata.tunes.rbegin(); last != metadata.tunes.rend(); ++last) {
        if (last->radio != radio) continue;
        SensorCommand::Tune again{radio, static_cast<int>(last->primaryMHz), static_cast<int>(last->widthMHz),
                                  std::nullopt};
        if (last->center1MHz) again.center1MHz = static_cast<int>(*last->center1MHz);
        try {
            tune(again, SessionMetadata::Tune::Reason("again after veltrane-radio up"));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            return failed(error);
        }
        // The tune just made was appended to the vector being walked, which may invalidate `last`,
        // so the loop has to end here.
        break;
    }
    return std::nullopt;
}

// Runs the command first, so a failure throws before anything is noted. A command that is not a
// tune is run and leaves no record.
void LiveSession::Runner::tune(const SensorCommand& command, std::optional<SessionMetadata::Tune::Reason> reason) {
    link->run(command);
    const auto* tuned = std::get_if<SensorCommand::Tune>(&command.value);
    if (!tuned) return;
    SessionMetadata::Tune record;
    record.time = session.clock->now();
    record.radio = tuned->radio;
    record.primaryMHz = tuned->primaryMHz;
    record.widthMHz = tuned->widthMHz;
    record.center1MHz = tuned->center1MHz;
    record.reason = std::move(reason);
    metadata.tunes.push_back(std::move(record));
    tunedPrimary[tuned->radio] = tuned->primaryMHz;
    followSurvey();
}

// A radio without a recorder is missing from the result, not listed at position 0.
std::map<Radio, std::uint64_t> LiveSession::Runner::recorderPositions() const {
    std::map<Radio, std::uint64_t> positions;
    for (const auto& [radio, recorder] : recorders)
        if (recorder) positions.emplace(radio, recorder->end());
    return positions;
}

} // namespace veltrane
