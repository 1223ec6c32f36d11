/*
 * Turns the account of an imported capture into JSON and back, and derives from its counts the
 * texts and rows that tell what the capture cannot show. Encoding builds one object, adding
 * optional values only when they hold something; decoding goes through a few small readers that
 * check presence and type, then hands a finished value to the caller. Enumerations travel as short
 * texts, and each text is matched exactly on the way back. The limits are never stored: they are
 * computed from the counts, interfaces and flags on each call, so a decoded source yields the same
 * ones as the source that was encoded.
 */
#include "capturefiles/CaptureSource.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace veltrane {

std::string_view rawValue(CapturePlace place) { return place == CapturePlace::client ? "client" : "unknown"; }

// The match is exact and case-sensitive: "client" gives a place, "Client" gives none. Decoding
// turns that none into an error, so an unfamiliar text is not silently read as `unknown`.
std::optional<CapturePlace> capturePlaceFromRaw(std::string_view text) {
    if (text == "client") return CapturePlace::client;
    if (text == "unknown") return CapturePlace::unknown;
    return std::nullopt;
}

static std::string textValue(const nlohmann::json& j, const char* what) {
    if (!j.is_string()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, fmt::format("expected {} as text", what));
    return j.get<std::string>();
}

// Shared by the enumerations stored as text. The two failures stay apart: a number or null is a
// type mismatch, while a text `fromRaw` does not know is corrupted data. With "a capture place" as
// `what`, the text "roof" gives the message "not a capture place: roof".
template <typename T>
static T decodedText(const nlohmann::json& j, const char* what, std::optional<T> (*fromRaw)(std::string_view)) {
    const auto text = textValue(j, what);
    const auto parsed = fromRaw(text);
    if (!parsed) throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, fmt::format("not {}: {}", what, text));
    return *parsed;
}

void to_json(nlohmann::json& j, const CapturePlace& place) { j = std::string(rawValue(place)); }
void from_json(const nlohmann::json& j, CapturePlace& place) {
    place = decodedText<CapturePlace>(j, "a capture place", capturePlaceFromRaw);
}

// These texts are what JSON holds for a limit, so changing one makes data encoded with the former
// text fail to decode. The empty text after the switch is reached only by a value that is none of
// the enumerators.
std::string_view rawValue(CaptureSource::Limit limit) {
    using L = CaptureSource::Limit;
    switch (limit) {
    case L::radiotap: return "radiotap";
    case L::channel: return "channel";
    case L::signal: return "signal";
    case L::tsf: return "tsf";
    case L::rates: return "rates";
    case L::drops: return "drops";
    case L::clock: return "clock";
    case L::place: return "place";
    case L::hopped: return "hopped";
    case L::interfaces: return "interfaces";
    case L::cutOff: return "cutOff";
    }
    return "";
}

// Searches `allLimits` through `rawValue`, so the two directions cannot disagree on a spelling. A
// new enumerator needs a place in that array as well as a case in the switch: without the former
// it would encode but not decode.
std::optional<CaptureSource::Limit> captureLimitFromRaw(std::string_view text) {
    for (const auto limit : CaptureSource::allLimits)
        if (rawValue(limit) == text) return limit;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const CaptureSource::Limit& limit) { j = std::string(rawValue(limit)); }
void from_json(const nlohmann::json& j, CaptureSource::Limit& limit) {
    limit = decodedText<CaptureSource::Limit>(j, "a capture limit", captureLimitFromRaw);
}

// Pushes in the order the enumeration declares, which callers get without sorting. A count of 0
// means no kept frame gave the value; a single frame that gave it is enough to drop the limit.
// With radiotap and channel 100, signal and TSF 0, no data frames, no hops, one interface with a
// radio and an uncut file, the result is signal, tsf, drops, clock, place.
std::vector<CaptureSource::Limit> CaptureSource::limits() const {
    std::vector<Limit> found;
    if (given.radiotap == 0) found.push_back(Limit::radiotap);
    if (given.channel == 0) found.push_back(Limit::channel);
    if (given.signal == 0) found.push_back(Limit::signal);
    if (given.tsf == 0) found.push_back(Limit::tsf);
    // Without data frames there is nothing that could have carried a rate, so 0 of 0 is not
    // reported as a limit.
    if (given.dataFrames > 0 && given.rates == 0) found.push_back(Limit::rates);
    // Added whatever the counts say, so the result is never empty.
    found.insert(found.end(), {Limit::drops, Limit::clock, Limit::place});
    if (hops > 0) found.push_back(Limit::hopped);
    // An interface without a radio was left out of the recording; one such interface is enough,
    // however few frames it had.
    if (std::any_of(interfaces.begin(), interfaces.end(), [](const Interface& i) { return !i.radio; }))
        found.push_back(Limit::interfaces);
    if (endsCut) found.push_back(Limit::cutOff);
    return found;
}

