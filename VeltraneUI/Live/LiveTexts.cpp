/*
 * Turns the live state into the values that the progress page, the strip and the toolbar show.
 * Each namespace has small functions for single texts and one that gathers them: page, lines and
 * controls. They read only their arguments and keep nothing between calls, so a view can compute a
 * value afresh and compare it with the last. An empty optional means that there is nothing to say,
 * and the gathering function decides whether that becomes a dash or a row left out.
 */
#include "LiveTexts.hpp"

#include "host/Notation.hpp"
#include "overview/MacWiFiTexts.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <fmt/format.h>

#include <cmath>

namespace veltrane {

using Phase = LiveState::Phase;

// ---- the progress page ----

namespace ProgressTexts {

// Radios that are not ready come first and are joined with commas, so two of them give "missing: "
// and both names. The sentences about monitor mode are reached only when that list is empty.
std::optional<std::string> radiosDetail(const LiveState& live) {
    if (!live.sensor) return std::nullopt;
    const auto notReady = live.sensor->radiosNotReady();
    if (!notReady.empty()) {
        std::string text = "missing: ";
        for (std::size_t i = 0; i < notReady.size(); ++i) {
            if (i > 0) text += ", ";
            text += rawValue(notReady[i]);
        }
        return text;
    }
    if (live.sensor->capAOnly()) return "capA only in monitor mode";
    return "both radios in monitor mode";
}

// Both values are held in seconds, but the uncertainty is written in milliseconds: 0.0004 becomes
// "0.4 ms".
std::optional<std::string> clockDetail(const LiveState& live) {
    if (!live.clock) return std::nullopt;
    return "Pi \u2212 Mac " + Notation::fixed(live.clock->offset, 3) + " s \u00b1 " +
           Notation::fixed(live.clock->uncertainty * 1000, 1) + " ms";
}

// A found client wins over the sweep, so the hop count disappears once there is one. A channel
// known without a client is not shown.
std::optional<std::string> clientDetail(const LiveState& live) {
    if (live.discovered) {
        std::string text = live.discovered->description();
        if (live.discoveredChannel) text += " on " + live.discoveredChannel->description();
        return text;
    }
    if (live.hop) return std::to_string(live.hops) + " hops, now " + Notation::frequencyChannelText(live.hop->frequency);
    return std::nullopt;
}

// Done and detail are independent: while the sweep runs, the client step is pending and still has
// its hops as detail.
static Step step(std::string title, bool done, std::optional<std::string> detail) {
    return {std::move(title), done, detail ? std::move(*detail) : std::string(noDetail)};
}

Page page(const LiveState& live) {
    Page page{{step("Radios", live.sensor.has_value(), radiosDetail(live)),
               step("Clock", live.clock.has_value(), clockDetail(live)),
               step("Finding the client", live.discovered.has_value(), clientDetail(live))},
              std::nullopt, false, false};
    // Both offers depend on the phase having failed. A sensor failure or another holder on record
    // in any other phase offers nothing.
    if (const auto* failure = live.phase.failure()) {
        page.failure = *failure;
        page.resetRadios = live.sensorFailure && live.sensorFailure->isRadios();
        page.takeOver = live.heldBy.has_value();
    }
    return page;
}

} // namespace ProgressTexts

// ---- the strip ----

namespace StripTexts {

// Brings its own separator, so callers append it without a test: 3.7 gives " · cells 3.70 V", and
// a missing power, battery or cell value gives an empty text.
static std::string cellsText(const LiveState& live) {
    if (!live.power || !live.power->battery || !live.power->battery->cell) return {};
    return fmt::format(" \u00b7 cells {:.2f} V", *live.power->battery->cell);
}

std::optional<std::string> detachLine(const LiveState& live, std::string_view zone) {
    if (!live.isRunning()) return std::nullopt;
    // While the sensor is attached, only a running fetch is worth a line. The texts below are for
    // a detached one, whether or not it is being fetched from.
    if (!live.detached) {
        if (live.fetching) return "Fetching the sensor\u2019s recording";
        return std::nullopt;
    }
    const std::string since = Format::clockTime(zone, live.detached->since);
    // The order decides the text: a dropped connection is tested first and wins when gone is set
    // as well. It is also the one detached text without the cell voltage.
    if (live.detached->dropped)
        return "Sensor connection lost at " + since +
               ". The sensor keeps recording for up to 10 min. Plug its cable in again to fetch the recording";
    if (live.detached->gone)
        return "Sensor detached since " + since + cellsText(live) + ". Plug its cable in again to fetch its recording";
    return "Sensor detached since " + since + cellsText(live) + ". Unplug it and walk with the user";
}

std::optional<std::string> ethernetLine(const LiveState& live) {
    if (!live.isRunning() || !live.sensor) return std::nullopt;
    const auto slow = live.sensor->slowLinkSpeed();
    if (!slow) return std::nullopt;
    return fmt::format("Sensor Ethernet at {} Mbit/s. Check the cable", *slow);
}

std::optional<std::string> undervoltageLine(const LiveState& live, std::string_view zone) {
    if (!live.isRunning() || !live.undervoltage) return std::nullopt;
    return "Sensor undervoltage at " + Format::clockTime(zone, *live.undervoltage) +
           ". Its supply is too weak and the capture may drop frames";
}

// Undervoltage comes before the battery. undervoltageLine tests for a running session itself, but
// the battery warning does not, so the test here is needed for it.
std::vector<std::string> powerLines(const LiveState& live, std::string_view zone) {
    std::vector<std::string> lines;
    if (!live.isRunning()) return lines;
    if (auto undervoltage = undervoltageLine(live, zone)) lines.push_back(std::move(*undervoltage));
    if (live.power)
        if (auto battery = live.power->batteryWarning()) lines.push_back(std::move(*battery));
    return lines;
}

std::vector<Warning> macWiFiWarnings(const LiveState& live, const SessionSnapshot* snapshot) {
    std::vector<Warning> kept;
    if (!live.isRunning() || !live.macWiFi) return kept;
    const auto& mac = *live.macWiFi;
    const auto spans = sensorSpans(snapshot, &live);
    // The null test has to come first, since the analyzer is reached through the snapshot. Without
    // a snapshot the answer is false and the warnings are still worked out.
    const bool clientsAP = snapshot && servedByClientsAP(mac, *snapshot->analyzer);
    for (const auto& warning : mac.warnings(spans, clientsAP)) {
        // An idle radio on the channel and a scan are the Overview's chips, not the strip's rows.
        if (!warning.isActive()) continue;
        const auto shell = command(warning);
        kept.push_back({sentence(warning), shell ? std::optional<std::string>(*shell) : std::nullopt});
    }
    return kept;
}

// The order of the calls is the order of the rows: Ethernet, power, then this computer's Wi-Fi.
// The functions called test for a running session themselves; the failure and the note below do
// not, so they outlast it.
Lines lines(const LiveState& live, const SessionSnapshot* snapshot, bool progress, std::string_view zone) {
    Lines lines;
    // The row carries the fetch and the phase separately. An attached sensor being fetched from
    // gives a spinner without Reattach; a detached phase offers Reattach even during a fetch.
    if (auto detach = detachLine(live, zone))
        lines.detach = DetachRow{std::move(*detach), live.fetching, live.phase.is<Phase::Detached>()};
    if (auto ethernet = ethernetLine(live)) lines.warnings.push_back({std::move(*ethernet), std::nullopt});
    for (auto& power : powerLines(live, zone)) lines.warnings.push_back({std::move(power), std::nullopt});
    for (auto& mac : macWiFiWarnings(live, snapshot)) lines.warnings.push_back(std::move(mac));
    if (const auto* failure = live.phase.failure(); failure && !progress)
        lines.failure = FailureRow{*failure, live.sensorFailure && live.sensorFailure->isRadios(), live.heldBy.has_value()};
    if (live.failure)
        lines.note = Note{*live.failure, std::string("The session up to here is on screen") +
                                             (live.record ? " and in its recording." : ".")};
    return lines;
}

} // namespace StripTexts

// ---- the toolbar controls ----

namespace ControlTexts {

// The visitor needs an overload for each phase, so a new phase does not compile until it has a
// symbol here. The texts returned are literals and outlive the call.
std::string_view phaseSymbol(const LiveState& live) {
    struct Symbol {
        bool endedEarly;
        std::string_view operator()(const Phase::Failed&) const { return "exclamationmark.triangle"; }
        std::string_view operator()(const Phase::Connecting&) const { return "cable.connector"; }
        std::string_view operator()(const Phase::Discovering&) const { return "magnifyingglass"; }
        std::string_view operator()(const Phase::Focusing&) const { return "circle.fill"; }
        std::string_view operator()(const Phase::Searching&) const { return "magnifyingglass"; }
        std::string_view operator()(const Phase::Detached&) const { return "figure.walk"; }
        // The only phase whose symbol depends on more than the phase: a finished session with a
        // failure gets the warning triangle in place of the check mark.
        std::string_view operator()(const Phase::Finished&) const {
            return endedEarly ? "exclamationmark.triangle" : "checkmark.circle";
        }
    };
    return std::visit(Symbol{live.failure.has_value()}, live.phase.value);
}

// Starts from all controls off and all texts empty, and switches on what the phase calls for. Help
// texts are set only for controls that are offered.
Controls controls(const LiveState& live, std::optional<LiveRun::Wait> leaveWait) {
    const auto& phase = live.phase;
    Controls c;
    c.spinner = phase.is<Phase::Connecting>() || phase.is<Phase::Discovering>() || phase.is<Phase::Searching>();
    c.recordingDot = phase.is<Phase::Focusing>();
    // The dot says "Recording" whatever came before; any other phase says it ended early when it did.
    c.status = !c.recordingDot && live.failure ? "Ended early" : std::string(phase.title());
    if (!c.recordingDot) c.symbol = phaseSymbol(live);
    c.detach = phase.is<Phase::Focusing>();
    // A refusal disables Detach but leaves it in place, and the help gives the reason after "Not
    // now: ".
    c.detachEnabled = c.detach && !live.detachRefusal;
    if (c.detach) c.detachHelp = live.detachRefusal ? "Not now: " + *live.detachRefusal : std::string(detachHelp);
    c.reattach = phase.is<Phase::Detached>();
    // A moment can be marked from the search for the client on, also while detached, but not while
    // connecting or after the session has failed or finished.
    c.mark = phase.is<Phase::Discovering>() || phase.is<Phase::Focusing>() || phase.is<Phase::Searching>() ||
             phase.is<Phase::Detached>();
    c.stop = live.isRunning();
    if (c.stop) c.stopHelp = phase.is<Phase::Detached>() ? stopDetachedHelp : stopHelp;
    if (phase.is<Phase::Finished>()) {
        // An empty leaveWait is unequal to mist, so it holds nothing back. A finished session with
        // a recording that waits for Mist shows the open button disabled, with the help that
        // explains the wait.
        const bool mist = leaveWait == LiveRun::Wait::mist;
        c.waitingForMist = mist;
        c.openAsReplay = live.record.has_value();
        c.openEnabled = c.openAsReplay && !mist;
        if (c.openAsReplay) c.openHelp = mist ? openWaitingHelp : openHelp;
    }
    return c;
}

// With a start at 100 and now at 160 a running session shows 60 s. Once it no longer runs, now is
// ignored and the text stands still at the given duration.
std::string elapsedText(const LiveState& live, double now, double duration) {
    return Format::duration(live.isRunning() ? now - live.started : duration);
}

// naming is an index into marks and is checked at both ends before use. With two marks, 1 gives
// the time of the second, while 2, a negative number or none gives now.
double markTime(const LiveState& live, std::optional<std::int64_t> naming, double now) {
    if (naming && *naming >= 0 && static_cast<std::size_t>(*naming) < live.marks.size())
        return live.marks[static_cast<std::size_t>(*naming)].time;
    return now;
}

// An empty text and one of only spaces and tabs are both false. A line break counts as a word
// character here.
bool hasWords(std::string_view words) { return words.find_first_not_of(" \t") != std::string_view::npos; }

} // namespace ControlTexts

} // namespace veltrane
