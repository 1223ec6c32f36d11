/*
 * Turns what a sensor check found into the texts and flags the sheet shows. A status read that
 * succeeded and one that threw go through separate overloads of makeSensorLine, which fill the
 * same SensorLine, and both judge the sensor's software against the given sources through
 * SensorFit. The remaining functions derive the notes on this computer's Wi-Fi, the USB port
 * advice and the reason Start waits. Nothing is kept between calls: each result is built from the
 * arguments alone.
 */
#include "SensorReadiness.hpp"

#include "overview/MacWiFiTexts.hpp"
#include "probes/LocalNetwork.hpp"
#include "sensor/SensorLink.hpp"
#include "sensor/SensorStatus.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane::newsession {

namespace {

// The separator depends on the text so far, so {"a", "b"} gives "a, b" and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The fit a failed read's output tells, kept only when it is not current.
std::optional<SensorFit> failedFit(const std::exception& error, const SensorIdentity& sensor, const SensorSources& sources) {
    // The pointer form of the cast yields null for other exception types instead of throwing. Only
    // a failed command goes on, since its output is parsed below as a status.
    const auto* failed = dynamic_cast<const SensorError*>(&error);
    if (sensor.simulated || !failed || failed->kind() != SensorError::Kind::commandFailed) return std::nullopt;
    SensorFit fit(SensorStatus(failed->output()).software, sources);
    if (fit.verdict == SensorFit::Verdict::current) return std::nullopt;
    return fit;
}

// Both comparisons are strict, so spans that merely touch do not overlap: 5170 to 5190 and 5190 to
// 5210 give false. The band is not compared.
bool overlaps(const ChannelSpan& a, const ChannelSpan& b) { return a.low < b.high && b.low < a.high; }

} // namespace

SensorLine makeSensorLine(std::string_view output, const SensorIdentity& sensor, const SensorSources& sources) {
    const SensorStatus status(output);
    SensorLine line;
    // A simulated sensor returns before the software is judged, so its line is ok and carries no
    // fit, notes or USB speeds.
    if (sensor.simulated) {
        line.text = sensor.name + (status.capAOnly() ? ", capA only" : "");
        line.ok = true;
        return line;
    }
    SensorFit fit(status.software, sources);
    // These two verdicts end the line early: ok stays false and no readiness text, notes or reset
    // hint is added that would suggest a usable sensor.
    if (fit.verdict == SensorFit::Verdict::tooOld || fit.verdict == SensorFit::Verdict::incomplete) {
        line.text = fit.verdict == SensorFit::Verdict::tooOld ? "software too old for this app" : "software install cut off";
        line.ok = false;
        line.fit = fit;
        return line;
    }
    line.text = status.capAOnly() ? "ready, capA only" : "ready, both radios";
    line.ok = true;
    if (status.holder) line.notes.push_back("In use by " + status.holder->description() + ". Start offers to take it over");
    if (const auto slow = status.slowLinkSpeed())
        line.notes.push_back(fmt::format("Sensor Ethernet at {} Mbit/s. Check the cable", *slow));
    // At most one power note is added: a battery warning takes precedence, and the summary is used
    // only on battery without one.
    if (status.power) {
        if (auto warning = status.power->batteryWarning()) {
            line.notes.push_back(std::move(*warning));
        } else if (status.power->onBattery()) {
            if (const auto summary = status.power->summary()) line.notes.push_back("Sensor " + *summary);
        }
    }
    line.usbSpeeds = status.usbSpeeds();
    // A verdict that is neither current nor one of the two refused above still travels with the
    // line, while ok stays true.
    if (fit.verdict != SensorFit::Verdict::current) line.fit = fit;
    if (status.capAOnly()) line.reset = "capB not in the sensor. A roam to another channel goes unseen.";
    return line;
}

