#pragma once

// Where an imported capture came from and what it can and cannot show: stored as `source` in the
// recording's session.json, carried by a replay into its analysis as the limits of its source.

#include "capturefiles/CaptureFile.hpp"
#include "decode/base/BaseValues.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// Where the capture sat relative to the client; "client" or "unknown" (every import).
enum class CapturePlace { client, unknown };
std::string_view rawValue(CapturePlace place);
std::optional<CapturePlace> capturePlaceFromRaw(std::string_view text);
void to_json(nlohmann::json& j, const CapturePlace& place);
void from_json(const nlohmann::json& j, CapturePlace& place);

struct CaptureSource {
    // Counts of kept frames by what their radiotap headers gave.
    struct Given {
        std::int64_t frames = 0;
        std::int64_t radiotap = 0;
        std::int64_t channel = 0;
        std::int64_t signal = 0;
        std::int64_t chains = 0;
        std::int64_t tsf = 0;
        std::int64_t dataFrames = 0; // data frames carrying data
        std::int64_t rates = 0;      // of those, the ones with rate information
        friend bool operator==(const Given&, const Given&) = default;
    };

    struct Interface {
        std::optional<std::string> name{};
        std::int64_t linkType = 0;
        std::int64_t frames = 0;
        std::optional<Radio> radio{}; // none: left out of the recording
        std::vector<std::int64_t> frequencies{}; // most frames first, ties lower first
        friend bool operator==(const Interface&, const Interface&) = default;
    };

    // What a capture cannot show, in this order.
    enum class Limit { radiotap, channel, signal, tsf, rates, drops, clock, place, hopped, interfaces, cutOff };
    static constexpr std::array<Limit, 11> allLimits{Limit::radiotap, Limit::channel,  Limit::signal, Limit::tsf,
                                                     Limit::rates,    Limit::drops,    Limit::clock,  Limit::place,
                                                     Limit::hopped,   Limit::interfaces, Limit::cutOff};

    struct Row {
        std::string label{};
        std::int64_t count = 0;
        std::int64_t outOf = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::string file{};
    std::string sha256{};
    CaptureFile::Format format = CaptureFile::Format::pcap;
    std::optional<std::string> tool{};
    std::int64_t frames = 0;
    std::int64_t kept = 0;
    std::int64_t fcsRemoved = 0;
    std::int64_t badFCS = 0;
    std::int64_t unreadable = 0;
    std::int64_t damaged = 0; // records whose time a damaged header put far from the records beside them
    std::int64_t hops = 0;
    bool endsCut = false;
    Given given{};
    std::vector<Interface> interfaces{};

    std::vector<Limit> limits() const;
    // Without channel, signal, tsf and rates when radiotap is missing: its explanation names them.
    std::vector<Limit> shownLimits() const;
    // Radiotap, Channel, Signal, Signal per chain, TSF, Rates of the data.
    std::vector<Row> givenRows() const;
    // "pcap", or "pcapng from <tool>".
    std::string formatText() const;

    static std::string_view title(Limit limit);
    static std::string_view explanation(Limit limit);

    friend bool operator==(const CaptureSource&, const CaptureSource&) = default;
};

std::string_view rawValue(CaptureSource::Limit limit);
std::optional<CaptureSource::Limit> captureLimitFromRaw(std::string_view text);

// Keys equal the field names; absent optionals are left out, and so is "damaged" when it is 0 (a
// file from before it was counted reads as none). Decoding needs every other key and
// fails on unknown format, radio, limit or place texts (JSONDecodingError).
void to_json(nlohmann::json& j, const CaptureSource::Limit& limit);
void from_json(const nlohmann::json& j, CaptureSource::Limit& limit);
void to_json(nlohmann::json& j, const CaptureSource::Given& given);
void from_json(const nlohmann::json& j, CaptureSource::Given& given);
void to_json(nlohmann::json& j, const CaptureSource::Interface& interface);
void from_json(const nlohmann::json& j, CaptureSource::Interface& interface);
void to_json(nlohmann::json& j, const CaptureSource& source);
void from_json(const nlohmann::json& j, CaptureSource& source);

} // namespace veltrane
