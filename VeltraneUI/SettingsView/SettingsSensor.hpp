#pragma once

// The settings window's sensor test: the status command over the sensor link within a time-out,
// and the result the window shows of it (a verdict, notes, the software line, detail rows and the
// raw output), with the fit of the sensor's software that the Update button reads.
//
// Threads: probe blocks its caller (run it on a worker); the rest are pure and run anywhere.

#include "host/AppBuild.hpp"
#include "host/Clock.hpp"
#include "sensor/SensorLink.hpp"
#include "sensorpackage/SensorFit.hpp"
#include "sensorpackage/SensorSources.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane::SettingsSensor {

// How long the window waits for the status command, and then for the Local Network check.
inline constexpr double probeTimeout = 10;
inline constexpr double localNetworkTimeout = 2;
// Below this Ethernet speed (Mbit/s) the sensor's cable is worth a look.
inline constexpr int fullEthernet = 1000;

// What the status command gave: its output, or the error it ended with.
using Outcome = std::variant<std::string, std::exception_ptr>;

// The ssh destination for the host setting: AppSettings::sensorDestination, the one trimming that
// sessions take too. White space inside stays, for the host check to refuse.
std::string destination(std::string_view host);

// "veltrane-radio status" over `link`, raced against `timeout` seconds on `clock`. When the time
// passes first the command is stopped (its ssh child ends with it) and the outcome is
// commandFailed("ssh", 255, "no answer in <whole seconds> s"). Throws CancellationError when `stop`
// is requested first.
Outcome probe(std::shared_ptr<const SensorLink> link, double timeout, std::shared_ptr<const MacClock> clock,
              std::stop_token stop = {});

// Whether a failed outcome is one the sensor link calls a connection failure, after which the
// Local Network check is worth asking.
bool connectionFailed(const Outcome& outcome);

// "<version> (interface <n>)", or "interface <n>" without a version.
std::string versionText(const std::optional<std::string>& version, int interface);

// The result of one test.
struct Test {
    std::string status;
    bool ok = false;
    bool held = false; ///< ready, but another session holds the sensor's claim
    std::vector<std::string> notes;
    std::optional<std::string> software;
    std::vector<std::pair<std::string, std::string>> details;
    std::optional<std::string> output;
    std::optional<SensorFit> fit;

    // `localNetworkDenied` is the Local Network check's answer, none when it was not asked or did
    // not tell.
    static Test make(const Outcome& outcome, const AppBuild& app, const SensorSources& sources,
                     std::optional<bool> localNetworkDenied);

    friend bool operator==(const Test&, const Test&) = default;
};

} // namespace veltrane::SettingsSensor