std::vector<CaptureSource::Limit> CaptureSource::shownLimits() const {
    auto shown = limits();
    if (std::find(shown.begin(), shown.end(), Limit::radiotap) == shown.end()) return shown;
    // The remaining limits keep their order. A capture with no radiotap, channel, signal, TSF or
    // rates, and otherwise unremarkable, goes from eight limits to four: radiotap, drops, clock,
    // place.
    std::erase_if(shown, [](Limit l) { return l == Limit::channel || l == Limit::signal || l == Limit::tsf || l == Limit::rates; });
    return shown;
}

// The rates are counted against the data frames, the other rows against all kept frames. With 100
// frames, 40 of them data and 30 with a rate, the last row reads 30 of 40. `outOf` can be 0, so a
// share must not be computed from it unchecked.
std::vector<CaptureSource::Row> CaptureSource::givenRows() const {
    return {{"Radiotap", given.radiotap, given.frames}, {"Channel", given.channel, given.frames},
            {"Signal", given.signal, given.frames},     {"Signal per chain", given.chains, given.frames},
            {"TSF", given.tsf, given.frames},           {"Rates of the data", given.rates, given.dataFrames}};
}

std::string CaptureSource::formatText() const {
    std::string text(rawValue(format));
    if (tool) text += " from " + *tool;
    return text;
}

// Here and in `explanation` the views point at string literals, so they stay valid for the whole
// run.
std::string_view CaptureSource::title(Limit limit) {
    switch (limit) {
    case Limit::radiotap: return "No radiotap";
    case Limit::channel: return "No channel";
    case Limit::signal: return "No signal";
    case Limit::tsf: return "No TSF";
    case Limit::rates: return "No rates";
    case Limit::drops: return "Drops unknown";
    case Limit::clock: return "Clock as it was";
    case Limit::place: return "Place unknown";
    case Limit::hopped: return "Hopped";
    case Limit::interfaces: return "Interfaces left out";
    case Limit::cutOff: return "Cut off";
    }
    return "";
}

std::string_view CaptureSource::explanation(Limit limit) {
    switch (limit) {
    case Limit::radiotap:
        return "plain 802.11, with no channel, signal, rates or TSF per frame, though BA success still counts";
    case Limit::channel: return "a frame counts on its BSS\u2019s channel, wherever the radio listened";
    case Limit::signal: return "coverage, the neighbors and the signal at a roam stay untested";
    case Limit::tsf: return "the TXOPs and the client\u2019s ACKs in a 4-way are not paired";
    case Limit::rates: return "the data frames carry no MCS, so the rate rules stay untested";
    case Limit::drops: return "no counters of what the tool missed, so a frame it missed can read as a loss";
    case Limit::clock:
        return "the capture\u2019s own, not corrected, so Mist\u2019s events line up only as far as that clock was right";
    case Limit::place:
        return "the capture sat anywhere, so the rules that need it next to the client go by the client\u2019s signal "
               "at it";
    case Limit::hopped: return "the radio moved between channels, so what went on on the others meanwhile is not in it";
    case Limit::interfaces:
        return "of the file\u2019s interfaces only 802.11 is kept, and of that the two with the most of the client\u2019s "
               "frames";
    case Limit::cutOff: return "the file ends in the middle of a frame";
    }
    return "";
}

// Strict readers: a missing key, a value of another type, or an integer out of range fails.
static const nlohmann::json& required(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    const auto found = j.find(key);
    if (found == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, fmt::format("no value for the key \"{}\"", key));
    return *found;
}

// Absent and null are treated alike, as no value. The pointer leads into `j`, so it must not
// outlive it.
static const nlohmann::json* optional(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    return found == j.end() || found->is_null() ? nullptr : &*found;
}

static std::int64_t integer(const nlohmann::json& value, const char* key) {
    // Both signed and unsigned JSON integers pass, but 3.0 does not, being a floating-point
    // number. The unsigned check comes before the conversion because 9223372036854775808, one past
    // the largest signed value, would otherwise come out negative. Negative numbers are accepted.
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not an integer", key));
    return value.get<std::int64_t>();
}

static std::int64_t requiredInteger(const nlohmann::json& j, const char* key) { return integer(required(j, key), key); }

static std::string requiredText(const nlohmann::json& j, const char* key) {
    const auto& value = required(j, key);
    if (!value.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, fmt::format("the value of \"{}\" is not text", key));
    return value.get<std::string>();
}

static std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
    const auto* value = optional(j, key);
    if (!value) return std::nullopt;
    if (!value->is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, fmt::format("the value of \"{}\" is not text", key));
    return value->get<std::string>();
}

