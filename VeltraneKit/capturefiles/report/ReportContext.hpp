#pragma once

// What the session report needs beyond the analysed session: the names the cloud gives the client,
// its user, AP and site, the session's story and event lines, the recording's warnings, the verdict
// stored when it differs from today's, and the client's earlier sessions. Set once by the code that
// prepares an export and read by the report writer; nothing of it is stored on disk.

#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "hints/base/Outcome.hpp"
#include "host/AppBuild.hpp"
#include "recording/SessionMetadata.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace SessionReport {

struct StoryLine {
    enum class Severity { normal, notice, failure };

    double time = 0; // sensor seconds
    std::string text;
    std::optional<std::string> note;
    Severity severity = Severity::normal;
    bool mist = false; // the line comes from the cloud's records

    friend bool operator==(const StoryLine&, const StoryLine&) = default;
};

struct StoryPhase {
    std::string title;
    double start = 0; // sensor seconds
    double end = 0;
    std::vector<StoryLine> lines;

    friend bool operator==(const StoryPhase&, const StoryPhase&) = default;
};

// One line of the report's event table.
struct EventLine {
    double time = 0;        // sensor seconds
    std::int64_t frame = 0; // in its radio's capture; 0 or less for a line without a frame
    std::optional<Radio> radio;
    std::string from; // "client", "AP", "sensor", "Mist" or "operator"
    std::string title;
    std::string detail;

    friend bool operator==(const EventLine&, const EventLine&) = default;
};

// One earlier recording of the same AP or the same client.
struct Earlier {
    double started = 0;             // seconds since 1970
    std::optional<Outcome> outcome; // none when it was never judged
    bool sameAP = false;
    bool sameClient = false;

    friend bool operator==(const Earlier&, const Earlier&) = default;
};

struct Context {
    std::optional<std::string> client;
    std::optional<std::string> user;
    std::optional<std::string> ap;
    std::optional<MACAddress> apMAC;
    std::optional<std::string> apSwitch;
    std::optional<std::string> site;
    std::optional<AppBuild> app;
    std::vector<StoryPhase> story;
    std::vector<EventLine> events;
    std::vector<std::string> recordingWarnings;
    // The stored verdict told as one sentence, only when it differs from today's.
    std::optional<std::string> judgedOtherwise;
    std::vector<Earlier> earlier;
    std::vector<SessionMetadata::AP> aps;
    // "these APs" when the earlier recordings saw several; none when nothing names them.
    std::optional<std::string> earlierAP;

    Context() = default;
    Context(std::optional<std::string> client, std::optional<std::string> user,
            std::optional<std::string> ap, std::optional<MACAddress> apMAC,
            std::optional<std::string> apSwitch, std::optional<std::string> site,
            std::optional<AppBuild> app, std::vector<StoryPhase> story);

    friend bool operator==(const Context&, const Context&) = default;
};

// The text functions the report writer makes once per report and hands to every builder, so that
// no builder converts clocks or knows how frames are referred to.
struct TextFunctions {
    // A sensor time as the report's clock text.
    std::function<std::string(double)> time;
    // A start and an end: the start's time text + " to " + the end's.
    std::function<std::string(double, double)> span;
    // A frame number in its radio's recorded capture and that radio (none when unknown), as the
    // report refers to it.
    std::function<std::string(std::int64_t, std::optional<Radio>)> frame;
};

} // namespace SessionReport
} // namespace veltrane
