#include "hints/base/Thresholds.hpp"

#include "host/JSONEncodingError.hpp"
#include "host/RegularFile.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <type_traits>

namespace veltrane {

using nlohmann::json;

std::filesystem::path Thresholds::fileURL() {
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/") / ".config";
    }
    return base / "Veltrane" / "thresholds.json";
}

Thresholds Thresholds::load(const std::filesystem::path& path) {
    // The caller names the file; the error says only why. A FIFO in its place would hold the
    // reader for ever, a link to a device would fill memory.
    std::optional<std::string> bytes;
    try {
        bytes = RegularFile::read(path, FileKind::thresholdsFile);
    } catch (const FileError& error) {
        throw ThresholdsError(fmt::format("The file cannot be read: {}.", error.reason()));
    }
    if (!bytes) return defaults();
    return merge(*bytes);
}

// nlohmann's own sentence without its "[json.exception.parse_error.101] " tag; it already names
// the line and the column.
static std::string parseErrorSentence(const json::parse_error& error) {
    std::string text = error.what();
    if (const auto close = text.find("] "); text.rfind("[json.exception", 0) == 0 && close != std::string::npos)
        text.erase(0, close + 2);
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// Seconds the rules show as whole seconds: a value beyond the 64-bit range has no such text.
static void refuseBeyond64Bits(double value, std::string_view section, std::string_view key) {
    if (std::fabs(value) >= 9223372036854775808.0)
        throw ThresholdsError(fmt::format("{}.{}: the value is too large.", section, key));
}

// A judged window's length or step: above 0 and at most a day.
static void refuseOutsideADay(double value, std::string_view key, std::string_view what) {
    if (value > 0 && value <= Thresholds::longestWindow) return;
    throw ThresholdsError(fmt::format("hints.{}: the {} must be above 0 s and at most a day ({} s), not {} s.", key,
                                      what, Thresholds::longestWindow, value));
}

static void refuseBelowOne(std::int64_t value, std::string_view section, std::string_view key) {
    if (value < 1) throw ThresholdsError(fmt::format("{}.{}: the count must be at least 1, not {}.", section, key, value));
}

// The whole thresholds of the hints that count frames, stations, windows or events; the two that
// hold a power (dBm) and a speed (Mbit/s) are no counts.
template <typename Kind>
static void refuseCountBelowOne(Kind value, std::string_view key) {
    if constexpr (std::is_same_v<Kind, HintConfiguration::whole>) {
        if (key == "powerCapabilityLow" || key == "uplinkSpeedLow") return;
        refuseBelowOne(value, "hints", key);
    }
}

static std::vector<std::string> sectionKeys(const json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

template <typename Configuration>
static Configuration decodeSection(const json& object, std::string_view section) {
    try {
        return object.get<Configuration>();
    } catch (const JSONDecodingError& error) {
        throw ThresholdsError(fmt::format("{}: {}", section, error.what()));
    } catch (const JSONEncodingError& error) {
        throw ThresholdsError(fmt::format("{}: {}", section, error.what()));
    }
}

template <typename Configuration>
static std::vector<std::string> knownKeys() {
    const json defaults = Configuration{};
    return sectionKeys(defaults);
}

// The thresholds that are a share of something, 0...1: past either end a rule compares against a
// share no measure can reach, and judges every window or none.
static constexpr std::string_view shareKeys[] = {
    "baLow",           "baGood",         "powerSaveLossShare",   "qbssHigh",           "qbssBusy",
    "retryHigh",       "retransmitHigh", "levelJump",            "retransmitCaptureShare",
    "minimumCaptureShare", "lowRateShare", "oneStreamShare",     "dozeBurstShare",     "rateControlTopShare",
    "rateControlNextTry", "rateControlBelowFailed", "rateCaptureShare", "dropFractionHigh", "uplinkErrorShare",
    "rateLimitRoom",
};

static double* numberField(double& field) { return &field; }
static double* numberField(std::int64_t&) { return nullptr; }

static double* hintNumber(HintConfiguration& hints, std::string_view key) {
#define VELTRANE_HINT_NUMBER(kind, name, value)                                                                        \
    if (key == #name) return numberField(hints.name);
    VELTRANE_HINT_THRESHOLDS(VELTRANE_HINT_NUMBER)
#undef VELTRANE_HINT_NUMBER
    return nullptr;
}

static bool fileSet(const Thresholds& t, std::string_view key) {
    return std::binary_search(t.set.begin(), t.set.end(), key, std::less<>{});
}

// The values that are of the right kind but cannot mean what they say: each one named, put back
// to its default, and the rest of the file kept.
static void refuseContradictions(Thresholds& t) {
    HintConfiguration defaults;
    auto& h = t.hints;
    const auto keepDefault = [&](std::string_view key, double& field, double standard, std::string_view why) {
        t.notices.push_back(fmt::format("hints.{}: {}; the default {} is used.", key, why, standard));
        field = standard;
    };
    for (const auto key : shareKeys) {
        double* field = hintNumber(h, key);
        const double standard = *hintNumber(defaults, key);
        if (*field >= 0 && *field <= 1) continue;
        keepDefault(key, *field, standard, fmt::format("a share is within 0 and 1, not {}", *field));
    }
    // No frame fits a window shorter than the interval the engine counts in.
    if (h.windowLength < t.engine.interval) {
        if (defaults.windowLength < t.engine.interval)
            throw ThresholdsError(fmt::format(
                "hints.windowLength: the window length must be at least the engine interval ({} s), not {} s.",
                t.engine.interval, h.windowLength));
        keepDefault("windowLength", h.windowLength, defaults.windowLength,
                    fmt::format("{} s is shorter than the engine interval ({} s)", h.windowLength, t.engine.interval));
    }
    // A step longer than the window leaves the time between two windows unjudged. The value the
    // file set gives way first; the defaults agree with each other.
    while (h.windowStep > h.windowLength) {
        const auto why = fmt::format("a step of {} s is longer than the window ({} s)", h.windowStep, h.windowLength);
        if (fileSet(t, "hints.windowStep") && h.windowStep != defaults.windowStep) {
            keepDefault("windowStep", h.windowStep, defaults.windowStep, why);
        } else if (h.windowLength != defaults.windowLength) {
            keepDefault("windowLength", h.windowLength, defaults.windowLength,
                        fmt::format("a window of {} s is shorter than the step ({} s)", h.windowLength, h.windowStep));
        } else {
            break;
        }
    }
    for (auto it = t.engine.rssiOffset.begin(); it != t.engine.rssiOffset.end();) {
        if (std::fabs(it->second) <= Thresholds::largestSignalOffset) {
            ++it;
            continue;
        }
        t.notices.push_back(fmt::format("engine.rssiOffset.{}: an offset is at most {} dB either way, not {} dB; no "
                                        "offset is used for it.",
                                        it->first, Thresholds::largestSignalOffset, it->second));
        it = t.engine.rssiOffset.erase(it);
    }
}

Thresholds Thresholds::merge(std::string_view bytes) {
    json document;
    try {
        document = json::parse(bytes.begin(), bytes.end());
    } catch (const json::parse_error& error) {
        throw ThresholdsError(parseErrorSentence(error));
    } catch (const json::exception& error) {
        throw ThresholdsError(fmt::format("The file is not valid JSON: {}.", error.what()));
    }
    Thresholds result;
    // An array once passed as "nothing set"; it is no more a thresholds file than a bare number,
    // and saying so beats judging on defaults the user believes are changed.
    if (!document.is_object())
        throw ThresholdsError(fmt::format("Parse error at line 1, column 1: the file holds a bare {}, not a JSON object.",
                                          document.type_name()));

    // "engine" first, then "hints", then the rest: the error reported is the same on every run.
    const auto takeSection = [&](const char* section, auto& field, const std::vector<std::string>& known) {
        const auto it = document.find(section);
        if (it == document.end()) return;
        if (!it->is_object()) {
            result.unknown.emplace_back(section);
            return;
        }
        field = decodeSection<std::decay_t<decltype(field)>>(*it, section);
        for (const auto& key : sectionKeys(*it)) {
            const bool isKnown = std::binary_search(known.begin(), known.end(), key);
            (isKnown ? result.set : result.unknown).push_back(fmt::format("{}.{}", section, key));
        }
    };
    takeSection("engine", result.engine, knownKeys<EngineConfiguration>());
    takeSection("hints", result.hints, knownKeys<HintConfiguration>());
    for (const auto& item : document.items())
        if (item.key() != "engine" && item.key() != "hints") result.unknown.push_back(item.key());

    refuseBeyond64Bits(result.engine.probeStormWindow, "engine", "probeStormWindow");
    const auto& h = result.hints;
    refuseBeyond64Bits(h.inactivityWindow, "hints", "inactivityWindow");
    refuseBeyond64Bits(h.rejoinWindow, "hints", "rejoinWindow");
    refuseBeyond64Bits(h.shortBandStay, "hints", "shortBandStay");
    refuseBeyond64Bits(h.silentFor, "hints", "silentFor");
    refuseBeyond64Bits(h.notHeardSpan, "hints", "notHeardSpan");
    // A window of no length judges nothing, one of a year judges no session in time, and a step of
    // none lays out no window at all: each is refused, never taken as its nearest sensible value.
    refuseOutsideADay(h.windowLength, "windowLength", "window length");
    refuseOutsideADay(h.windowStep, "windowStep", "step");
    // A count that a rule waits for before it judges: none or fewer would judge every window.
    refuseBelowOne(result.engine.minimumBlockAcks, "engine", "minimumBlockAcks");
    refuseBelowOne(result.engine.probeStormCount, "engine", "probeStormCount");
    refuseBelowOne(result.engine.minimumActivity, "engine", "minimumActivity");
#define VELTRANE_REFUSE_COUNT(kind, name, value) refuseCountBelowOne<HintConfiguration::kind>(h.name, #name);
    VELTRANE_HINT_THRESHOLDS(VELTRANE_REFUSE_COUNT)
#undef VELTRANE_REFUSE_COUNT
    std::sort(result.set.begin(), result.set.end());
    std::sort(result.unknown.begin(), result.unknown.end());
    refuseContradictions(result);
    // Judged windows start one step apart: a step far below the analysis interval, or below a
    // tenth of a second whatever the interval, lays out more windows than a session could ever be
    // judged in.
    if (h.windowStep < Thresholds::shortestWindowStep)
        throw ThresholdsError(fmt::format("hints.windowStep: the step must be at least {} s, not {} s.",
                                          Thresholds::shortestWindowStep, h.windowStep));
    if (h.windowStep < result.engine.interval)
        throw ThresholdsError(fmt::format("hints.windowStep: the step must be at least the engine interval ({} s).",
                                          result.engine.interval));
    if (!result.unknown.empty())
        result.notices.insert(result.notices.begin(),
                              fmt::format("Not known, so not used: {}.", fmt::join(result.unknown, ", ")));
    return result;
}

} // namespace veltrane
