#pragma once

// What the three views of a live session show, as plain values computed from the live state (and,
// for the strip, the snapshot): the start-up steps of the progress page, the lines of the strip and
// the controls of the toolbar with their help texts. No Qt here: the widgets only lay these out,
// and rebuild when a value differs from the one they show.

#include "live/plan/run/LiveRun.hpp"
#include "live/plan/run/LiveState.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SessionSnapshot;

// ---- the progress page ----

namespace ProgressTexts {

inline constexpr std::string_view noDetail = "\u2014";
inline constexpr std::string_view takeOverHelp = "Start again, ending the other session\u2019s hold on the sensor";

struct Step {
    std::string title;
    bool done = false;
    std::string detail; ///< "—" when the step has none
    friend bool operator==(const Step&, const Step&) = default;
};

struct Page {
    std::array<Step, 3> steps;               ///< Radios, Clock, Finding the client
    std::optional<std::string> failure;      ///< only in a failed phase: its message
    bool resetRadios = false;                ///< failed in the radios
    bool takeOver = false;                   ///< failed, and another session holds the sensor
    friend bool operator==(const Page&, const Page&) = default;
};

// "missing: capB", "capA only in monitor mode", "both radios in monitor mode"; none without a status.
std::optional<std::string> radiosDetail(const LiveState& live);
// "Pi − Mac −0.012 s ± 0.4 ms"; none without a clock offset.
std::optional<std::string> clockDetail(const LiveState& live);
// The client and its channel, else the sweep's hops so far and where it is now; none before either.
std::optional<std::string> clientDetail(const LiveState& live);

Page page(const LiveState& live);

} // namespace ProgressTexts

// ---- the strip over the detail area ----

namespace StripTexts {

inline constexpr std::string_view reattachHelp = "Take the captures back from the sensor now";
inline constexpr std::string_view resetRadiosHelp = "USB power of the radios off and on, then start again (warm reboot bug)";

struct DetachRow {
    std::string text;
    bool fetching = false; ///< a spinner and the arrow; else the walking figure
    bool reattach = false; ///< the phase is detached: "Reattach" is offered
    friend bool operator==(const DetachRow&, const DetachRow&) = default;
};

struct Warning {
    std::string text;
    std::optional<std::string> command; ///< a shell command to copy
    friend bool operator==(const Warning&, const Warning&) = default;
};

struct FailureRow {
    std::string text;
    bool resetRadios = false;
    bool takeOver = false;
    friend bool operator==(const FailureRow&, const FailureRow&) = default;
};

struct Note {
    std::string failure;
    std::string kept; ///< what was kept of the session
    friend bool operator==(const Note&, const Note&) = default;
};

struct Lines {
    std::optional<DetachRow> detach;
    std::vector<Warning> warnings; ///< Ethernet, power, then this computer's radios
    std::optional<FailureRow> failure;
    std::optional<Note> note;

    bool empty() const { return !detach && warnings.empty() && !failure && !note; }
    friend bool operator==(const Lines&, const Lines&) = default;
};

// Each only while the session runs; times in `zone`.
std::optional<std::string> detachLine(const LiveState& live, std::string_view zone);
std::optional<std::string> ethernetLine(const LiveState& live);
std::optional<std::string> undervoltageLine(const LiveState& live, std::string_view zone);
std::vector<std::string> powerLines(const LiveState& live, std::string_view zone);
// The warnings of this computer's own radios that disturb the capture (traffic on a listened
// channel, AWDL with its command, Bluetooth next to 2.4 GHz); `snapshot` may be null.
std::vector<Warning> macWiFiWarnings(const LiveState& live, const SessionSnapshot* snapshot);

// `progress`: the progress page shows, and with it the failure.
Lines lines(const LiveState& live, const SessionSnapshot* snapshot, bool progress, std::string_view zone);

} // namespace StripTexts

// ---- the toolbar controls ----

namespace ControlTexts {

inline constexpr std::string_view detachHelp =
    "The sensor records on its own. Unplug it and walk with the user. When it is plugged in again, the app "
    "fetches its recording.";
inline constexpr std::string_view reattachHelp =
    "Fetch the captures from the sensor now. This also happens by itself once its cable is plugged in again.";
inline constexpr std::string_view stopDetachedHelp =
    "End the session. A sensor that answers hands over its recording first.";
inline constexpr std::string_view stopHelp = "End the focus. The session stays on screen.";
inline constexpr std::string_view mistHelp =
    "Mist sends its events 10 to 26 s late and its stats once a minute. Each poll judges the session again. "
    "The report waits until about a minute after Stop.";
inline constexpr std::string_view openWaitingHelp =
    "Available once Mist\u2019s late events are in. Opening now would leave them out.";
inline constexpr std::string_view openHelp = "Open the recording to play it back from the start";
// Followed by the mark's key in the platform's own text, in brackets.
inline constexpr std::string_view markHelp = "Mark this moment";

struct Controls {
    bool spinner = false;
    bool recordingDot = false; ///< focusing: the red dot with "Recording"
    std::string status;        ///< the status label's title
    std::string symbol;        ///< and its symbol (none with the dot)
    bool detach = false;
    bool detachEnabled = false;
    std::string detachHelp;
    bool reattach = false;
    bool mark = false;
    bool stop = false;
    std::string stopHelp;
    bool waitingForMist = false;
    bool openAsReplay = false;
    bool openEnabled = false;
    std::string openHelp;
    friend bool operator==(const Controls&, const Controls&) = default;
};

// The status symbol, from the phase alone (and whether the session ended early).
std::string_view phaseSymbol(const LiveState& live);
// What the toolbar shows for the live state and what leaving waits for.
Controls controls(const LiveState& live, std::optional<LiveRun::Wait> leaveWait);
// The time the session has run: from its start to `now` while it runs, else `duration`.
std::string elapsedText(const LiveState& live, double now, double duration);
// The time of the mark being named: the listed mark's, else `now` (the run has not listed it yet).
double markTime(const LiveState& live, std::optional<std::int64_t> naming, double now);
// Words worth sending: something left once spaces and tabs are trimmed from both ends.
bool hasWords(std::string_view words);

} // namespace ControlTexts

} // namespace veltrane
