#include "sensor/RecordListing.hpp"

#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"

#include <algorithm>
#include <functional>
#include <map>

namespace veltrane {

namespace line = sensorline;

bool isRecordingFileName(std::string_view name) {
    if (!(name.starts_with("capA-") || name.starts_with("capB-"))) return false;
    name.remove_prefix(5);
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits < 1 || digits > 16) return false;
    name.remove_prefix(digits);
    return name == ".pcap" || name == ".pcap.part";
}

bool isRecordingLogName(std::string_view name) {
    return name == "capA.log" || name == "capB.log" || name == "record.log";
}

// Calls `each` with every non-empty line of `output`.
template <class Each>
static void forEachLine(std::string_view output, Each each) {
    while (!output.empty()) {
        auto end = output.find('\n');
        if (end == std::string_view::npos) end = output.size();
        if (end > 0) each(output.substr(0, end));
        output.remove_prefix(std::min(end + 1, output.size()));
    }
}

static RecordListing::State stateOf(const KeyValueLine& parsed) {
    const auto state = parsed.value("state");
    if (state == "running") return {RecordListing::State::Running{line::decimal(parsed.value("since"))}};
    if (state == "ended") {
        RecordListing::State::Ended ended;
        if (const auto reason = parsed.value("reason")) ended.reason = std::string(*reason);
        ended.at = line::decimal(parsed.value("ended"));
        if (const auto why = parsed.value("why")) ended.why = std::string(*why);
        return {ended};
    }
    return {RecordListing::State::None{}};
}

static std::optional<RecordListing::File> fileOf(const KeyValueLine& parsed) {
    const auto role = parsed.value("role");
    const auto radio = role ? radioFromRaw(*role) : std::nullopt;
    if (!radio) return std::nullopt;
    const auto name = parsed.value("name");
    if (!name || !isRecordingFileName(*name)) return std::nullopt;
    const auto size = line::integer<std::int64_t>(parsed.value("size"));
    if (!size) return std::nullopt;
    RecordListing::File file{*radio, std::string(*name), *size, std::nullopt};
    if (const auto sha256 = parsed.value("sha256")) file.sha256 = std::string(*sha256);
    return file;
}

std::optional<RecordListing> RecordListing::parse(std::string_view output) {
    RecordListing listing;
    bool sawRecord = false;
    forEachLine(output, [&](std::string_view text) {
        const auto parsed = parseKeyValueSubstring(text);
        if (!parsed.word) return;
        const auto word = *parsed.word;
        if (word == "record") {
            sawRecord = true;
            listing.state = stateOf(parsed);
            listing.cause.reset();
            if (const auto cause = parsed.value("cause")) listing.cause = std::string(*cause);
        } else if (word == "file" || word == "part") {
            if (auto file = fileOf(parsed)) (word == "file" ? listing.files : listing.parts).push_back(std::move(*file));
        } else if (word == "log") {
            const auto name = parsed.value("name");
            const auto size = line::integer<std::int64_t>(parsed.value("size"));
            if (name && isRecordingLogName(*name) && size) listing.logs.insert_or_assign(std::string(*name), *size);
        }
    });
    if (!sawRecord) return std::nullopt;
    return listing;
}

std::map<std::string, RecordListing::State> RecordListing::parseSessions(std::string_view output) {
    std::map<std::string, State> sessions;
    forEachLine(output, [&](std::string_view text) {
        const auto session = parseKeyValueSubstring(text).value("session");
        if (!session) return;
        if (auto listing = parse(text)) sessions.insert_or_assign(std::string(*session), std::move(listing->state));
    });
    return sessions;
}

std::optional<std::string> recorderNotRecording(const RecordListing::State& state) {
    const auto* ended = std::get_if<RecordListing::State::Ended>(&state.value);
    if (!ended || (ended->reason != "refused" && ended->reason != "failed")) return std::nullopt;
    static const std::map<std::string, std::string, std::less<>> whys = {
        {"space", "the card had no more free space than the recorder leaves"},
        {"no-interface", "a radio had no interface"},
        {"sweep", "a sweep was hopping a radio"},
        {"systemd-run", "the sensor could not start it"},
        {"claim", "it did not take the sensor’s claim over"},
        {"capture", "a capture could not start on its radio"},
        {"held", "another session held the sensor"},
        {"card", "the card could not be read or written"},
        {"error", "it stopped on an error, which the recording’s record.log names"},
    };
    std::string why = "the sensor gave no reason";
    if (ended->why) {
        const auto known = whys.find(*ended->why);
        std::string word = *ended->why;
        // Sensor text reaches the user: no control byte of it acts on the terminal or the view.
        std::replace_if(word.begin(), word.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; }, '?');
        why = known != whys.end() ? known->second : "the sensor’s reason was “" + word + "”";
    }
    if (ended->reason == "refused")
        return "the sensor’s recorder did not start when the connection dropped, so nothing was recorded while the "
               "sensor was away: " +
               why;
    return "the sensor’s recorder gave up while the sensor was away, so nothing was recorded after that: " + why;
}

} // namespace veltrane