// The failure's kind picks the text. Missing radios and failed checks also try to read a software
// fit from the error's output; a connection failure leaves the fit empty.
SensorLine makeSensorLine(const std::exception& error, std::optional<bool> localNetworkDenied,
                          const SensorIdentity& sensor, const SensorSources& sources) {
    const SensorFailure failure(error);
    SensorLine line;
    line.ok = false;
    switch (failure.kind()) {
    case SensorFailure::Kind::radios: {
        std::vector<std::string> radios;
        for (Radio radio : failure.radioList()) radios.emplace_back(rawValue(radio));
        line.text = "missing: " + joined(radios);
        if (!sensor.simulated) line.reset = "USB power off and on can bring a missing stick back.";
        line.fit = failedFit(error, sensor, sources);
        break;
    }
    case SensorFailure::Kind::checks:
        line.text = "not ready: " + joined(failure.checkNames());
        line.fit = failedFit(error, sensor, sources);
        break;
    case SensorFailure::Kind::connection:
        // An empty optional does not equal true, so an unknown permission state falls back to the
        // failure's own text.
        line.text = "not reachable: " +
                    (localNetworkDenied == true ? std::string(LocalNetwork::deniedMessage) : failure.text());
        break;
    }
    return line;
}

std::vector<MacNote> macNotes(const std::optional<MacWiFi>& mac, const std::optional<ChannelSpan>& client,
                              const std::optional<ChannelSpan>& roamTarget) {
    if (!mac) return {};
    std::vector<std::pair<std::string, ChannelSpan>> labelled;
    if (client) labelled.emplace_back("the client", *client);
    if (roamTarget) labelled.emplace_back("the roam target", *roamTarget);
    std::vector<ChannelSpan> spans;
    for (const auto& [label, span] : labelled) spans.push_back(span);

    // The client is listed first, so it names the note when the span overlaps both channels. The
    // last return covers a span that overlaps neither.
    const auto labelOf = [&](const ChannelSpan& own) {
        for (const auto& [label, span] : labelled)
            if (overlaps(own, span)) return label;
        return std::string("the client");
    };
    const auto onChannel = [&](const ChannelSpan& own) {
        return "Mac Wi-Fi on " + text(own) + ", " + labelOf(own) + "’s channel. Keep its traffic low while recording";
    };
    std::vector<MacNote> notes;
    for (const auto& warning : mac->warnings(spans, false)) {
        if (const auto* same = std::get_if<MacWiFi::Warning::SameChannel>(&warning.value)) {
            notes.push_back({onChannel(same->span), false});
        } else if (const auto* busy = std::get_if<MacWiFi::Warning::TrafficOnChannel>(&warning.value)) {
            notes.push_back({onChannel(busy->span), true});
        } else if (std::holds_alternative<MacWiFi::Warning::Scanning>(warning.value)) {
            notes.push_back({"Mac Wi-Fi on but not connected, so it scans", false});
        } else if (std::holds_alternative<MacWiFi::Warning::Bluetooth>(warning.value)) {
            // Looks for the first channel on 2.4 GHz: with the client on 5 GHz and the roam target
            // on 2.4 GHz, the note names the roam target.
            const auto low = std::find_if(labelled.begin(), labelled.end(),
                                          [](const auto& entry) { return entry.second.band == Band::ghz24; });
            const std::string label = low == labelled.end() ? "the client" : low->first;
            notes.push_back({"Bluetooth on, " + label + " on 2.4 GHz. Turn it off", true});
        }
    }
    return notes;
}

// capA is paired with the client's band and capB with the roam target's, the latter derived from
// its primary frequency. Both radios get an entry even when the band is unknown.
std::vector<PortAdvice> portAdvice(const std::map<Radio, int>& usbSpeeds, const std::optional<ChannelSpan>& client,
                                   const std::optional<RoamTarget>& roamTarget) {
    std::map<Radio, std::optional<Band>> bands;
    bands[Radio::capA] = client ? std::optional<Band>(client->band) : std::nullopt;
    bands[Radio::capB] = roamTarget ? bandFromFrequency(roamTarget->channel.primaryMHz) : std::nullopt;
    return PortAdvice::advise(usbSpeeds, bands);
}

// The first matching reason wins, so a session held elsewhere hides an update under way. A fit
// that does not block the session falls through to the general waiting text.
std::string startStatus(bool heldElsewhere, bool updating, bool resetting, const std::optional<SensorFit>& fit) {
    if (heldElsewhere) return "Another window’s session holds the sensor. Stop it there first.";
    if (updating) return "Updating the sensor.";
    if (resetting) return "Resetting the radios.";
    if (fit && fit->blocksSession()) return "Update the sensor’s software first.";
    return "Waiting for the sensor.";
}

} // namespace veltrane::newsession
