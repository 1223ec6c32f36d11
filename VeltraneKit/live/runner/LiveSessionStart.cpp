#include "decode/TsharkQueries.hpp"
#include "decode/pipeline/TsharkDecoder.hpp"
#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Notation.hpp"
#include "live/runner/BoundedLink.hpp"
#include "live/runner/LiveSessionRunner.hpp"
#include "live/runner/LiveSessionStopped.hpp"
#include "live/runner/RunControl.hpp"
#include "live/runner/SensorWatches.hpp"
#include "live/runner/SleepMeter.hpp"
#include "live/runner/SurveyFailures.hpp"
#include "live/runner/values/LiveError.hpp"
#include "live/runner/values/SearchChannels.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "sensor/ClockSync.hpp"
#include "sensor/SSHSensorLink.hpp"
#include "sensor/SensorFailure.hpp"
#include "sensor/SensorStatus.hpp"
#include "sensorpackage/SensorFit.hpp"
#include "sensorpackage/SensorSources.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>

namespace veltrane {

using Message = LiveSession::Message;

namespace {

SessionMetadata startingMetadata(const LiveSession& session) {
    const LiveOptions& options = session.options;
    std::vector<SessionMetadata::Client> clients;
    SessionMetadata::Client client;
    client.role = SessionMetadata::Role::client;
    client.address = options.client;
    clients.push_back(client);
    if (options.reference) {
        SessionMetadata::Client reference;
        reference.role = SessionMetadata::Role::reference;
        reference.address = *options.reference;
        if (options.referenceIsThisMac) reference.sessionMac = true;
        clients.push_back(reference);
    }
    SessionMetadata metadata =
        SessionMetadata::starting(std::move(clients), ClockModel(), options.configuration, session.clock->now());
    metadata.app = options.app;
    metadata.label = options.label;
    if (auto ssh = std::dynamic_pointer_cast<const SSHSensorLink>(session.link)) metadata.sensor = ssh->destination;
    metadata.sensorSession = options.claim.session;
    return metadata;
}

SessionAnalyzer startingAnalyzer(const LiveOptions& options) {
    std::optional<std::set<MACAddress>> reference;
    if (options.reference) reference = std::set<MACAddress>{*options.reference};
    return SessionAnalyzer(std::set<MACAddress>{options.client}, std::move(reference), options.configuration);
}

// A sensor command's failure as the session reports it.
[[noreturn]] void failAsSensor(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SensorError& sensor) {
        throw LiveError(LiveError::Sensor{SensorFailure(sensor)});
    }
}

// A list the start waits for while the other one runs: its own thread, so that both reach the
// sensor at once, and a stop that cuts it short.
template <class T>
struct ChildTask {
    std::future<T> result;
    std::jthread thread;

