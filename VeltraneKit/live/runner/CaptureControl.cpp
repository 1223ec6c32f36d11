#include "live/runner/LiveSessionRunner.hpp"

#include "host/Log.hpp"
#include "host/Reaper.hpp"

namespace veltrane {

void LiveSession::Runner::stopCapture(Radio radio) {
    const auto running = captures.find(radio);
    if (running == captures.end()) return;
    auto& capture = running->second;
    Log::capture().notice("stop capture {}, generation {}", rawValue(radio), capture.generation);
    // Its stream from the sensor ends with the stop; the reader is joined off this thread.
    capture.task.request_stop();
    Reaper::shared().adopt(std::move(capture.task));
    if (capture.record < metadata.captures.size()) metadata.captures[capture.record].ended = session.clock->now();
    captures.erase(running);
}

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
}

} // namespace veltrane
