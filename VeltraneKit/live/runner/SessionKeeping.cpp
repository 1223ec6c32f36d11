/*
 * Keeps a running session's hold on the sensor and its side records current. A lost claim either
 * turns into a stretch away, is claimed again or ends the run by an exception; arming prepares the
 * sensor for a drop, and the passive survey is restarted when the tuned channels ask for others.
 * Sleeps, undervoltage, new reference addresses and line counts are written into the metadata or
 * the analyzer. Where the plan has to react, the change is recorded first and then passed on
 * through step.
 */
#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"
#include "live/runner/SensorWatches.hpp"
#include "live/runner/SurveyFailures.hpp"
#include "live/runner/values/LiveError.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ClockSync.hpp"
#include "sensor/SensorFailure.hpp"
#include "sensor/Survey.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <vector>

namespace veltrane {

namespace {

// At most one attempt in this many seconds to take the claim back.
constexpr double claimAgainEvery = 10;
// The first interface whose recorder arms for a dropped connection, and the first with a recorder.
constexpr int armsFrom = 4;
// With interface 3 a sensor can be detached by hand, but it is not armed for a dropped connection;
// that takes 4.
constexpr int recordsFrom = 3;

// Software that is unknown or names no interface counts as too old.
bool interfaceFrom(const std::optional<SensorSoftware>& software, int lowest) {
    return software && software->interface && *software->interface >= lowest;
}

} // namespace

// Returning normally means the run goes on, either with the sensor away or with a new claim. Every
// other outcome leaves by an exception.
void LiveSession::Runner::lostClaim(LivePlan& plan) {
    auto hold = checkLostHold(link, session.clock, session.options.claim.session, cancelled);
    const LostHold found = hold ? *hold : LostHold(LostHold::Silent{});
    if (std::holds_alternative<LostHold::Recording>(found.value)) {
        dropped(plan);
        return;
    }
    // An armed sensor has the filters to record on by itself, so its silence is read as a dropped
    // connection. Without arming, silence goes on to the new claim below.
    if (std::holds_alternative<LostHold::Silent>(found.value) && armed) {
        dropped(plan);
        return;
    }
    if (const auto* taken = std::get_if<LostHold::Taken>(&found.value))
        throw LiveError(LiveError::ClaimLost{taken->holder});

    const double now = session.clock->now();
    // Keeps the session from claiming and losing in a loop. After an attempt at 100 s, a loss at
    // 106 s ends the run, while one at 112 s is tried again. The time is noted before the claim,
    // so a failed attempt counts too.
    if (claimedAgain && now - *claimedAgain < claimAgainEvery) throw LiveError(LiveError::ClaimLost{});
    claimedAgain = now;
    // The watch of the lost claim has ended with its lines.
    if (holding) {
        Reaper::shared().adopt(std::move(*holding));
        holding.reset();
    }
    // The claim takes the arming back; a sensor that cannot be reached keeps recording with it.
    const bool wasArmed = armed.has_value();
    try {
        claim();
    } catch (const CancellationError&) {
        // The run's own end must pass unchanged: the last handler would turn it into a lost claim.
        throw;
    } catch (const LiveSession::Stopped&) {
        throw;
    } catch (const LiveError& error) {
        const auto* sensor = std::get_if<LiveError::Sensor>(&error.value());
        if (sensor && sensor->failure.kind() == SensorFailure::Kind::connection) {
            // A sensor that fails at once (no route, connection refused) gives no holder at all,
            // so the check above found it free although its recorder records on.
            if (wasArmed) {
                dropped(plan);
                return;
            }
            throw LiveError(LiveError::ConnectionDropped{Radio::capA});
        }
        throw LiveError(LiveError::ClaimLost{});
    } catch (const std::exception&) {
        throw LiveError(LiveError::ClaimLost{});
    }
    Log::plan().noticePublic("the sensor claimed again: its hold had ended with no other session holding it");
    surveyGone = false;
    // followSurvey keeps a run whose channels still match, so the survey from before the loss has
    // to be cleared first, or no new one would start.
    if (survey) {
        Reaper::shared().adopt(std::move(survey->task));
        survey.reset();
    }
    followSurvey();
}

// Gives the first reason that applies, or none when Detach may go ahead. It sends the sensor
// nothing. detach puts the text after "No Detach: ", hence the lower-case start and no full stop.
std::optional<std::string> LiveSession::Runner::detachRefusal(const LivePlan& plan) const {
    if (auto reason = plan.notReadyReason(analyzer)) return reason;
    if (!holding) return "the sensor holds no claim for the session";
    if (!interfaceFrom(metadata.sensorSoftware, recordsFrom))
        return "the sensor’s software has no recorder: Update Sensor brings it";
    if (!session.options.record || !recording) return "the session keeps no recording for the sensor’s files";
    // The runner has one place for a fetch, and the reattach puts its own there, so the earlier
    // one must be settled before the sensor leaves again.
    if (fetching) return "the sensor’s last files are still being fetched";
    // The sensor would refuse the filter: said here, with its length, before anything is armed.
    for (const auto& [radio, filter] : plan.captureFilters())
        if (filter.size() > SensorCommand::recordFilterLimit)
            return fmt::format("the filter of {} has {} characters, more than the {} the sensor’s recorder takes",
                               rawValue(radio), filter.size(), SensorCommand::recordFilterLimit);
    return std::nullopt;
}

void LiveSession::Runner::arm(const std::optional<std::string>& reason, const LivePlan& plan) {
    std::optional<std::map<Radio, std::string>> target;
    // The target stays empty when there is a reason against arming or the software is too old. If
    // filters were armed before, that difference sends an empty set, which takes them back.
    if (!reason && interfaceFrom(metadata.sensorSoftware, armsFrom)) target = plan.captureFilters();
    // An unchanged target sends nothing, so this can be called again and again. Once a drop or
    // Detach has cleared `armed`, the same filters are sent anew.
    if (target == armed) return;
    armed = target;
    // The running task is handed on, not overwritten: assigning over a live std::jthread would
    // stop and join it on this thread.
    std::jthread previous = arming ? std::move(*arming) : std::jthread();
    arming = armFilters(std::move(previous), link, session.options.claim.session, std::move(target));
}

void LiveSession::Runner::macSlept(double seconds, LivePlan& plan) {
    const double now = session.clock->now();
    // The sleep is taken to end now: 120 s noticed at 500 s is recorded as 380 to 500. The
    // metadata keeps these session times, the analyzer gets both ends in the sensor's time.
    const double start = now - seconds;
    if (!metadata.sleeps) metadata.sleeps.emplace();
    metadata.sleeps->push_back(SessionMetadata::Sleep{start, now});
    analyzer.addSleep(metadata.clock.sensorTime(start), metadata.clock.sensorTime(now));
    std::string text = fmt::format("The Mac slept for {:.0f} s. Windows that span the sleep do not judge loss", seconds);
    Log::plan().noticePublic(text);
    updates.send(LiveUpdate::Warning{std::move(text)});
    step(LivePlan::Event::Woke{seconds}, plan);
}

void LiveSession::Runner::notePower(const SensorPower& power) {
    const double now = session.clock->now();
    auto& stretches = metadata.undervoltages;
    // Only the last stretch can be open, and it is open while it has no end.
    const bool open = stretches && !stretches->empty() && !stretches->back().end;
    // The state may be missing from a reading, which then neither opens nor closes a stretch.
    // Readings of true at 50 s, true at 53 s and false at 60 s give one stretch from 50 to 60,
    // saved at its start and at its end.
    if (power.undervoltage == true && !open) {
        if (!stretches) stretches.emplace();
        stretches->push_back(SessionMetadata::Undervoltage{now, std::nullopt});
        Log::sensor().errorPublic("undervoltage on the sensor: " +
                                  (power.input ? fmt::format("{:.2f} V", *power.input) : std::string("input not known")));
        persist();
    } else if (power.undervoltage == false && open) {
        stretches->back().end = now;
        Log::sensor().notice("undervoltage on the sensor over after {:.0f} s", now - stretches->back().start);
        persist();
    }
    updates.send(LiveUpdate::Power{power, now});
}

void LiveSession::Runner::followSurvey() {
    // Once the survey radio counts as gone, retuning does not try it again; a new claim or a
    // reattach clears the mark.
    if (surveyGone) return;
    std::vector<int> primaries;
    for (const auto& [radio, primary] : tunedPrimary) primaries.push_back(static_cast<int>(primary));
    const std::vector<int> wanted = SurveyPlan::channels(primaries);
    // A retune that leaves the wanted channels the same does not interrupt the running survey.
    if (survey && survey->channels == wanted) return;
    if (survey) {
        Reaper::shared().adopt(std::move(survey->task));
        survey.reset();
    }
    if (wanted.empty()) return;
    Channel<std::string> lines;
    try {
        lines = link->lines(SensorCommand::Survey{wanted, std::nullopt});
    } catch (const std::exception& error) {
        // As the survey's own failure: the survey radio counts as gone.
        Log::capture().noticePublic("survey ended: " + Log::oneLine(error.what()));
        surveyGone = true;
        return;
    }
    // Each run gets a new number, which its scans carry, so late scans of a replaced run can be
    // told from the current ones.
    const std::int64_t number = ++surveys;
    survey = SurveyRun{readSurvey(std::move(lines), post, wanted, number), wanted, number};
    std::string line = "survey on";
    for (const int frequency : wanted) line += fmt::format(" {}", frequency);
    Log::capture().noticePublic(line + " MHz");
}

void LiveSession::Runner::writeSurvey(double interval, bool force) {
    if (!session.options.record || !recording) return;
    const auto& scans = analyzer.survey->scans;
    // The count of scans already written is also the index of the next one, so nothing new means
    // nothing to do, even when forced.
    if (surveyWritten >= scans.size()) return;
    const double now = session.clock->now();
    // With an interval of 30 and a write at 100 s, a call at 120 s returns here and one at 130 s
    // writes.
    if (!force && surveyWrittenAt && now - *surveyWrittenAt < interval) return;
    // The name is qualified because the member of the same name hides the function here.
    const std::size_t written = veltrane::surveyWritten(SessionDirectory(session.options.record->directory()), scans,
                                                        surveyWritten, failedFiles, updates);
    // Without progress the time is not noted either, so the next call tries again without waiting
    // for the interval.
    if (written == surveyWritten) return;
    surveyWritten = written;
    surveyWrittenAt = now;
}

void LiveSession::Runner::noteReferenceAddresses(LivePlan& plan) {
    if (!analyzer.reference) return;
    // Points into metadata.clients, so no client may be added or removed while it is in use below.
    SessionMetadata::Client* reference = nullptr;
    for (auto& client : metadata.clients) {
        if (client.role == SessionMetadata::Role::reference) {
            reference = &client;
            break;
        }
    }
    if (!reference) return;
    // The new addresses are gathered first, because adding one changes the set they are compared
    // with. With none new, nothing is saved and the plan takes no step.
    std::vector<MACAddress> added;
    for (const auto& address : session.control->referenceAddresses())
        if (!analyzer.reference->clientAddresses().contains(address)) added.push_back(address);
    if (added.empty()) return;
    for (const auto& address : added) {
        analyzer.addReferenceAddress(address);
        if (!reference->addresses) reference->addresses.emplace();
        reference->addresses->push_back({address, session.clock->now(), analyzer.lastFrameTime()});
        Log::plan().noticePublic("the reference client uses " + address.description() + " now");
    }
    persist();
    step(LivePlan::Event::AddressesChanged{}, plan);
}

void LiveSession::Runner::noteUnreadableLines() {
    for (const auto& [radio, counter] : unreadable) {
        if (!counter) continue;
        const std::int64_t counted = counter->count();
        const auto* entry = analyzer.shortfall.find(radio);
        // With an entry, only a changed count is written; without one, only a count above zero, so
        // a radio with nothing unreadable gets no entry.
        if (entry ? entry->unreadableLines == counted : counted == 0) continue;
        analyzer.shortfall[radio].unreadableLines = counted;
    }
    for (const auto& [radio, counter] : leftOut) {
        if (!counter) continue;
        // Relaxed order is enough: only the number is used, and no other data is read on the
        // strength of it.
        const std::int64_t counted = counter->count.load(std::memory_order_relaxed);
        const auto* entry = analyzer.shortfall.find(radio);
        if (entry ? entry->leftOutLive == counted : counted == 0) continue;
        analyzer.shortfall[radio].leftOutLive = counted;
    }
}

std::string LiveSession::Runner::decodeLagText(Radio radio, const std::map<Radio, double>& lags) {
    // The radio must be in `lags`, as at() throws otherwise. A lag of 2.44 reads "2.4 s" after the
    // radio's name.
    return fmt::format("{} {:.1f} s", rawValue(radio), lags.at(radio));
}

// Works from its arguments alone, so it can run beside the loop. A failed measurement is logged
// and posts no message.
void LiveSession::Runner::measureClock(std::shared_ptr<const SensorLink> link, std::shared_ptr<const MacClock> clock,
                                       Channel<LiveSession::Message>::Sender post, std::stop_token stop) {
    try {
        post.send(LiveSession::Message::Clock{ClockSync::measure(*link, 5, *clock, stop)});
    } catch (const std::exception& error) {
        // Given up at the run's end: nothing failed.
        if (stop.stop_requested()) return;
        Log::sensor().errorPublic(std::string("clock measurement failed: ") + error.what());
    }
}

} // namespace veltrane