    template <class Work>
    explicit ChildTask(Work work) {
        std::promise<T> promise;
        result = promise.get_future();
        thread = std::jthread([work = std::move(work), promise = std::move(promise)](std::stop_token stop) mutable {
            try {
                promise.set_value(work(stop));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        });
    }
};

// The claim's first line. The sensor may take the claim command and print nothing (waiting for
// its lock, or wedged while its sshd still answers), so the wait ends like a bounded command's:
// after the claim's own bound on `clock` as a sensor that gave no answer, at `control`'s stop
// (when one is given) with LiveSession::Stopped, and with CancellationError once `cancelled`
// is requested. The claim's reader is left running: a claim that comes after a stop is given
// back by the release of the session's end.
std::optional<std::string> claimAnswer(const Channel<std::string>& first, const SensorCommand& command,
                                       const std::function<double(const SensorCommand&)>& bound,
                                       const std::shared_ptr<const MacClock>& clock, RunControl* control,
                                       std::stop_token cancelled) {
    // Each ends the wait by ending the first line's stream with its error; a line already there
    // is still read first, and the first to end the stream decides.
    const auto answer = first.sender();
    const auto giveUp = [answer](auto error) { answer.finish(std::make_exception_ptr(std::move(error))); };
    std::stop_callback onCancel(cancelled, [giveUp] { giveUp(CancellationError()); });
    RunControl::StopWaiter onStop;
    if (control) onStop = control->onStop([giveUp] { giveUp(LiveSession::Stopped()); });
    const double seconds = bound(command);
    std::jthread timer([clock, answer, giveUp, seconds, line = shellLine(command)](std::stop_token stop) {
        try {
            clock->sleep(seconds, stop);
        } catch (const CancellationError&) {
            return;
        }
        if (answer.isTerminated()) return;
        Log::sensor().error("'{}': no answer within {} s, given up", line, Notation::truncated(seconds));
        giveUp(SensorError::noAnswer(line, seconds));
    });
    return first.receive();
}

// The decoder's version, read for as long as the session is neither stopped nor cancelled: a
// tshark that hangs on --version must not hold the start past Stop. None when it could not be read
// (a tshark stopped while it was asked told nothing).
std::optional<std::string> versionUntilStopped(const std::string& tsharkPath, RunControl& control,
                                               std::stop_token cancelled) {
    std::stop_source reading;
    std::stop_callback onCancel(cancelled, [reading]() mutable { reading.request_stop(); });
    const RunControl::StopWaiter onStop = control.onStop([reading]() mutable { reading.request_stop(); });
    std::optional<std::string> version;
    try {
        version = readTsharkVersion(tsharkPath, reading.get_token());
    } catch (const std::exception&) {
    }
    if (reading.stop_requested()) return std::nullopt;
    return version;
}

} // namespace

LiveSession::LiveSession(std::shared_ptr<const SensorLink> link, std::shared_ptr<const TsharkDecoder> decoder,
                         LiveOptions options, std::shared_ptr<const MacClock> clock)
    : link(std::move(link)), decoder(std::move(decoder)), options(std::move(options)),
      control(std::make_shared<RunControl>()), clock(std::move(clock)), sensorBound(&defaultSensorBound) {
    auto meter = std::make_shared<SleepMeter>();
    slept = [meter] { return meter->slept(); };
}

LiveSession::Runner::Runner(LiveSession session_, Channel<LiveUpdate>::Sender updates_)
    : session(std::move(session_)), updates(std::move(updates_)), post(messages.sender()),
      link(std::make_shared<BoundedLink>(session.link->forSession(session.options.claim.session),
                                         session.sensorBound, session.control)),
      metadata(startingMetadata(session)), analyzer(startingAnalyzer(session.options)) {}

LiveSession::Runner::~Runner() = default;

std::jthread produceTicks(std::shared_ptr<const MacClock> clock, Channel<Message>::Sender post, double start) {
    return std::jthread([clock = std::move(clock), post = std::move(post), start](std::stop_token stop) {
        double deadline = start + 1;
        while (!stop.stop_requested()) {
            try {
                clock->sleepUntil(deadline, stop);
            } catch (const std::exception&) {
                // A sleep cut short counts as done; the stop is read next.
            }
            if (stop.stop_requested()) return;
            post.send(Message::Tick{});
            const double now = clock->now();
            if (stop.stop_requested()) return;
            deadline = std::min(now + 1, std::max(now, deadline + 1));
        }
    });
}

void LiveSession::Runner::claim(bool atEnd) {
    armed.reset();
    // A start stopped before its claim (during the version read) claims nothing: a claim made now
    // would only be given back.
    if (!atEnd && session.control->stopped()) throw LiveSession::Stopped();
    auto lines = session.link->claim(session.options.claim);
    if (!lines) return;
    Channel<std::string> first;
    holding = watchClaim(std::move(*lines), first.sender(), post);
    std::optional<std::string> line;
    try {
        // At the session's end its stop has come already: only the bound and the cancellation count.
        line = claimAnswer(first, SensorCommand::Claim{session.options.claim}, session.sensorBound, session.clock,
                           atEnd ? nullptr : session.control.get(), cancelled);
    } catch (const SensorError& error) {
        holding.reset();
        if (error.kind() == SensorError::Kind::commandFailed && error.status() == 2)
            throw LiveError(LiveError::SensorOutdated{0});
        throw LiveError(LiveError::Sensor{SensorFailure(error)});
    }
    const auto holder = line ? SensorHolder::parse(*line) : std::nullopt;
    if (holder && holder->session == session.options.claim.session) return;
    holding.reset();
    if (holder) throw LiveError(LiveError::Held{*holder});
    throw LiveError(LiveError::SensorOutdated{0});
}

LivePlan LiveSession::Runner::start() {
    const MacClock& clock = *session.clock;
    // A stop that came before the runner existed ends the loop at its first message.
    if (session.control->install(post)) post.send(Message::Stop{});
    ticks = produceTicks(session.clock, post, clock.now());

    // Without the version the session runs all the same.
    metadata.tshark = session.tsharkVersion
                          ? *session.tsharkVersion
                          : versionUntilStopped(session.decoder->tsharkPath, *session.control, cancelled);

    claim();

    RadioCheck check;
    try {
        check = checkRadios(*link);
    } catch (const SensorError&) {
        failAsSensor(std::current_exception());
    }
    radios = check.radios;
    metadata.sensorSoftware = SensorStatus(check.status).software;
    updates.send(LiveUpdate::Radios{check.status});

    if (holding) {
        const SensorFit fit(metadata.sensorSoftware, SensorSources::carried());
        if (fit.verdict == SensorFit::Verdict::tooOld) throw LiveError(LiveError::SensorOutdated{fit.interface});
        if (fit.verdict == SensorFit::Verdict::incomplete) throw LiveError(LiveError::SensorIncomplete{});
    }

    if (session.options.record) {
        for (Radio radio : radios)
            recorders[radio] = CaptureRecorder::init(session.options.record, radio, session.options.recordingSync, session.clock);
        recording = true;
    }

    const ClockOffset offset = ClockSync::measure(*link, 5, clock, cancelled);
    metadata.clock.add(offset);
    updates.send(LiveUpdate::Clock{offset});
    persist();

    // Both lists reach the sensor at once; the search channels' failure is the one that counts.
    const std::vector<SweepChannel> given = session.options.sweepChannels;
    ChildTask<std::vector<SweepChannel>> search([link = link, given](std::stop_token stop) {
        return given.empty() ? sensorChannelList(*link, stop) : given;
    });
    ChildTask<std::string> six([link = link](std::stop_token stop) {
        return link->run(SensorCommand::Channels{"6"}, stop);
    });
    std::vector<SweepChannel> searchChannels;
    try {
        searchChannels = search.result.get();
    } catch (...) {
        six.thread.request_stop();
        six.thread.join();
        throw;
    }
    const std::set<int> sixGHz = [&] {
        const auto list = readChannelList(six.result.get());
        return std::set<int>(list.begin(), list.end());
    }();

    std::set<int> frequencies = sixGHz;
    for (const SweepChannel& channel : searchChannels) frequencies.insert(channel.primaryMHz);
    updates.send(LiveUpdate::SensorChannels{std::move(frequencies)});

    auto [chosenTarget, chosen] = session.control->target();
    std::optional<RoamTarget> target = chosen ? chosenTarget : session.options.roamTarget;
    return LivePlan(session.options, radios, std::move(searchChannels), sixGHz, std::move(target),
                    session.control->location());
}

void LiveSession::Runner::persist() {
    reportStatusFailures(failedFiles, recorders, updates);
    noteSyncFailures(failedFiles, recorders, metadata, updates);
    if (!session.options.record || !recording) return;
    if (persisted == metadata) return;
    try {
        SessionDirectory(session.options.record->directory()).writeMetadata(metadata);
        persisted = metadata;
    } catch (const std::exception& error) {
        reportWriteFailure(failedFiles, "session.json", error, updates);
    }
}

void LiveSession::Runner::release() {
    if (!holding) return;
    std::jthread reader = std::move(*holding);
    holding.reset();
    Channel<std::monostate> done;
    releaseWithin(link, session.clock, session.options.claim.session, done.sender());
    // A run whose consumer went away does not wait for the answer.
    done.receive(cancelled);
    done.cancel();
    reader.request_stop();
}

} // namespace veltrane
