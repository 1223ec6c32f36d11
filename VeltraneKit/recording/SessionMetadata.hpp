#pragma once

// What a recording knows of its session apart from the frames, as stored in its session.json.
// Only the fields that the replay reads are held here so far; decoding follows the file's rules
// for each of them (required, strict, or lenient lists whose bad elements drop out), and keys this
// record does not know are ignored.

#include "capturefiles/CaptureSource.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "sensor/ClockModel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct SessionMetadata {
    enum class Role { client, reference };

    struct Client {
        struct Address {
            MACAddress address;
            double time = 0;           ///< when the session took the address up
            std::optional<double> pi;  ///< the same moment on the sensor clock
            friend bool operator==(const Address&, const Address&) = default;
        };
        Role role = Role::client;
        MACAddress address;                    ///< at the start of the session
        std::vector<MACAddress> linkAddresses; ///< a multi-link device's links; may be empty
        std::optional<MACAddress> mld;
        std::optional<bool> sessionMac;
        std::optional<std::vector<Address>> addresses; ///< taken up later, in the order found
        friend bool operator==(const Client&, const Client&) = default;
    };

    struct Tune {
        struct Reason {
            std::string text;
            friend bool operator==(const Reason&, const Reason&) = default;
        };
        double time = 0;
        Radio radio = Radio::capA;
        std::int64_t primaryMHz = 0;
        std::int64_t widthMHz = 0;
        std::optional<std::int64_t> center1MHz;
        std::optional<Reason> reason; ///< stored as its text alone
        friend bool operator==(const Tune&, const Tune&) = default;
    };

    struct Capture {
        enum class Kind { discovery, focus, reconnect, context, imported };
        Radio radio = Radio::capA;
        Kind kind = Kind::discovery;
        std::string filter; ///< the capture filter the sensor ran
        double started = 0;
        std::optional<double> ended;
        std::optional<MACAddress> target;
        friend bool operator==(const Capture&, const Capture&) = default;
    };

    struct Search {
        struct PiTimes {
            double lost = 0;
            double started = 0;
            std::optional<double> found;
            friend bool operator==(const PiTimes&, const PiTimes&) = default;
        };
        double lost = 0;
        double started = 0;
        std::optional<double> found;
        std::optional<MACAddress> bssid;
        std::optional<double> ended;
        std::optional<bool> followed;
        std::optional<PiTimes> pi;
        friend bool operator==(const Search&, const Search&) = default;
    };

    struct Sleep {
        double start = 0;
        double end = 0;
        friend bool operator==(const Sleep&, const Sleep&) = default;
    };

    struct DeafRadio {
        Radio radio = Radio::capA;
        double start = 0;
        double end = 0;
        bool serving = false;
        std::optional<TimeWindow> pi;
        friend bool operator==(const DeafRadio&, const DeafRadio&) = default;
    };

    struct Detachment {
        double start = 0;
        std::optional<double> end;
        double piStart = 0;
        std::optional<double> piEnd;
        friend bool operator==(const Detachment&, const Detachment&) = default;
    };

    std::optional<double> ended; ///< Mac clock
    std::vector<Client> clients;
    ClockModel clock;
    std::vector<Tune> tunes; ///< in the order the radios were tuned
    std::vector<Capture> captures;
    std::optional<std::vector<Search>> searches;
    std::optional<std::vector<Sleep>> sleeps;
    std::optional<std::vector<DeafRadio>> deafRadios;
    std::optional<std::vector<Detachment>> detachments;
    std::optional<CaptureSource> source;
    std::optional<CapturePlace> place;

    // The first watched device whose role is the reference; none without one.
    std::optional<Client> reference() const;

    friend bool operator==(const SessionMetadata&, const SessionMetadata&) = default;
};

std::string_view rawValue(SessionMetadata::Role role);
std::string_view rawValue(SessionMetadata::Capture::Kind kind);

// Throws JSONDecodingError naming the path of the first value that rejects the record.
void from_json(const nlohmann::json& j, SessionMetadata& metadata);

} // namespace veltrane
