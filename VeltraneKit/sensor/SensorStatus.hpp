#pragma once

// The sensor's status report ("veltrane-radio status [<role>]"), read into values: the software,
// who holds the sensor, each capture radio, the Ethernet link, the power supply and the named
// checks; and the radio check every session start runs over any link.
//
// Reading never fails: a line of another kind, a radio of another role, a check without a name, a
// word without "=" and a number that does not read are left out.

#include "decode/base/BaseValues.hpp"
#include "sensor/SensorClaim.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SensorLink;

// What software the sensor runs, from its "sensor" line. Stored with the session under
// "sensorSoftware": keys "version", "interface", "incompleteInstall", "kernel", "firmware", each
// written only when present and each optional on reading.
struct SensorSoftware {
    std::optional<std::string> version;
    std::optional<int> interface;          ///< the command interface the sensor offers
    std::optional<bool> incompleteInstall; ///< true while an install is cut off; never false from a report
    std::optional<std::string> kernel;
    std::optional<std::string> firmware;   ///< the MT7925 firmware package's version

    // "version 2.3.1, interface 7, install cut off, kernel 6.6.51, firmware-mediatek 20230210",
    // the pieces that apply; "version unknown" without a version.
    std::string description() const;

    friend bool operator==(const SensorSoftware&, const SensorSoftware&) = default;
};
void to_json(nlohmann::json& j, const SensorSoftware& software);
// Throws JSONDecodingError for a value of the wrong type.
void from_json(const nlohmann::json& j, SensorSoftware& software);

// The power supply, from a "power" line (the status report's, or one the claim command sends).
struct SensorPower {
    struct Battery {
        std::optional<double> cell; ///< the cells' voltage
        std::optional<int> charge;  ///< percent
        std::optional<bool> mains;  ///< mains feeds the supply; none when the level cannot be read

        // "3.61 V (80 %)", or without the charge; none without a cell voltage.
        std::optional<std::string> reading() const;

        friend bool operator==(const Battery&, const Battery&) = default;
    };

    // Below this the sensor counts as low on battery (its recorder stops there too).
    static constexpr double lowCellVolts = 3.4;

    std::optional<bool> undervoltage; ///< the firmware's alarm now
    std::optional<std::int64_t> throttled; ///< the firmware's throttle flags since boot
    std::optional<double> input;      ///< the 5 V input in volts
    std::optional<Battery> battery;   ///< present with a fuel gauge

    // None unless the line's first word is "power".
    static std::optional<SensorPower> parse(std::string_view line);

    bool onBattery() const;
    bool batteryLow() const;
    // "Sensor battery low (3.35 V). Plug in its supply", exactly when batteryLow().
    std::optional<std::string> batteryWarning() const;
    // The battery and mains in a few words; none without a battery.
    std::optional<std::string> summary() const;

    friend bool operator==(const SensorPower&, const SensorPower&) = default;
};

struct SensorStatus {
    struct RadioLine {
        Radio radio = Radio::capA;
        bool present = false;
        std::optional<std::string> type; ///< "monitor", "managed" or what the line says
        std::optional<int> frequency;    ///< MHz
        std::optional<int> width;        ///< MHz
        std::optional<int> usbSpeed;     ///< Mb/s

        friend bool operator==(const RadioLine&, const RadioLine&) = default;
    };
    struct Check {
        std::string name;
        bool ok = false;
        std::optional<std::string> detail; ///< the detail words joined by single spaces

        // Bringing the radios up mends it: "only-monitor", and "rfkill" when every block is soft.
        bool fixedByUp() const;

        friend bool operator==(const Check&, const Check&) = default;
    };

    std::vector<RadioLine> radios; ///< in report order
    std::vector<Check> checks;     ///< in report order
    std::optional<int> linkSpeed;  ///< Ethernet, Mb/s
    std::optional<SensorSoftware> software;
    std::optional<SensorHolder> holder;
    std::optional<SensorPower> power;

    SensorStatus() = default;
    // The report in the whole standard output of a status command.
    explicit SensorStatus(std::string_view output);

    // Lists of radios in report order, repeats kept.
    std::vector<Radio> missingRadios() const;   ///< present=0
    std::vector<Radio> radiosNotUp() const;     ///< present, but not a monitor interface
    std::vector<Radio> radiosNotReady() const;  ///< missing or not a monitor interface
    bool capAOnly() const;                      ///< the radio lines name exactly capA, once
    bool onlyNeedsUp() const;                   ///< some radio is not up, and up mends every failed check
    bool ready() const;                         ///< every radio ready and every check ok
    std::optional<int> slowLinkSpeed() const;   ///< linkSpeed below 1000
    std::map<Radio, int> usbSpeeds() const;     ///< from each radio's first line that has one

    friend bool operator==(const SensorStatus&, const SensorStatus&) = default;
};

// The radios a session can use, and the status output that says so.
struct RadioCheck {
    std::string status;        ///< the output of the last status command
    std::vector<Radio> radios; ///< capA and capB, or capA alone

    friend bool operator==(const RadioCheck&, const RadioCheck&) = default;
};

// Reads the status of both radios; brings up, once, the radios that are present but not in monitor
// mode and reads again; with only capB missing, settles for capA alone. Throws the link's errors:
// the last status failure when the sensor still is not usable.
RadioCheck checkRadios(const SensorLink& link, std::stop_token stop = {});

} // namespace veltrane
