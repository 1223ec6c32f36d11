/*
 * Runs the sensor's status command against a timer and turns what came back into the result that
 * the settings window shows. probe() yields either the command's output or an error. Test::make()
 * parses a report out of either one, judges it, and then lets describeReport() add the software
 * fit, the holder, notes and details. An error without a report ends early as "Not reachable". The
 * verdict is built in steps on one Test, and later steps read the `ok` that earlier ones set, so
 * their order matters.
 */
#include "SettingsSensor.hpp"

#include "AppSettings.hpp"

#include "host/Error.hpp"
#include "live/runner/FirstOf.hpp"
#include "sensor/SensorFailure.hpp"
#include "sensor/SensorStatus.hpp"

#include "probes/LocalNetwork.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>

namespace veltrane::SettingsSensor {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    // The separator goes in only once there is text before it, so an empty list gives an empty
    // string and one part stands alone.
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::vector<std::string> radioNames(const std::vector<Radio>& radios) {
    std::vector<std::string> names;
    for (const Radio radio : radios) names.emplace_back(rawValue(radio));
    return names;
}

// The failed command of a status command that ran: its report has at least one radio line.
const SensorError* ranButFailed(const std::exception_ptr& error, std::optional<SensorStatus>& report) {
    // An exception_ptr is read by rethrowing it. `report` is filled on the one path that returns a
    // pointer, so the caller may use it only after a non-null answer.
    try {
        std::rethrow_exception(error);
    } catch (const SensorError& failed) {
        if (failed.kind() != SensorError::Kind::commandFailed) return nullptr;
        SensorStatus parsed(failed.output());
        // Without a radio line the output is no status report, for instance just ssh's own
        // message, and the error counts as unreachable.
        if (parsed.radios.empty()) return nullptr;
        report = std::move(parsed);
        // The exception object lives as long as `error` does.
        return &failed;
    } catch (...) {
        return nullptr;
    }
}

// "Not reachable: " and why.
Test unreachable(const std::exception_ptr& error, std::optional<bool> localNetworkDenied) {
    std::string reason;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // A connection failure gets SensorFailure's wording; other errors keep their own text.
        const SensorFailure failure(e);
        reason = failure.kind() == SensorFailure::Kind::connection ? failure.text() : std::string(e.what());
    } catch (...) {
        reason = "unknown error";
    }
    // A denied Local Network permission replaces whatever reason was found, because it explains
    // the failure better. No answer counts as not denied.
    if (localNetworkDenied.value_or(false)) reason = std::string(LocalNetwork::deniedMessage);
    // `ok` stays false, and the output, software line and fit stay empty, since there is no report
    // to take them from.
    Test test;
    test.status = "Not reachable: " + reason;
    return test;
}

// The verdict of a status command that exited with a failure but printed its report.
void judgeFailedReport(const SensorStatus& report, Test& test) {
    // Asked first: a radio that is not plugged in decides the verdict, whatever the other checks
    // say.
    if (const auto missing = report.missingRadios(); !missing.empty()) {
        test.status = "Not ready: " + joined(radioNames(missing), ", ") + " not plugged in";
        test.ok = false;
        return;
    }
    // Counts as ready although the command failed, because bringing the radios up is part of
    // starting a session.
    if (report.onlyNeedsUp()) {
        test.status = "Ready: the radios are not up yet, New Session sets them up";
        test.ok = true;
        return;
    }
    std::vector<std::string> failed;
    for (const auto& check : report.checks)
        if (!check.ok) failed.push_back(check.name);
    test.ok = false;
    // The command can fail with no check marked as failed; the user is then sent to the raw
    // output.
    test.status = failed.empty() ? std::string("Not ready: see the output of veltrane-radio status")
                                 : "Not ready, checks failed: " + joined(failed, ", ");
}

