#pragma once

// Something an access point did that the Mist cloud logged (a restart, losing the cloud, a channel,
// width or power change by RRM or radar, a port going down), read from one element of the site's
// device-event search; with its stored form, the texts it is shown under and the list worth showing.

#include "decode/base/MACAddress.hpp"
#include "mist/MistJSON.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

struct MistAPEvent {
    enum class Kind {
        restarted,
        restartedByUser,
        cloudLost,
        cloudBack,
        rrm,
        radar,
        configuredByUser,
        configFailed,
        upgradeStarted,
        upgraded,
        upgradeFailed,
        beaconStuck,
        portDown,
        portUp,
    };
    static const std::array<Kind, 14> allKinds;
    // The case name.
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view text);

    // The API's "type" texts of the events this system knows; exact matching.
    static const std::map<std::string, Kind, std::less<>>& kindsByType();
    // 1 to 40 characters, each an ASCII letter, digit, "-" or "_".
    static bool plainToken(std::string_view text);

    // Pacing of the live run's fetches, seconds.
    static constexpr double refetchInterval = 120;
    static constexpr double lookBack = 3600;
    static constexpr double overlap = 900;

    double seen = 0; // when the fetch that carried it began
    double time = 0; // "timestamp"
    MACAddress ap;
    Kind kind = Kind::restarted;
    std::optional<std::string> band;        // "24", "5", "6"
    std::optional<std::int64_t> preChannel;
    std::optional<std::int64_t> channel;
    std::optional<std::int64_t> preWidth;   // MHz; 0: the radio was off
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> prePower;   // dBm; 0: the radio was off
    std::optional<std::int64_t> power;
    std::optional<std::string> reason;      // a plain token
    std::optional<std::string> port;

    // One element of the device-event answer; none unless it is an object with a known "type", a
    // readable "timestamp" and an AP address in "ap" or "mac".
    static std::optional<MistAPEvent> read(const MistJSON& json, double seen);

    std::string text() const;
    std::string title() const;
    std::optional<std::string> detail() const;
    // title (or text) and the detail joined by ", ".
    std::string titleLine() const;
    std::string textLine() const;

    bool radioOn() const;
    bool channelChanged() const;
    bool widthChanged() const;
    bool isRadar() const;

    // The event's identity, for dropping the same event fetched twice; never stored.
    std::string key() const;

    // The events in their order, less the port events within 60 s after a restart of their AP.
    static std::vector<MistAPEvent> shown(const std::vector<MistAPEvent>& events);

    friend bool operator==(const MistAPEvent&, const MistAPEvent&) = default;
};

// The kinds with their raw values, in declaration order.
std::span<const std::pair<MistAPEvent::Kind, std::string_view>> enumTexts(MistAPEvent::Kind);

void to_json(nlohmann::json& j, const MistAPEvent& event);
void from_json(const nlohmann::json& j, MistAPEvent& event);

} // namespace veltrane

template <>
struct std::hash<veltrane::MistAPEvent> {
    std::size_t operator()(const veltrane::MistAPEvent& event) const noexcept;
};
