#pragma once

// A sensor played from the capture files of a recorded session folder, so that the whole live
// chain runs without a sensor: commands get answers in the sensor's own formats, and each radio's
// frames arrive as a capture paced on a simulated clock. What it cannot imitate (survey, claim,
// recorder, update, fetch) fails with notRecorded.
//
// Time inside the simulation is recording time: it starts at the recording's first frame and runs
// at `speed` times the computer's clock from the moment the simulation starts, which a link built
// to start later sets at its first clock command or capture.
//
// Threads: the clock start is the only mutable state, shared by every copy under its own lock; all
// else is fixed at construction, so the link may be used from any number of tasks. Each lines
// stream and each capture feed runs on a task of its own, which the stream's end stops.

#include "capturefiles/PcapFile.hpp"
#include "host/Clock.hpp"
#include "sensor/SensorLink.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane {

// The computer's time at which a simulation started: set at most once, seen by every copy.
class ClockStart {
public:
    std::optional<double> value() const;
    // Sets the start to `time` unless it is set; the start it then holds.
    double setIfUnset(double time);

private:
    mutable std::mutex mutex_;
    std::optional<double> value_;
};

struct SimulatedAnswer;

class SimulatedSensorLink final : public SensorLink {
public:
    // A recorded stats or end line of the capture program, with its own time.
    struct StatusLine {
        double time = 0; ///< "ts", the sensor's clock
        std::string line;
        friend bool operator==(const StatusLine&, const StatusLine&) = default;
    };

    // Reads capA.pcap, capB.pcap and their .status files in `folder`. A missing capture file leaves
    // its radio out; an empty one records the radio with no frames. Throws notRecorded when no
    // radio has a frame, the reader's error for a file that is no classic pcap file, and FileError
    // for a capture or status file that is no regular file or is larger than its kind may be
    // (host/RegularFile.hpp); a status file that is not UTF-8 gives no status lines. With
    // `startLater` the simulated clock stands at `origin` until the first clock command or capture.
    SimulatedSensorLink(const std::filesystem::path& folder, bool startLater, std::shared_ptr<const MacClock> clock,
                        double speed = 1);

    std::string name;  ///< the folder's name
    double speed = 1;  ///< seconds of recording per second of the computer's clock
    std::map<Radio, std::int64_t> linkTypes;
    std::map<Radio, std::vector<PcapRecord>> records; ///< ascending by time; a recorded radio has an entry
    std::map<Radio, std::vector<StatusLine>> statusLines;
    double origin = 0; ///< the earliest first frame of any radio, seconds since 1970
    std::shared_ptr<ClockStart> start;
    std::shared_ptr<const MacClock> clock;

    // The simulated time: origin + (clock now - start) × speed; origin until the start is set.
    double now() const;
    // now(), after setting the start to the clock's now unless it is set.
    double startNow() const;
    // Sleeps until the simulated time reaches `time`; false when `stop` was requested.
    bool waitUntil(double time, std::stop_token stop = {}) const;

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop = {}) const override;
    CaptureStream capture(Radio radio, const std::string& filter) const override;
    Channel<std::string> lines(const SensorCommand& command) const override;

private:
    friend struct SimulatedAnswer;
    // Emits the hop lines of a sweep with rounds, one dwell apart; false when `emit` refused a
    // line. Throws CancellationError when stopped during a dwell.
    template <class Emit>
    bool sweep(const SensorCommand::Sweep& sweep, Emit&& emit, std::stop_token stop) const;
    std::string statusReport(const std::optional<Radio>& asked) const;
};

} // namespace veltrane