// What every report adds: the fit, the holder, the notes, the software line and the details.
void describeReport(const SensorStatus& report, const AppBuild& app, const SensorSources& sources, Test& test) {
    const SensorFit fit(report.software, sources);
    test.fit = fit;
    if (fit.verdict == SensorFit::Verdict::tooOld || fit.verdict == SensorFit::Verdict::incomplete) {
        // Only a result that was ready gets the new wording. One that had already failed keeps its
        // more concrete reason.
        if (test.ok) {
            test.status = fit.verdict == SensorFit::Verdict::incomplete
                              ? "Not ready: the sensor\u2019s last install was cut off"
                              : "Not ready: the sensor\u2019s software is too old for this app";
        }
        test.ok = false;
    }

    // Must follow the fit step, which may have cleared `ok`: a sensor that is not ready gets the
    // holder as a note and is never marked as held.
    if (report.holder) {
        const std::string holder = report.holder->description();
        if (test.ok) {
            test.status = "Ready, in use by " + holder + ". Start offers to take it over.";
            test.held = true;
        } else {
            test.notes.push_back("In use by " + holder + ".");
        }
    }
    // A link at 100 is below 1000 and gets the note; an unknown speed gets none.
    if (report.linkSpeed && *report.linkSpeed < fullEthernet)
        test.notes.push_back(fmt::format("Ethernet at {} Mbit/s. Check the cable.", *report.linkSpeed));
    if (report.power) {
        // A battery warning takes the place of the supply summary, so at most one power note
        // appears.
        if (const auto warning = report.power->batteryWarning())
            test.notes.push_back(*warning + ".");
        else if (const auto summary = report.power->summary())
            test.notes.push_back("Supply: " + *summary + ".");
    }

    const std::optional<std::string> version = report.software ? report.software->version : std::nullopt;
    if (fit.verdict == SensorFit::Verdict::current) {
        // The interface number stands in when the report names no version.
        test.software = "Software: up to date (" + version.value_or(fmt::format("interface {}", fit.interface)) + ")";
    } else {
        test.software = "Software: sensor " + (version ? versionText(version, fit.interface) : std::string("without a version")) +
                        ", this app " + versionText(sources.version, sources.interface);
    }

    if (!report.software) {
        test.details.emplace_back("Sensor", "no version, installed before 2026-10-24");
    } else {
        const auto& software = *report.software;
        if (software.kernel) test.details.emplace_back("Kernel", *software.kernel);
        if (software.firmware) test.details.emplace_back("Firmware", "firmware-mediatek " + *software.firmware);
        std::string sensor = software.version ? "version " + *software.version : std::string("no version");
        // The interface comes from the fit and not from the report, so it agrees with the software
        // line above.
        sensor += fmt::format(", interface {}", fit.interface);
        if (software.incompleteInstall.value_or(false)) sensor += ", install cut off";
        test.details.emplace_back("Sensor", sensor);
    }
    test.details.emplace_back("This app", app.description());
    test.details.emplace_back("Sensor sources", "this app carries " + versionText(sources.version, sources.interface));
}

} // namespace

std::string destination(std::string_view host) {
    return AppSettings::sensorDestination(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())))
        .toStdString();
}

Outcome probe(std::shared_ptr<const SensorLink> link, double timeout, std::shared_ptr<const MacClock> clock,
              std::stop_token stop) {
    using Competitor = std::function<std::optional<Outcome>(std::stop_token)>;
    std::vector<Competitor> competitors;
    // The command's side of the race. It turns a failure into an outcome of its own, since a
    // failed command is an answer too.
    competitors.emplace_back([link = std::move(link)](std::stop_token own) -> std::optional<Outcome> {
        try {
            return Outcome(link->run(SensorCommand{SensorCommand::RadioStatus{}}, own));
        } catch (...) {
            // A command stopped because the timer won offers nothing: the timer's answer stands.
            if (own.stop_requested()) return std::nullopt;
            return Outcome(std::current_exception());
        }
    });
    competitors.emplace_back([clock = std::move(clock), timeout](std::stop_token own) -> std::optional<Outcome> {
        try {
            // Sleeps under its own token. Being cancelled means that the command answered first or
            // the caller gave up, and then the timer offers nothing.
            clock->sleep(timeout, own);
        } catch (const CancellationError&) {
            return std::nullopt;
        }
        // Rounded down to whole seconds: 10 gives "10 s", and 2.5 gives "2 s".
        const auto seconds = static_cast<long long>(std::floor(timeout));
        // Shaped as an ssh failure, with the exit code 255 that ssh uses for its own errors, so a
        // time-out is read along the same path as a real one.
        return Outcome(std::make_exception_ptr(
            SensorError::commandFailed("ssh", 255, fmt::format("no answer in {} s", seconds))));
    });
    auto first = firstOf(std::move(competitors), stop);
    // Both sides stay silent only when they were told to stop, so no answer means that `stop` was
    // requested.
    if (!first) throw CancellationError();
    return std::move(*first);
}

bool connectionFailed(const Outcome& outcome) {
    const auto* error = std::get_if<std::exception_ptr>(&outcome);
    // An output, or an error pointer that is null, is no connection failure.
    if (!error || !*error) return false;
    try {
        std::rethrow_exception(*error);
    } catch (const std::exception& e) {
        return SensorFailure(e).kind() == SensorFailure::Kind::connection;
    } catch (...) {
        // An exception of unknown type cannot be classified; it counts as a connection failure, so
        // the Local Network question is still asked.
        return true;
    }
}

std::string versionText(const std::optional<std::string>& version, int interface) {
    if (version) return fmt::format("{} (interface {})", *version, interface);
    return fmt::format("interface {}", interface);
}

Test Test::make(const Outcome& outcome, const AppBuild& app, const SensorSources& sources,
                std::optional<bool> localNetworkDenied) {
    Test test;
    std::optional<SensorStatus> report;
    if (const auto* output = std::get_if<std::string>(&outcome)) {
        report = SensorStatus(*output);
        // Provisional: describeReport() takes it back when the sensor's software does not fit this
        // app.
        test.ok = true;
        test.status = report->capAOnly() ? "Ready: capA only, all checks passed" : "Ready: both radios, all checks passed";
        test.output = *output;
    } else {
        const auto& error = std::get<std::exception_ptr>(outcome);
        const SensorError* failed = ranButFailed(error, report);
        // Leaves before describeReport(), which needs a report. Past this point `report` is set on
        // both branches.
        if (!failed) return unreachable(error, localNetworkDenied);
        judgeFailedReport(*report, test);
        test.output = failed->output();
    }
    describeReport(*report, app, sources, test);
    return test;
}

} // namespace veltrane::SettingsSensor
