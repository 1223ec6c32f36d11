#pragma once

// The sensor-side engine of one live session. What is here needs no running session: after a
// stretch away, the sensor's own recorder has recorded on, and its files are fetched into the
// session's capture files (fetchRecorder) and what the fetch learned is folded into the session's
// metadata (mergeFetched).
//
// Threads: fetchRecorder blocks its caller, one sensor command at a time, and may run on any task
// while the session goes on: the recorders it appends to take their own locks. mergeFetched runs on
// the session's own task, which alone touches the metadata.

#include "decode/base/BaseValues.hpp"
#include "host/Channel.hpp"
#include "live/plan/LivePlan.hpp"
#include "live/plan/locks/LockProposal.hpp"
#include "live/runner/RecorderProbes.hpp"
#include "live/runner/values/LiveOptions.hpp"
#include "live/runner/values/LiveUpdate.hpp"
#include "mist/MistLocation.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/CaptureStatus.hpp"
#include "sensor/RecordListing.hpp"
#include "sensor/SensorCommand.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class CaptureRecorder;
class MacClock;
class RunControl;
class SensorLink;
class TsharkDecoder;

class LiveSession {
public:
    struct Message;
    class Stopped;
    struct Runner;

    // A session over `link`, decoding with `decoder`, on `clock`: a fresh run control, a sleep
    // meter of its own and the default command bounds.
    LiveSession(std::shared_ptr<const SensorLink> link, std::shared_ptr<const TsharkDecoder> decoder,
                LiveOptions options, std::shared_ptr<const MacClock> clock);

    std::shared_ptr<const SensorLink> link; ///< as the session was given it
    std::shared_ptr<const TsharkDecoder> decoder;
    LiveOptions options;
    std::shared_ptr<RunControl> control; ///< shared with the owner
    std::shared_ptr<const MacClock> clock;
    std::function<double(const SensorCommand&)> sensorBound; ///< seconds a command may take
    std::function<double()> slept; ///< seconds this computer slept since the previous call
    // The decoder's version text as the owner read it (inner none: it could not be read); outer
    // none: the start reads it, for as long as the session is neither stopped nor cancelled.
    std::optional<std::optional<std::string>> tsharkVersion;

    // Runs the session on a thread of its own and reports into the returned stream, which ends
    // after `finished` (or the run's last update), normally or with the run's error. Each call
    // starts a new run. A consumer that cancels the stream or lets it go ends the run: its captures
    // stop, session.json is written, and nothing more is reported. The run's thread is joined off
    // the consumer's thread.
    Channel<LiveUpdate> updates() const;

    // The owner's requests, from any thread; each becomes a message of the running session's loop
    // through the control (before the run, only the control's state changes).
    void stop() const;
    void retarget(std::optional<RoamTarget> target) const;
    void setLocation(std::optional<MistLocation> location) const;
    void addReferenceAddress(const MACAddress& address) const;
    void mark(double time, std::optional<std::string> text) const;
    void markText(std::int64_t index, std::optional<std::string> text) const;
    void detach() const;
    void reattach() const;

    // Seconds that a sensor command of a live session may take before it counts as unanswered;
    // by the command's case alone, never its arguments.
    static double defaultSensorBound(const SensorCommand& command);

    // The access point each capture radio watched when the sensor went away, and which radios
    // watched the client's serving one.
    struct Watched {
        std::map<Radio, MACAddress> bssids;
        std::set<Radio> serving;

        Watched() = default;
        // A radio keeps the BSSID of its last entry and is serving when any of its entries was.
        explicit Watched(const std::optional<std::vector<SessionMetadata::Detachment::WatchedBSS>>& list);

        // As stored with a detachment: capA, then capB.
        std::vector<SessionMetadata::Detachment::WatchedBSS> list() const;

        friend bool operator==(const Watched&, const Watched&) = default;
    };

    // What one fetch of the recorder's files brought; a fetch that ended early keeps what it had.
    struct Fetch {
        std::size_t index = 0; ///< the session's detachment this fetch belongs to
        std::optional<RecordListing> listing;
        std::vector<SessionMetadata::Detachment::Fetched> radios; ///< radios with a file merged, capA first
        std::map<std::string, std::string> logs;                  ///< file name to its UTF-8 text
        std::optional<std::string> failure; ///< the problems joined with "; "; none when all arrived
        std::vector<RecorderProbes::Deaf> deaf;  ///< sensor clock
        std::vector<RecorderProbes::Tune> tunes; ///< sensor clock
        std::set<Radio> serving;

        friend bool operator==(const Fetch&, const Fetch&) = default;
    };

    // Writes one plan step to the "plan" log: "event " with the event's remark (or its log text
    // when the plan acted), then "command " with each command's text, a failure at the error
    // level. Hop reports and commands without a text are not told; a step with neither a remark
    // nor a command to tell leaves no line.
    static void logPlanStep(const LivePlan::Event& event, const std::vector<LivePlan::Command>& commands);

    // The capture statuses of a fetched capture log that belong to the stretch from `since` on
    // (minus infinity: no bound): statistics and end lines at or after it, each with the start
    // lines before it; nothing at all without such a line.
    static std::vector<CaptureStatus> fetchedStatuses(std::string_view log, double since);

    // Lists the session's recording on the sensor, downloads its logs and its capture files into a
    // fresh temporary folder, checks each file against the listed size and hash (three attempts,
    // 5 s apart on `clock`), appends the frames the session's files do not hold yet (those from
    // `positions` on, per radio) and removes from the sensor what was merged: the whole recording
    // only when nothing went wrong, every file listed was read and no sync of a recorder it merged
    // into failed since its first write there. Never throws: every problem is a sentence of the
    // result's failure, and what did not arrive stays on the sensor.
    //
    // `stop` cuts the listing, a download and the removal short, and is read before each file and
    // after a retry's pause; the link's own commands are bounded by the link. With `wait`, the
    // fetch first waits 2 s (cut short by `stop`).
    static Fetch fetchRecorder(const SensorLink& link, const std::string& session,
                               const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders,
                               const std::map<Radio, std::uint64_t>& positions, const Watched& watched,
                               const MacClock& clock, std::size_t index, bool wait, std::stop_token stop = {});

    // Folds a fetch into the detachment at its index: the recorder's end and cause, the counts, the
    // failure and the deaf stretches every time; the gaps, the radios' status lines (each radio
    // with lines gets the next `run`) and the probe tunes only the first time, which the gaps'
    // presence records. Returns the detachment as it now stands; an index outside the
    // detachments changes nothing.
    static SessionMetadata::Detachment mergeFetched(const Fetch& fetch, SessionMetadata& metadata,
                                                    const std::map<Radio, std::shared_ptr<CaptureRecorder>>& recorders,
                                                    std::int64_t& run);
};

// The stretches of record.log in which a radio's capture was not running: from its last "exit" to
// the next "start", in the order of the lines that closed them.
std::vector<SessionMetadata::Detachment::Gap> recorderGaps(std::string_view log);

// The stored counts plus one fetch's, per radio (capA, then capB); a stored list that names a radio
// twice is summed into one entry.
std::vector<SessionMetadata::Detachment::Fetched>
addFetchedCounts(const std::vector<SessionMetadata::Detachment::Fetched>& fetched,
                 const std::optional<std::vector<SessionMetadata::Detachment::Fetched>>& stored);

} // namespace veltrane