void to_json(nlohmann::json& j, const CaptureSource::Given& given) {
    j = nlohmann::json{{"frames", given.frames}, {"radiotap", given.radiotap}, {"channel", given.channel},
                       {"signal", given.signal}, {"chains", given.chains},     {"tsf", given.tsf},
                       {"dataFrames", given.dataFrames}, {"rates", given.rates}};
}

void from_json(const nlohmann::json& j, CaptureSource::Given& given) {
    // Filled by position, so the order here must follow the declaration of the fields: all are
    // integers, and two swapped keys would still compile. The right side is complete before the
    // assignment, so a missing key leaves `given` as it was.
    given = {requiredInteger(j, "frames"),     requiredInteger(j, "radiotap"), requiredInteger(j, "channel"),
             requiredInteger(j, "signal"),     requiredInteger(j, "chains"),   requiredInteger(j, "tsf"),
             requiredInteger(j, "dataFrames"), requiredInteger(j, "rates")};
}

void to_json(nlohmann::json& j, const CaptureSource::Interface& interface) {
    j = nlohmann::json{{"linkType", interface.linkType}, {"frames", interface.frames},
                       {"frequencies", interface.frequencies}};
    // A missing name or radio leaves no key behind, whereas an empty list of frequencies is still
    // written, since decoding requires that key.
    if (interface.name) j["name"] = *interface.name;
    if (interface.radio) j["radio"] = *interface.radio;
}

void from_json(const nlohmann::json& j, CaptureSource::Interface& interface) {
    // Decoding fills a local value and moves it out at the end, so a throw midway leaves the
    // caller's interface untouched.
    CaptureSource::Interface decoded;
    decoded.linkType = requiredInteger(j, "linkType");
    decoded.frames = requiredInteger(j, "frames");
    const auto& frequencies = required(j, "frequencies");
    if (!frequencies.is_array())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"frequencies\" is not a list");
    for (const auto& frequency : frequencies) decoded.frequencies.push_back(integer(frequency, "frequencies"));
    decoded.name = optionalText(j, "name");
    // No radio, whether absent or null, is a valid state and marks the interface as left out of
    // the recording.
    if (const auto* radio = optional(j, "radio")) decoded.radio = radio->get<Radio>();
    interface = std::move(decoded);
}

void to_json(nlohmann::json& j, const CaptureSource& source) {
    j = nlohmann::json{{"file", source.file},
                       {"sha256", source.sha256},
                       {"format", std::string(rawValue(source.format))},
                       {"frames", source.frames},
                       {"kept", source.kept},
                       {"fcsRemoved", source.fcsRemoved},
                       {"badFCS", source.badFCS},
                       {"unreadable", source.unreadable},
                       {"hops", source.hops},
                       {"endsCut", source.endsCut},
                       {"given", source.given},
                       {"interfaces", source.interfaces}};
    if (source.tool) j["tool"] = *source.tool;
    if (source.damaged != 0) j["damaged"] = source.damaged;
}

void from_json(const nlohmann::json& j, CaptureSource& source) {
    // Built aside for the same reason as an interface: `source` changes only once everything has
    // been decoded.
    CaptureSource decoded;
    decoded.file = requiredText(j, "file");
    decoded.sha256 = requiredText(j, "sha256");
    decoded.format = decodedText<CaptureFile::Format>(required(j, "format"), "a capture format", captureFormatFromRaw);
    decoded.tool = optionalText(j, "tool");
    decoded.frames = requiredInteger(j, "frames");
    decoded.kept = requiredInteger(j, "kept");
    decoded.fcsRemoved = requiredInteger(j, "fcsRemoved");
    decoded.badFCS = requiredInteger(j, "badFCS");
    decoded.unreadable = requiredInteger(j, "unreadable");
    // An absent key keeps the default of 0, which matches the encoder omitting a 0. A value that
    // is present must still be an integer.
    if (const auto* damaged = optional(j, "damaged"))
        decoded.damaged = integer(*damaged, "damaged");
    decoded.hops = requiredInteger(j, "hops");
    const auto& endsCut = required(j, "endsCut");
    // Numbers are not taken as flags: 0 and 1 are refused.
    if (!endsCut.is_boolean())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"endsCut\" is not true or false");
    decoded.endsCut = endsCut.get<bool>();
    decoded.given = required(j, "given").get<CaptureSource::Given>();
    const auto& interfaces = required(j, "interfaces");
    if (!interfaces.is_array())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"interfaces\" is not a list");
    // Order is kept, and one interface that fails to decode fails the whole source.
    for (const auto& interface : interfaces) decoded.interfaces.push_back(interface.get<CaptureSource::Interface>());
    source = std::move(decoded);
}

} // namespace veltrane
