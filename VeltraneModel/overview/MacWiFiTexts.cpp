/*
 * Works out which channels the sensor occupies and whether the Mac shares the client's AP, and
 * puts Mac Wi-Fi warnings into words. Spans come from a snapshot's recorded tunes or, without any,
 * from the live lock. Each warning goes through a visitor that picks the wording by the type it
 * holds, and both visitors name channels through the same text function, so chip and sentence
 * agree.
 */
#include "overview/MacWiFiTexts.hpp"

#include "analysis/channels/Channels.hpp"
#include "host/Notation.hpp"
#include "live/plan/run/LiveState.hpp"
#include "session/SessionAnalyzer.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane {

// How long ago the computer's address may last have been served and still count as on the
// client's AP.
static constexpr double servedSpan = 60;

std::vector<ChannelSpan> sensorSpans(const SessionSnapshot* snapshot, const LiveState* live) {
    std::vector<ChannelSpan> spans;
    // The conditional yields a temporary optional, which this reference keeps alive until the
    // function returns.
    const auto& metadata = snapshot ? *snapshot->metadata : std::nullopt;
    if (metadata && !metadata->tunes.empty()) {
        for (const Radio radio : allRadios) {
            // Searching from the back finds the radio's latest entry in list order. With tunes
            // capA, capB, capA, the third entry stands for capA and the second for capB. A radio
            // without a tune adds no span.
            const auto last = std::find_if(metadata->tunes.rbegin(), metadata->tunes.rend(),
                                           [radio](const SessionMetadata::Tune& tune) { return tune.radio == radio; });
            if (last == metadata->tunes.rend()) continue;
            if (auto span = ChannelSpan::make(last->primaryMHz, last->widthMHz, last->center1MHz))
                spans.push_back(*span);
        }
        // Returns even when no tune gave a valid span: once tunes are recorded, the live lock is
        // not consulted, so the two sources never mix.
        return spans;
    }
    if (!live || !live->lock) return spans;
    for (const auto* lock : {&live->lock->capA, &live->lock->capB}) {
        // Either radio may be without a lock; the other still contributes its span.
        if (!*lock) continue;
        const auto& center = (*lock)->monitorCenter1MHz();
        if (auto span = ChannelSpan::make((*lock)->channel().primaryMHz, (*lock)->monitorWidth(),
                                          center ? std::optional<std::int64_t>(*center) : std::nullopt))
            spans.push_back(*span);
    }
    return spans;
}

bool servedByClientsAP(const MacWiFi& mac, const SessionAnalyzer& analyzer) {
    // Without an address the answer is false and the analyzer is not asked.
    return mac.address && analyzer.sharesClientAP(*mac.address, servedSpan);
}

std::string text(const ChannelSpan& span) {
    // A span without a channel number falls back to its band and primary frequency, so the text is
    // never empty.
    if (const auto channel = span.channel()) return Notation::channelText(span.band, *channel, 0, true);
    return fmt::format("{} GHz {} MHz", rawValue(span.band), span.primaryMHz);
}

namespace {

// An empty result means the warning has no chip and appears only as a sentence. std::visit needs
// an overload for every alternative, so a new warning type does not compile until it is handled
// here and in SentenceOf.
struct ChipOf {
    std::optional<std::string> operator()(const MacWiFi::Warning::SameChannel& w) const {
        if (w.clientsAP) return "Mac Wi-Fi on the client\u2019s AP, " + text(w.span);
        return "Mac Wi-Fi on " + text(w.span) + ", where the sensor listens";
    }
    std::optional<std::string> operator()(const MacWiFi::Warning::Scanning&) const {
        return "Mac Wi-Fi on but not connected, so it scans";
    }
    std::optional<std::string> operator()(const MacWiFi::Warning::TrafficOnChannel&) const { return std::nullopt; }
    std::optional<std::string> operator()(const MacWiFi::Warning::AWDL&) const { return std::nullopt; }
    std::optional<std::string> operator()(const MacWiFi::Warning::Bluetooth&) const { return std::nullopt; }
};

struct SentenceOf {
    std::string operator()(const MacWiFi::Warning::SameChannel& w) const {
        if (w.clientsAP) return "This Mac\u2019s Wi-Fi is on the client\u2019s AP, " + text(w.span) +
                                ". Keep this Mac\u2019s traffic light.";
        return "This Mac\u2019s Wi-Fi is on " + text(w.span) +
               ", where the sensor listens. Keep this Mac\u2019s traffic light.";
    }
    std::string operator()(const MacWiFi::Warning::TrafficOnChannel& w) const {
        // Both variants start with "on", because the fragment is placed straight after "carries
        // traffic " and followed by a comma.
        const std::string where = w.clientsAP ? "on the client\u2019s AP, " + text(w.span)
                                              : "on " + text(w.span) + ", where the sensor listens";
        return "This Mac\u2019s Wi-Fi carries traffic " + where +
               ", and takes the client\u2019s airtime. Stop the traffic, move to another band or turn Wi-Fi off.";
    }
    std::string operator()(const MacWiFi::Warning::AWDL& w) const {
        // A frequency that maps to no channel number shows as "ch ?", so the sentence stays whole.
        const auto channel = Channels::channel(w.frequencyMHz);
        return "AirDrop and Handoff transmit on ch " + (channel ? std::to_string(*channel) : std::string("?")) +
               ", where the sensor listens. Take awdl0 down in Terminal, with an admin password.";
    }
    std::string operator()(const MacWiFi::Warning::Scanning&) const {
        return "This Mac\u2019s Wi-Fi is on but not connected, so it scans every channel.";
    }
    std::string operator()(const MacWiFi::Warning::Bluetooth&) const {
        return "This Mac\u2019s Bluetooth is on, and the sensor listens on 2.4 GHz. Turn it off.";
    }
};

} // namespace

std::optional<std::string> chip(const MacWiFi::Warning& warning) { return std::visit(ChipOf{}, warning.value); }

std::string sentence(const MacWiFi::Warning& warning) { return std::visit(SentenceOf{}, warning.value); }

// Only the AWDL warning comes with a command, the counterpart to its sentence about Terminal; the
// others return none.
std::optional<std::string_view> command(const MacWiFi::Warning& warning) {
    if (std::holds_alternative<MacWiFi::Warning::AWDL>(warning.value)) return MacWiFi::awdlCommand;
    return std::nullopt;
}

} // namespace veltrane
