#pragma once

// Holding the sensor for one session: what a claim asks for, and who the sensor says holds it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct SensorClaim {
    std::string session; ///< the session identifier, as newSessionID makes it
    std::string host;    ///< this computer, as other computers are shown it
    bool takeOver = false; ///< end another session's claim at once instead of being refused

    // "yyyyMMdd-HHmmss-xxxx": the date in this computer's time zone and a random 16-bit number in
    // lower-case hexadecimal. Only letters, digits and "-", which the sensor accepts in a session.
    static std::string newSessionID(double date);

    // The computer's name for claims: gethostname(), made safe as hostName(name) does.
    static std::string hostName();
    // Every character outside letters, digits and "._:-" becomes "-"; at most 64 characters; "mac"
    // when nothing is left.
    static std::string hostName(std::string_view computerName);

    friend bool operator==(const SensorClaim&, const SensorClaim&) = default;
};

// Who holds the sensor, from a "claim held=1 ..." line.
struct SensorHolder {
    std::string session;
    std::string host = "unknown"; ///< "unknown" when the line names none
    std::optional<double> since;  ///< when the claim began, on the sensor's clock
    bool recorder = false;        ///< the sensor's own recorder holds the claim for that session

    // A holder, or none for a line that names none ("claim held=0", "held ...", "release ...").
    static std::optional<SensorHolder> parse(std::string_view line);
    // The holder of the first line of `output` that names one.
    static std::optional<SensorHolder> fromOutput(std::string_view output);

    // "session <session> from <host>", then " since HH:mm" in this computer's time zone when known.
    std::string description() const;

    friend bool operator==(const SensorHolder&, const SensorHolder&) = default;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::SensorClaim> {
    std::size_t operator()(const veltrane::SensorClaim& claim) const noexcept {
        std::size_t seed = std::hash<std::string>{}(claim.session);
        seed ^= std::hash<std::string>{}(claim.host) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= std::hash<bool>{}(claim.takeOver) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
