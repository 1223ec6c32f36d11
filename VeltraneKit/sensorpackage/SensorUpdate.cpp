#include "sensorpackage/SensorUpdate.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "host/Reaper.hpp"
#include "sensor/SensorStatus.hpp"

namespace veltrane::SensorUpdate {

namespace {

constexpr double releaseWait = 3; // seconds

// ssh's own exit status: it could not reach the sensor, or the connection broke.
constexpr std::int32_t sshFailed = 255;
// veltrane-radio's usage error: the command does not know the subcommand.
constexpr std::int32_t usageError = 2;
// veltrane-radio's refusal while another session holds the sensor.
constexpr std::int32_t heldElsewhere = 3;

std::string_view phrase(Step step) {
    switch (step) {
    case Step::sending:
        return "Sending the sources failed";
    case Step::building:
        return "Building veltrane-cap failed";
    case Step::installing:
        return "The install failed";
    }
    return "";
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Sensor text shown to the user: a control byte (an escape sequence among them) becomes "?", so
// that nothing the sensor sends acts on the view; line ends stay where `keepLines` says.
std::string shown(std::string_view text, bool keepLines) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && !(keepLines && (c == '\n' || c == '\t'))) || byte == 0x7f) c = '?';
    }
    return out;
}

std::string lastLine(std::string_view message) {
    std::string_view last;
    while (!message.empty()) {
        const auto end = message.find('\n');
        std::string_view piece = message.substr(0, end);
        message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
        while (!piece.empty() && isBlank(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isBlank(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) {
            last = piece;
        }
    }
    return last.empty() ? "no message" : shown(last, false);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto end = text.find(separator);
        if (const auto piece = text.substr(0, end); !piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return pieces;
}

// A word as the sensor's command makes them: letters, digits and ". _ : -", 1 to 64 of them.
bool isSensorWord(std::string_view text) {
    if (text.empty() || text.size() > 64) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == ':' || c == '-';
    });
}

bool isCommandFailed(const SensorError& error) { return error.kind() == SensorError::Kind::commandFailed; }

// The claim command's lines after the first, read and dropped, which keeps its channel and so the
// sensor's claim open until the task is stopped.
std::jthread holdClaim(Channel<std::string> stream) {
    return std::jthread([stream = std::move(stream)](std::stop_token stop) {
        try {
            while (stream.receive(stop)) {
            }
        } catch (...) {
            // The claim ended by itself; the update's own commands find out what that means.
        }
    });
}

// Holds the sensor through the claim stream; throws when it cannot be held for the update.
void takeClaim(const Channel<std::string>& stream, const SensorClaim& claim, std::stop_token stop) {
    std::optional<std::string> first;
    try {
        first = stream.receive(stop);
    } catch (const SensorError& error) {
        if (!isCommandFailed(error)) {
            throw;
        }
        if (error.status() == usageError) {
            throw Failure::noInstall();
        }
        throw Failure::failed(Step::sending, error.output());
    }
    if (!first && stop.stop_requested()) {
        throw CancellationError();
    }
    const auto holder = first ? SensorHolder::parse(*first) : std::nullopt;
    if (!holder) {
        throw Failure::noInstall();
    }
    if (holder->session != claim.session) {
        throw Failure::held(*holder);
    }
}

// Without a claim stream: the holder command says whether another session holds the sensor.
void checkHolder(const SensorLink& link, std::stop_token stop) {
    std::optional<SensorHolder> kept;
    const auto lines = link.lines(SensorCommand::Holder{});
    try {
        while (const auto line = lines.receive(stop)) {
            if (!kept) {
                kept = SensorHolder::parse(*line);
            }
        }
    } catch (const SensorError& error) {
        if (!isCommandFailed(error)) {
            throw;
        }
        if (error.status() == heldElsewhere) {
            if (!kept) {
                kept = SensorHolder::fromOutput(error.output());
            }
            if (kept) {
                throw Failure::held(*kept);
            }
        }
        throw Failure::failed(Step::sending, error.output());
    }
    if (stop.stop_requested()) {
        throw CancellationError();
    }
}

// Runs `operation` on a thread of its own and waits for whichever comes first: its answer, the
// caller's stop (CancellationError) or `seconds` on `clock` (noAnswer for `step`; none: the status
// check). The loser is not waited for: its stop is requested, which ends its ssh, and its thread
// goes to the process's Reaper, so that the release follows at once: an ssh ended by the stop hands
// its run back only once the shared connection lets go of its outputs, seconds later when the
// remote command goes on.
std::string limited(std::optional<Step> step, double seconds, const MacClock& clock, std::stop_token stop,
                    std::function<std::string(std::stop_token)> operation, const char* what = nullptr) {
    struct Race {
        std::mutex mutex;
        std::condition_variable_any decided;
        bool done = false;
        bool answered = false;
        bool timedOut = false;
        std::string answer;
        std::exception_ptr failure;
    };
    auto race = std::make_shared<Race>();
    std::jthread task([race, operation = std::move(operation)](std::stop_token own) {
        std::string answer;
        std::exception_ptr failure;
        try {
            answer = operation(own);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(race->mutex);
            if (race->done) return;
            race->done = race->answered = true;
            race->answer = std::move(answer);
            race->failure = failure;
        }
        race->decided.notify_all();
    });
    std::jthread watch([race, &clock, seconds](std::stop_token watching) {
        try {
            clock.sleep(seconds, watching);
        } catch (const CancellationError&) {
            return;
        }
        {
            std::lock_guard lock(race->mutex);
            if (race->done) return;
            race->done = race->timedOut = true;
        }
        race->decided.notify_all();
    });
    {
        std::unique_lock lock(race->mutex);
        race->decided.wait(lock, stop, [&race] { return race->done; });
        race->done = true; // a stop decides too: later offers are dropped
    }
    watch.request_stop();
    watch.join();
    if (race->answered) {
        task.join();
        if (race->failure) std::rethrow_exception(race->failure);
        return std::move(race->answer);
    }
    Reaper::shared().adopt(std::move(task));
    if (race->timedOut) throw what ? Failure::noClaimAnswer(what, seconds) : Failure::noAnswer(step, seconds);
    throw CancellationError();
}

// Runs one step's command; a failed command becomes the step's failure.
std::string runStep(const SensorLink& link, Step step, const SensorCommand& command,
                    const std::optional<std::string>& input, std::stop_token stop) {
    try {
        return input ? link.run(command, *input, stop) : link.run(command, stop);
    } catch (const SensorError& error) {
        if (!isCommandFailed(error)) {
            throw;
        }
        if (step == Step::installing && error.status() == usageError) {
            throw Failure::noInstall();
        }
        if (error.status() == sshFailed) {
            throw Failure::lost(step);
        }
        throw Failure::failed(step, error.output());
    }
}

// The PID in the software line's "installer=" word: an install runs on the sensor.
std::optional<std::string_view> installer(std::string_view report) {
    for (const auto line : split(report, '\n')) {
        if (!line.starts_with("sensor ")) continue;
        for (const auto word : split(line, ' ')) {
            if (word.starts_with("installer=") && word.size() > 10) return word.substr(10);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// After a stop while the install was sent: the sensor's status says what the install, which goes
// on without the Mac, has done. Plain CancellationError when it changed nothing.
[[noreturn]] void afterStoppedInstall(const std::shared_ptr<const SensorLink>& link, const SensorSources& sources,
                                      const MacClock& clock) {
    using State = Failure::InstallAfterStop;
    std::string report;
    try {
        report = limited(std::nullopt, cancelCheckLimit, clock, {}, [link](std::stop_token own) {
            try {
                return link->run(SensorCommand::RadioStatus{}, own);
            } catch (const SensorError& error) {
                // A report whose checks fail ends with status 1 and is still the report.
                if (!isCommandFailed(error) || error.status() == sshFailed) throw;
                return error.output();
            }
        });
    } catch (...) {
        throw Failure::cancelledInstall(State::unknown);
    }
    const auto software = SensorStatus(report).software;
    if (!software) throw Failure::cancelledInstall(State::unknown);
    if (installer(report)) throw Failure::cancelledInstall(State::running);
    const SensorFit fit(software, sources);
    if (fit.verdict == SensorFit::Verdict::incomplete) throw Failure::cancelledInstall(State::cutOff);
    if (fit.verdict == SensorFit::Verdict::current) throw Failure::cancelledInstall(State::finished, fit.version);
    throw CancellationError();
}

Outcome update(const std::shared_ptr<const SensorLink>& link, const SensorSources& sources,
               const std::function<void(Step)>& progress, std::stop_token stop, const MacClock& clock,
               bool& installSent) {
    const std::string report = limited(std::nullopt, statusCheckLimit, clock, stop, [link](std::stop_token own) {
        try {
            return link->run(SensorCommand::RadioStatus{}, own);
        } catch (const SensorError& error) {
            if (!isCommandFailed(error)) {
                throw;
            }
            // One the stop cut short is no report.
            if (own.stop_requested()) {
                throw;
            }
            if (error.status() == sshFailed) {
                throw Failure::failed(Step::sending, error.output());
            }
            // A report whose checks fail ends with status 1 and is still the report.
            return error.output();
        }
    });
    const SensorFit fit(SensorStatus(report).software, sources);
    if (fit.verdict == SensorFit::Verdict::newer ||
        (fit.verdict == SensorFit::Verdict::incomplete && fit.own < fit.interface)) {
        throw Failure::newer(fit);
    }
    if (fit.verdict == SensorFit::Verdict::current) {
        return Outcome{fit.version, fit.interface, false, true};
    }
    if (!fit.updatable) {
        throw Failure::noInstall();
    }
    const auto limitedStep = [&](Step step, const SensorCommand& command, const std::optional<std::string>& input) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        if (progress) progress(step);
        if (step == Step::installing) installSent = true;
        return limited(step, stepLimit(step), clock, stop, [link, step, command, input](std::stop_token own) {
            return runStep(*link, step, command, input, own);
        });
    };
    limitedStep(Step::sending, SensorCommand::StageSources{}, sources.archive);
    limitedStep(Step::building, SensorCommand::BuildStaged{}, std::nullopt);
    const std::string output = limitedStep(Step::installing, SensorCommand::InstallStaged{}, std::nullopt);
    auto outcome = parseInstall(output);
    if (!outcome) {
        throw Failure::failed(Step::installing, output.empty() ? "no install line" : output);
    }
    return *outcome;
}

// Sends the release and waits for it at most releaseWait seconds on `clock`. A release that has
// not answered by then is stopped (its command ended by the link) and joined off this thread.
void release(const std::shared_ptr<const SensorLink>& link, const std::string& session, const MacClock& clock) {
    struct Race {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        void finish() {
            {
                std::lock_guard lock(mutex);
                finished = true;
            }
            done.notify_all();
        }
    };
    auto race = std::make_shared<Race>();
    std::jthread releasing([link, session, race](std::stop_token stop) {
        try {
            link->run(SensorCommand::Release{session}, stop);
        } catch (...) {
            // Its result does not matter: the claim ends anyway when its channel closes.
        }
        race->finish();
    });
    std::jthread waiting([&clock, race](std::stop_token stop) {
        try {
            clock.sleep(releaseWait, stop);
        } catch (const CancellationError&) {
            return;
        }
        race->finish();
    });
    {
        std::unique_lock lock(race->mutex);
        race->done.wait(lock, [&] { return race->finished; });
    }
    waiting.request_stop();
    waiting.join();
    Reaper::shared().adopt(std::move(releasing));
}

} // namespace

double stepLimit(Step step) {
    switch (step) {
    case Step::sending:
        return 600;
    case Step::building:
    case Step::installing:
        return 1200;
    }
    return 0;
}

std::string title(Step step) {
    switch (step) {
    case Step::sending:
        return "Sending the sources\u2026";
    case Step::building:
        return "Building veltrane-cap\u2026";
    case Step::installing:
        return "Installing\u2026";
    }
    return "";
}

Failure Failure::held(SensorHolder holder) {
    Failure failure(Kind::held,
                    "The sensor is in use by " + holder.description() + ". Update it once that session has ended");
    failure.holder_ = std::move(holder);
    return failure;
}

Failure Failure::newer(SensorFit fit) {
    Failure failure(Kind::newer, "The sensor runs software newer than this app (interface " +
                                     std::to_string(fit.interface) + ", this app " + std::to_string(fit.own) +
                                     "). Update the app instead");
    failure.fit_ = std::move(fit);
    return failure;
}

Failure Failure::failed(Step step, std::string message) {
    Failure failure(Kind::failed, std::string(phrase(step)) + ": " + lastLine(message));
    failure.step_ = step;
    failure.commandOutput_ = std::move(message);
    return failure;
}

Failure Failure::lost(Step step) {
    std::string text;
    switch (step) {
    case Step::sending:
        text = "Connection lost while sending the sources";
        break;
    case Step::building:
        text = "Connection lost while building veltrane-cap";
        break;
    case Step::installing:
        text = "Connection lost during the install";
        break;
    }
    Failure failure(Kind::lost, std::move(text));
    failure.step_ = step;
    return failure;
}

Failure Failure::noSources() {
    return {Kind::noSources, "This build of the app carries no sensor sources. It was built outside a git checkout"};
}

Failure Failure::noInstall() {
    // The plain apostrophe is this sentence's own; the others write U+2019.
    return {Kind::noInstall, "The sensor's veltrane-radio has no install. Install its sources once by hand "
                             "(Install Veltrane, in Build a sensor)"};
}

Failure Failure::noAnswer(std::optional<Step> step, double seconds) {
    std::string_view doing = "Checking the sensor";
    if (step) {
        switch (*step) {
        case Step::sending:
            doing = "Sending the sources";
            break;
        case Step::building:
            doing = "Building veltrane-cap";
            break;
        case Step::installing:
            doing = "The install";
            break;
        }
    }
    Failure failure(Kind::noAnswer, std::string(doing) + " gave no answer within " +
                                        std::to_string(static_cast<long long>(seconds)) + " s");
    failure.step_ = step;
    return failure;
}

Failure Failure::noClaimAnswer(std::string_view what, double seconds) {
    return {Kind::noAnswer, std::string(what) + " gave no answer within " +
                                std::to_string(static_cast<long long>(seconds)) + " s"};
}

Failure Failure::cancelledInstall(InstallAfterStop state, const std::optional<std::string>& version) {
    std::string text;
    switch (state) {
    case InstallAfterStop::running:
        text = "The update was cancelled, but the sensor goes on with the install: it takes no session until the "
               "install has ended";
        break;
    case InstallAfterStop::finished:
        text = "The install had ended when the update was cancelled: the sensor runs " + version.value_or("no version");
        break;
    case InstallAfterStop::cutOff:
        text = "The update was cancelled during the install, which ended part-way. Update Sensor installs this "
               "app\u2019s sources again";
        break;
    case InstallAfterStop::unknown:
        text = "The update was cancelled during the install, which the sensor may still finish: it takes no session "
               "until the install has ended";
        break;
    }
    Failure failure(Kind::cancelledInstall, std::move(text));
    failure.step_ = Step::installing;
    failure.afterStop_ = state;
    if (state == InstallAfterStop::finished) failure.version_ = version;
    return failure;
}

std::optional<std::string> Failure::output() const {
    if (kind_ != Kind::failed || commandOutput_.find('\n') == std::string::npos) {
        return std::nullopt;
    }
    return shown(commandOutput_, true);
}

std::optional<Outcome> parseInstall(std::string_view output) {
    const auto lines = split(output, '\n');
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->starts_with("install ")) {
            continue;
        }
        std::optional<std::string_view> version;
        std::optional<std::string_view> interface;
        std::optional<std::string_view> reboot;
        const auto words = split(*line, ' ');
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto equals = words[i].find('=');
            if (equals == std::string_view::npos) {
                continue;
            }
            const auto key = words[i].substr(0, equals);
            const auto value = words[i].substr(equals + 1);
            if (key == "version") {
                version = value;
            } else if (key == "interface") {
                interface = value;
            } else if (key == "reboot") {
                reboot = value;
            }
        }
        // The version is shown to the user: a line whose version the sensor could not have made
        // (control bytes, an escape sequence) is not the sensor's install line.
        if (version && !isSensorWord(*version)) {
            continue;
        }
        Outcome outcome;
        if (version && *version != "none") {
            outcome.version = std::string(*version);
        }
        if (interface && !interface->empty()) {
            int number = 0;
            const auto* end = interface->data() + interface->size();
            if (const auto [at, error] = std::from_chars(interface->data(), end, number);
                error == std::errc() && at == end) {
                outcome.interface = number;
            }
        }
        outcome.rebootNeeded = reboot == "yes";
        return outcome;
    }
    return std::nullopt;
}

