#pragma once

// Everything the application asks of the sensor, and the one shell line each becomes. The line is
// also the name of a command in errors and logs (built without a session there). Every text that
// reaches the shell is quoted as one word; numbers and radio names are written bare.

#include "decode/base/BaseValues.hpp"
#include "sensor/SensorClaim.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

struct SensorCommand {
    struct RadioUp {
        std::optional<Radio> radio; ///< none: both radios
        friend bool operator==(const RadioUp&, const RadioUp&) = default;
    };
    struct Tune {
        Radio radio = Radio::capA;
        int primaryMHz = 0;
        int widthMHz = 0;
        std::optional<int> center1MHz; ///< centre of the first segment
        friend bool operator==(const Tune&, const Tune&) = default;
    };
    struct RadioStatus {
        std::optional<Radio> radio; ///< none: the whole report
        friend bool operator==(const RadioStatus&, const RadioStatus&) = default;
    };
    struct Sweep {
        Radio radio = Radio::capA;
        int dwellMilliseconds = 0;
        std::vector<SweepChannel> channels;
        std::optional<int> rounds; ///< none: until stopped
        friend bool operator==(const Sweep&, const Sweep&) = default;
    };
    struct Survey {
        std::vector<int> frequencies; ///< primary frequencies in MHz
        std::optional<int> rounds;
        friend bool operator==(const Survey&, const Survey&) = default;
    };
    struct Channels {
        std::string band; ///< "2.4", "5", "6" or "6-psc"
        friend bool operator==(const Channels&, const Channels&) = default;
    };
    struct Claim {
        SensorClaim claim;
        friend bool operator==(const Claim&, const Claim&) = default;
    };
    struct Release {
        std::string session;
        friend bool operator==(const Release&, const Release&) = default;
    };
    /// The longest filter the sensor's recorder takes (record start and record arm), in bytes.
    static constexpr std::size_t recordFilterLimit = 4000;
    struct RecordStart {
        std::string session;
        std::map<Radio, std::string> filters; ///< libpcap filter text per radio
        friend bool operator==(const RecordStart&, const RecordStart&) = default;
    };
    struct RecordArm {
        std::string session;
        std::map<Radio, std::string> filters; ///< possibly empty
        friend bool operator==(const RecordArm&, const RecordArm&) = default;
    };
    struct RecordStop {
        std::string session;
        friend bool operator==(const RecordStop&, const RecordStop&) = default;
    };
    struct RecordList {
        std::string session;
        friend bool operator==(const RecordList&, const RecordList&) = default;
    };
    struct RecordFetch {
        std::string session;
        std::string fileName;
        friend bool operator==(const RecordFetch&, const RecordFetch&) = default;
    };
    struct RecordRemove {
        std::string session;
        std::vector<std::string> fileNames; ///< empty: the whole recording
        friend bool operator==(const RecordRemove&, const RecordRemove&) = default;
    };
    // The commands without arguments.
    struct UsbReset {
        friend bool operator==(const UsbReset&, const UsbReset&) = default;
    };
    struct PowerOff {
        friend bool operator==(const PowerOff&, const PowerOff&) = default;
    };
    struct Reboot {
        friend bool operator==(const Reboot&, const Reboot&) = default;
    };
    struct Clock {
        friend bool operator==(const Clock&, const Clock&) = default;
    };
    struct Holder {
        friend bool operator==(const Holder&, const Holder&) = default;
    };
    struct StageSources {
        friend bool operator==(const StageSources&, const StageSources&) = default;
    };
    struct BuildStaged {
        friend bool operator==(const BuildStaged&, const BuildStaged&) = default;
    };
    struct InstallStaged {
        friend bool operator==(const InstallStaged&, const InstallStaged&) = default;
    };
    struct RecordSessions {
        friend bool operator==(const RecordSessions&, const RecordSessions&) = default;
    };

    using Value = std::variant<RadioUp, Tune, RadioStatus, Sweep, Survey, Channels, Claim, Release, RecordStart,
                               RecordArm, RecordStop, RecordList, RecordFetch, RecordRemove, UsbReset, PowerOff,
                               Reboot, Clock, Holder, StageSources, BuildStaged, InstallStaged, RecordSessions>;
    Value value;

    template <class Case>
        requires std::is_constructible_v<Value, Case>
    SensorCommand(Case command) : value(std::move(command)) {}

    friend bool operator==(const SensorCommand&, const SensorCommand&) = default;
};

// The text as one single-quoted shell word: every "'" becomes "'\''".
std::string quoted(std::string_view text);

// The shell line of `command`. With a session, the commands that change the radios or the system
// carry it as " -s <session>" after "sudo veltrane-radio"; the claim and record commands name their
// session as an argument instead, and the rest carry none.
std::string shellLine(const SensorCommand& command, const std::optional<std::string>& session = std::nullopt);

// The line that starts a capture of `radio` with `filter`: the holder check (exit status 3 while
// another session holds the sensor), then exec of the capture program.
std::string captureLine(Radio radio, std::string_view filter, const std::optional<std::string>& session = std::nullopt);

// One hop of a running sweep, from its "hop role=... freq=... ok=..." line.
struct SweepHop {
    std::optional<Radio> radio;
    int frequency = 0; ///< MHz
    std::optional<int> width;
    std::optional<int> center1;
    bool ok = true;
    std::optional<std::string> error;
    std::optional<double> time; ///< the sensor's clock

    // None for a line that is no hop line or has no usable frequency.
    static std::optional<SweepHop> parse(std::string_view line);

    friend bool operator==(const SweepHop&, const SweepHop&) = default;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::SensorCommand> {
    std::size_t operator()(const veltrane::SensorCommand& command) const noexcept;
};
