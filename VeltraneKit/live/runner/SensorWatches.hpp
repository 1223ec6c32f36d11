#pragma once

// The small tasks that watch the sensor or put a time limit on a step of a live session: the reader
// of the session's claim (which also brings the sensor's power readings), the reader of the passive
// survey, the probe whether the sensor answers at all and the poll that repeats it while the
// connection is down, the check of who holds the sensor after the claim was lost, the arming of the
// sensor recorder's filters, the fetch of the recorder's files with its time limit, and the release
// of the claim within a limit.
//
// Threads: every producer is a std::jthread of its own that touches nothing of the runner: it only
// posts messages into the runner's stream (or yields into the stream it was given). Pauses and
// limits are on the session's clock; the sensor commands run through the session's bounded link, so
// each is also bounded by its own time bound. A producer whose stop is requested posts nothing more.

#include "host/Channel.hpp"
#include "host/Clock.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/RunControl.hpp"
#include "sensor/SensorLink.hpp"

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace veltrane {

// Seconds on the session clock.
inline constexpr double sensorProbeLimit = 8;   ///< the answer probe; the lost-hold check
inline constexpr double sensorPollPause = 3;    ///< before each probe of the poll
inline constexpr double claimReleaseLimit = 3;  ///< the longest wait for the release at the session's end
inline constexpr double recorderFetchLimit = 120; ///< the longest further run of a fetch at the session's end

// The runner's unread messages past which the claim's power and held lines are no longer posted.
inline constexpr std::size_t claimNewsUnread = 1'000;

// Reads the claim's lines: the first goes to `firstLine` (whose stream then finishes: the start
// reads the claim's answer from it), later power lines post power and "held " lines post held;
// other lines are skipped, and so are those two while `post` holds claimNewsUnread messages or more:
// a held line says only that the claim still holds and the next power line says the state again,
// so that a sensor flooding them makes no queue grow while the runner is behind. When the lines
// end, `firstLine` finishes (with their error when they failed), and claimLost is posted when a
// first line had come.
std::jthread watchClaim(Channel<std::string> claim, Channel<std::string>::Sender firstLine, RunControl::Post post);

// Posts each survey line as survey of the survey `number`, then surveyEnded for `channels` (MHz)
// with the failure's text when the lines failed. While `post` holds readerUnread messages it takes
// no line: they wait in `lines`, whose own bound ends a flood with its failure, posted after them.
std::jthread readSurvey(Channel<std::string> lines, RunControl::Post post, std::vector<int> channels,
                        std::int64_t number);

// Whether the sensor answers a clock command within `seconds` on `clock`. A command that fails
// is no answer, at once; a stop request too.
bool sensorAnswers(std::shared_ptr<const SensorLink> link, std::shared_ptr<const MacClock> clock, double seconds,
                   std::stop_token stop = {});

// Until stopped: a pause, then the probe, posting sensorAnswered with its result.
std::jthread pollSensor(std::shared_ptr<const MacClock> clock, std::shared_ptr<const SensorLink> link,
                        RunControl::Post post);

// Who holds the sensor after `session`'s claim was lost: the holder command's first holder line,
// or silent when it gives no end within the probe limit. None when `stop` was requested first.
std::optional<LiveSession::Runner::LostHold> checkLostHold(std::shared_ptr<const SensorLink> link,
                                                          std::shared_ptr<const MacClock> clock,
                                                          const std::string& session, std::stop_token stop = {});

// Arms the sensor's recorder with `filters` (none: empty) for a dropped connection, once the
// `previous` arming has ended, so that armings reach the sensor in the order they were started. A
// failure is logged and not retried. Stopping it stops the previous arming too.
std::jthread armFilters(std::jthread previous, std::shared_ptr<const SensorLink> link, std::string session,
                        std::optional<std::map<Radio, std::string>> filters);

// A fetch of the sensor recorder's files in progress: its thread (whose stop cuts the fetch off as
// fetchRecorder allows) and the fetch it gives.
struct FetchTask {
    std::jthread thread;
    std::future<LiveSession::Fetch> fetch;
};

// Runs fetchRecorder with these values on a thread of its own, posts fetched with its result (also
// when it was cut off: it keeps what it had) and gives the same result through the task.
FetchTask runFetch(std::shared_ptr<const SensorLink> link, std::string session,
                   std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders,
                   std::map<Radio, std::uint64_t> positions, LiveSession::Watched watched,
                   std::shared_ptr<const MacClock> clock, std::size_t index, bool wait, RunControl::Post post);

// Stops `fetch` (the fetch task's stop source) once the fetch limit has passed on `clock`, unless
// stopped itself first.
std::jthread limitFetch(std::shared_ptr<const MacClock> clock, std::stop_source fetch);

// Releases `session`'s claim and yields into `done` when the release ended (answered or failed), or
// when the release limit passed on `clock`: the session's end goes on at the first. The release is
// never cut short by the limit, only by its own bound; the limit's timer ends when `done`'s reader
// goes away.
void releaseWithin(std::shared_ptr<const SensorLink> link, std::shared_ptr<const MacClock> clock,
                   std::string session, Channel<std::monostate>::Sender done);

} // namespace veltrane