Outcome run(const std::shared_ptr<const SensorLink>& link, const SensorSources& sources, const SensorClaim& claim,
            const std::function<void(Step)>& progress, std::stop_token stop, const MacClock& clock) {
    if (!sources.archive) {
        throw Failure::noSources();
    }
    std::jthread holding;
    auto claimStream = link->claim(claim);
    std::exception_ptr failure;
    Outcome outcome;
    bool installSent = false;
    try {
        // Neither waits for good: a sensor that never answers ends the update, named.
        if (claimStream) {
            limited(
                std::nullopt, claimAnswerLimit, clock, stop,
                [stream = *claimStream, claim](std::stop_token own) {
                    takeClaim(stream, claim, own);
                    return std::string();
                },
                "The sensor\u2019s claim");
            holding = holdClaim(*claimStream);
        } else {
            limited(
                std::nullopt, claimAnswerLimit, clock, stop,
                [link](std::stop_token own) {
                    checkHolder(*link, own);
                    return std::string();
                },
                "The sensor\u2019s holder check");
        }
        outcome = update(link->forSession(claim.session), sources, progress, stop, clock, installSent);
    } catch (...) {
        // Whatever a command the stop ended looked like, it was no answer of the sensor's.
        failure = stop.stop_requested() ? std::make_exception_ptr(CancellationError()) : std::current_exception();
    }
    if (claimStream) {
        release(link, claim.session, clock);
        if (holding.joinable()) {
            holding.request_stop();
            holding.join();
        } else {
            claimStream->cancel();
        }
    }
    if (failure && installSent && stop.stop_requested()) {
        afterStoppedInstall(link, sources, clock);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return outcome;
}

} // namespace veltrane::SensorUpdate
