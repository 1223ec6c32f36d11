/*
 * Starts the threads that read, probe and time the sensor, and brings their results back as
 * messages, futures or stream values. Each thread owns what it uses: links, clocks, names and
 * channels are moved or copied into its closure, so none depends on a caller's locals. A
 * std::jthread requests a stop and joins when it is destroyed, so whoever gets the handle must
 * keep it or give it to the reaper, or else wait there. Questions with a time limit are races in
 * firstOf between a sensor command and a sleep on the clock.
 */
#include "live/runner/SensorWatches.hpp"

#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "live/runner/FirstOf.hpp"
#include "sensor/SensorStatus.hpp"
#include "sensor/Survey.hpp"

#include <exception>
#include <functional>
#include <utility>

namespace veltrane {

using Message = LiveSession::Message;

std::jthread watchClaim(Channel<std::string> claim, Channel<std::string>::Sender firstLine, RunControl::Post post) {
    return std::jthread([claim = std::move(claim), firstLine = std::move(firstLine),
                         post = std::move(post)](std::stop_token stop) {
        // Tells a claim that was held and then lost from one that never gave an answer: the latter
        // shows through firstLine alone.
        bool answered = false;
        try {
            while (auto line = claim.receive(stop)) {
                if (!answered) {
                    // The first line is the claim's answer, whatever it says.
                    answered = true;
                    firstLine.send(std::move(*line));
                    firstLine.finish();
                } else if (post.backlog().items >= claimNewsUnread) {
                    // The line is dropped but the loop goes on receiving, so the claim keeps being
                    // drained and its end is still noticed while the runner is behind. The test
                    // stands before the parsing, so a flood costs no parsing either.
                    continue;
                } else if (auto power = SensorPower::parse(*line)) {
                    post.send(Message::Power{std::move(*power)});
                } else if (line->starts_with("held ")) {
                    post.send(Message::Held{});
                }
            }
            // Needed when the lines end before a first one came: the reader of the answer would
            // otherwise go on waiting.
            firstLine.finish();
        } catch (...) {
            firstLine.finish(std::current_exception());
        }
        // Reached after a clean end and after a failure alike. An end that follows a requested
        // stop is the runner's own doing and no lost claim.
        if (answered && !stop.stop_requested()) post.send(Message::ClaimLost{});
    });
}

std::jthread readSurvey(Channel<std::string> lines, RunControl::Post post, std::vector<int> channels,
                        std::int64_t number) {
    return std::jthread([lines = std::move(lines), post = std::move(post), channels = std::move(channels),
                         number](std::stop_token stop) {
        std::optional<std::string> error;
        try {
            // The wait comes before the receive, so a line is taken only when there is room for
            // its message.
            while (post.awaitBelow(readerUnread, stop)) {
                auto line = lines.receive(stop);
                if (!line) break;
                // A line that does not parse as a scan is skipped and does not end the survey.
                if (auto scan = SurveyScan::parse(*line)) post.send(Message::Survey{*scan, number});
            }
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // A reader stopped while it held back ends its lines too.
        lines.cancel();
        // A stop may have left its own exception text in the error; it goes nowhere, as nothing is
        // posted after a stop.
        if (!stop.stop_requested()) post.send(Message::SurveyEnded{channels, std::move(error)});
    });
}

bool sensorAnswers(std::shared_ptr<const SensorLink> link, std::shared_ptr<const MacClock> clock, double seconds,
                   std::stop_token stop) {
    using Competitor = std::function<std::optional<bool>(std::stop_token)>;
    std::vector<Competitor> competitors;
    competitors.emplace_back([link = std::move(link)](std::stop_token own) -> std::optional<bool> {
        try {
            link->run(SensorCommand::Clock{}, own);
            return true;
        } catch (const std::exception&) {
            // False is a result, unlike none, so a connection refused at once settles the race
            // without waiting out the limit.
            return false;
        }
    });
    competitors.emplace_back([clock = std::move(clock), seconds](std::stop_token own) -> std::optional<bool> {
        try {
            clock->sleep(seconds, own);
        } catch (const CancellationError&) {
            return std::nullopt;
        }
        return false;
    });
    // A stop before either result also reads as no answer. A caller that must tell the two apart
    // checks its own token, as pollSensor does.
    return firstOf(std::move(competitors), stop).value_or(false);
}

std::jthread pollSensor(std::shared_ptr<const MacClock> clock, std::shared_ptr<const SensorLink> link,
                        RunControl::Post post) {
    return std::jthread([clock = std::move(clock), link = std::move(link), post = std::move(post)](std::stop_token stop) {
        while (!stop.stop_requested()) {
            try {
                // The pause comes first, so no probe runs right after the drop. A silent sensor
                // gives about one message in 11 s: 3 s of pause and 8 s of probe.
                clock->sleep(sensorPollPause, stop);
            } catch (const CancellationError&) {
                return;
            }
            const bool answered = sensorAnswers(link, clock, sensorProbeLimit, stop);
            // The probe returns false when it is stopped; without this check that would be posted
            // as a sensor that did not answer.
            if (stop.stop_requested()) return;
            post.send(Message::SensorAnswered{answered});
        }
    });
}

std::optional<LiveSession::Runner::LostHold> checkLostHold(std::shared_ptr<const SensorLink> link,
                                                          std::shared_ptr<const MacClock> clock,
                                                          const std::string& session, std::stop_token stop) {
    using LostHold = LiveSession::Runner::LostHold;
    using Competitor = std::function<std::optional<LostHold>(std::stop_token)>;
    std::vector<Competitor> competitors;
    competitors.emplace_back([link = std::move(link), session](std::stop_token own) -> std::optional<LostHold> {
        std::optional<SensorHolder> holder;
        try {
            auto lines = link->lines(SensorCommand::Holder{});
            // Reads on to the end although only the first holder counts. No result is given before
            // the lines end, so a command that stays open runs into the timer and counts as
            // silent, even with a holder already read.
            while (auto line = lines.receive(own)) {
                if (!holder) holder = SensorHolder::parse(*line);
            }
        } catch (const std::exception&) {
            // What was read before the failure still tells.
        }
        // A reading cut short by a stop must not pass for a sensor that nobody holds.
        if (own.stop_requested()) return std::nullopt;
        // The session name is compared first: a recorder that belongs to another session is Taken,
        // not Recording.
        if (holder && holder->session != session) return LostHold::Taken{std::move(*holder)};
        if (holder && holder->recorder) return LostHold::Recording{};
        // Also the result when the command failed before any holder line, so Free does not prove
        // that the sensor can be reached. lostClaim handles that case when its new claim fails.
        return LostHold::Free{};
    });
    competitors.emplace_back([clock = std::move(clock)](std::stop_token own) -> std::optional<LostHold> {
        try {
            clock->sleep(sensorProbeLimit, own);
        } catch (const CancellationError&) {
            return std::nullopt;
        }
        return LostHold::Silent{};
    });
    return firstOf(std::move(competitors), stop);
}

std::jthread armFilters(std::jthread previous, std::shared_ptr<const SensorLink> link, std::string session,
                        std::optional<std::map<Radio, std::string>> filters) {
    return std::jthread([previous = std::move(previous), link = std::move(link), session = std::move(session),
                         filters = std::move(filters)](std::stop_token stop) mutable {
        if (previous.joinable()) {
            // The join takes no stop token, so a stop of this task is passed on to the one it
            // waits for, and from there down a chain of waiting armings. The callback lives until
            // the join has returned.
            std::stop_callback passOn(stop, [source = previous.get_stop_source()]() mutable { source.request_stop(); });
            previous.join();
        }
        // A newer arming may have taken this one's place during the wait; then nothing is sent.
        if (stop.stop_requested()) return;
        try {
            link->run(SensorCommand::RecordArm{session, filters.value_or(std::map<Radio, std::string>{})}, stop);
        } catch (const std::exception& failure) {
            // An arming given up by its own stop has not failed.
            if (stop.stop_requested()) return;
            Log::plan().errorPublic("the sensor’s filters for a dropped connection: " + Log::oneLine(failure.what()));
        }
    });
}

FetchTask runFetch(std::shared_ptr<const SensorLink> link, std::string session,
                   std::map<Radio, std::shared_ptr<CaptureRecorder>> recorders,
                   std::map<Radio, std::uint64_t> positions, LiveSession::Watched watched,
                   std::shared_ptr<const MacClock> clock, std::size_t index, bool wait, RunControl::Post post) {
    std::promise<LiveSession::Fetch> promise;
    // Taken before the promise moves into the thread.
    auto future = promise.get_future();
    std::jthread thread([link = std::move(link), session = std::move(session), recorders = std::move(recorders),
                         positions = std::move(positions), watched = std::move(watched), clock = std::move(clock),
                         index, wait, post = std::move(post), promise = std::move(promise)](std::stop_token stop) mutable {
        auto fetch = LiveSession::fetchRecorder(*link, session, recorders, positions, watched, *clock, index, wait, stop);
        // The message gets its copy before the result is moved into the promise. Whoever waits on
        // the future therefore finds the message already posted.
        post.send(Message::Fetched{fetch});
        promise.set_value(std::move(fetch));
    });
    return {std::move(thread), std::move(future)};
}

std::jthread limitFetch(std::shared_ptr<const MacClock> clock, std::stop_source fetch) {
    return std::jthread([clock = std::move(clock), fetch = std::move(fetch)](std::stop_token stop) mutable {
        try {
            clock->sleep(recorderFetchLimit, stop);
        } catch (const CancellationError&) {
            return;
        }
        // Only asks: the fetch ends on its own thread and still gives its result through the
        // future.
        fetch.request_stop();
    });
}

void releaseWithin(std::shared_ptr<const SensorLink> link, std::shared_ptr<const MacClock> clock,
                   std::string session, Channel<std::monostate>::Sender done) {
    // The release ignores its own thread's stop: handed to the reaper at once, it still runs to its
    // answer or its bound.
    std::jthread release([link = std::move(link), session = std::move(session), done](std::stop_token) {
        try {
            link->run(SensorCommand::Release{session});
        } catch (const std::exception&) {
            // Failed or unanswered: the end goes on either way.
        }
        done.send({});
    });
    // The timer sleeps on this source instead of its thread's token, so handing it to the reaper
    // does not cut the limit short. Only the end of `done` wakes it early, and then it sends
    // nothing.
    std::stop_source waiting;
    done.onTermination([waiting]() mutable { waiting.request_stop(); });
    std::jthread timer([clock = std::move(clock), done, waiting = waiting.get_token()](std::stop_token) {
        try {
            clock->sleep(claimReleaseLimit, waiting);
        } catch (const CancellationError&) {
            return;
        }
        done.send({});
    });
    // Both handles go to the reaper, since destroying them here would join the threads and hold
    // the caller until the release ended.
    Reaper::shared().adopt(std::move(release));
    Reaper::shared().adopt(std::move(timer));
}

} // namespace veltrane
