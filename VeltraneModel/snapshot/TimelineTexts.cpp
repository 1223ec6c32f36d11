// The detail texts of timeline rows: the disconnect reason hidden by management frame protection,
// the possible kinds of an encrypted action frame by its size, the encrypted Block Ack setup, the
// BSS Transition Management request and its candidates, the roam and the anomaly.

#include "snapshot/TimelineEntry.hpp"

#include "analysis/channels/Channels.hpp"
#include "events/CodeTables.hpp"
#include "events/EventWords.hpp"
#include "hints/rules/RoamRules.hpp"
#include "host/Notation.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/MistEventKind.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace veltrane {

using Severity = TimelineEntry::Severity;

// Empty parts are skipped, and the separator depends on whether anything has been written yet, not
// on the index. An empty first part therefore leaves no stray separator: "a", "", "b" with ", "
// gives "a, b".
static std::string joinedText(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The frame's own reason is unreadable, so the text borrows the one from the Mist event that
// matchingDisconnect pairs with it. The answer can change from one build to the next, as later
// Mist samples arrive.
std::string TimelineEntry::pmfReasonText(const Event& event, std::span<const TimedMistEvent> mist,
                                         std::optional<double> lastMistSample) {
    std::string text(Codes::encryptedReason);
    const auto* match = MistEventKind::matchingDisconnect(event, mist);
    if (match && match->reasonCode) {
        text += fmt::format(", in Mist reason {}", *match->reasonCode);
        if (const auto name = ReasonCode::nameOf(*match->reasonCode)) text += fmt::format(" ({})", *name);
    } else if (lastMistSample && *lastMistSample - event.time >= 30) {
        text += ", Mist logged none";
    } else {
        text += ", only in Mist";
    }
    return text;
}

// Size is the only evidence here, so the result lists every kind that fits and may hold several or
// none. The steps run one way, from stepY to stepX to stepW, and the order of the tests is the
// order of the words. From the AP, 20 bytes give a neighbor report response, a BTM request and,
// through stepX, a link measurement report; 8 bytes give nothing.
std::vector<std::string> TimelineEntry::actionKinds(std::int64_t n, bool fromClient, std::size_t ssidLength,
                                                    bool ssidMissing, bool ftOverDS) {
    std::vector<std::string> kinds;
    // The tests of the sizes run in the three steps below; each step says where the walk goes on.
    const auto stepW = [&] {
        if (n == 12)
            kinds.emplace_back("an ADDBA with its extension");
        else if (n >= 100 && ftOverDS)
            kinds.emplace_back("an FT action (over the DS)");
    };
    const auto stepX = [&] {
        // Size 12 is left out of this test so that it falls through to stepW as an ADDBA with its
        // extension. This branch also goes on to stepW, because a frame of 100 bytes or more may
        // be an FT action as well; sizes 9 and 6 stop here.
        if (n == 11 || n >= 13) {
            kinds.emplace_back("a link measurement report");
            stepW();
        } else if (n == 9) {
            kinds.emplace_back("an ADDBA without its answer");
        } else if (n == 6) {
            kinds.emplace_back("a Block Ack teardown (DELBA)");
        } else {
            stepW();
        }
    };
    const auto stepY = [&] {
        if (n == 5)
            kinds.emplace_back("a link measurement request");
        else if (n == 4)
            kinds.emplace_back("an SA Query");
        else
            stepX();
    };

    if (fromClient) {
        if (n == 3) kinds.emplace_back("a neighbor report request");
        // The sign is tested before the cast, since a negative size would turn into a huge
        // unsigned number. With an SSID of 7 characters, a size of 12 matches.
        if (!ssidMissing && n >= 0 && static_cast<std::uint64_t>(n) == ssidLength + 5)
            kinds.emplace_back("a neighbor report request with the SSID");
        if (n == 4 || n >= 19) kinds.emplace_back("a BTM query");
        if (n == 5 || n == 11 || n >= 20) kinds.emplace_back("a BTM response");
        // Going straight to stepX loses nothing, because stepY's own tests are for sizes 5 and 4,
        // which cannot occur in this branch.
        if (n == 8 || n >= 34) {
            kinds.emplace_back("a radio measurement report (11k)");
            stepX();
        } else {
            stepY();
        }
        return kinds;
    }
    if (n == 3)
        kinds.emplace_back("an empty neighbor report response");
    else if (n >= 18)
        kinds.emplace_back("a neighbor report response");
    if (n == 7 || n >= 19) {
        kinds.emplace_back("a BTM request");
        // From 23 bytes on, the measurement request has to be told before the link measurement
        // report. The report and stepW that follow are what stepX would do for such a size, so a
        // change to stepX's first branch belongs here too.
        if (n >= 23) {
            kinds.emplace_back("a radio measurement request (11k)");
            kinds.emplace_back("a link measurement report");
            stepW();
        } else {
            stepX();
        }
    } else {
        stepY();
    }
    return kinds;
}

std::string TimelineEntry::actionFrameText(std::int64_t size, bool fromClient, std::size_t ssidLength, bool ssidMissing,
                                           bool ftOverDS) {
    const auto kinds = actionKinds(size, fromClient, ssidLength, ssidMissing, ftOverDS);
    auto text = fmt::format("{} byte{}, encrypted (PMF)", size, size == 1 ? "" : "s");
    // An empty list must return here, as front() on an empty vector is undefined.
    if (kinds.empty()) return text + ": no kind of this size";
    text += ": " + kinds.front();
    for (std::size_t i = 1; i < kinds.size(); ++i) text += ", or " + kinds[i];
    return text;
}

// The originator is the side that sent the request, also in the row of the response, which the
// other side sent. A TID appears only when a later Block Ack Request revealed it; otherwise that
// part stays empty and the sentence ends before it.
std::pair<std::string, std::string> TimelineEntry::BlockAckSetup::words() const {
    const std::string originator = originatorIsClient ? "client" : "AP";
    const std::string tidPart =
        tid ? fmt::format(", TID {} by the {}\u2019s next Block Ack Request", *tid, originator) : std::string();
    if (request) return {"ADDBA request", "Block Ack setup, encrypted, known by its size and its answer" + tidPart};
    return {"ADDBA response",
            "Block Ack setup, encrypted, known by its size as the answer to the " + originator + "\u2019s request" + tidPart};
}

// A time unit is 1.024 ms, hence the factor, and dividing by 1000 gives seconds. A timer of 50
// with a beacon interval of 200 makes 50 × 200 × 1.024 / 1000 = 10.24, shown with one decimal.
std::string TimelineEntry::disassociationTimerText(std::int64_t timer, std::optional<std::int64_t> beaconInterval) {
    const double interval = static_cast<double>(beaconInterval.value_or(100));
    return " in " + Notation::count(timer, "beacon interval") + " (" +
           Notation::decimal(static_cast<double>(timer) * interval * 1.024 / 1000, 1) + " s)";
}

// A request with no flag set also gives empty text, so the result does not tell it from a missing
// request.
std::string TimelineEntry::btmText(const std::optional<BTMRequest>& request, std::optional<std::int64_t> beaconInterval) {
    if (!request) return "";
    std::vector<std::string> parts;
    if (request->disassociationImminent) {
        std::string part = "disassociation imminent";
        // The timer is told only beside the imminent flag, and a timer of 0 is treated like a
        // missing one, so no countdown of zero intervals appears.
        if (request->disassociationTimer && *request->disassociationTimer > 0)
            part += disassociationTimerText(*request->disassociationTimer, beaconInterval);
        parts.push_back(std::move(part));
    }
    if (request->essDisassociationImminent) parts.emplace_back("ESS disassociation imminent");
    if (request->terminationIncluded) parts.emplace_back("BSS termination");
    if (request->preferredCandidates) parts.emplace_back("preferred candidates");
    if (request->abridged) parts.emplace_back("abridged");
    return joinedText(parts, ", ");
}

// The band of a global operating class, for classes 81 to 137 only.
static std::optional<Band> bandOfClass(std::int64_t operatingClass) {
    // The class comes from a received frame and can hold any number, so the range is checked
    // before the lookup and the narrowing to int. The band matters because channel numbers repeat
    // between bands: channel 1 exists at both 2.4 and 6 GHz.
    if (operatingClass < 81 || operatingClass > 137) return std::nullopt;
    return Channels::operatingClass(static_cast<int>(operatingClass)).band;
}

std::string TimelineEntry::candidatesText(const std::vector<NeighborReport>& candidates, const APNames& apNames) {
    if (candidates.empty()) return "no candidates";
    std::vector<std::string> parts;
    for (const auto& candidate : candidates) {
        auto part = apNames.label(candidate.bssid) + " on " +
                    Notation::channelText(bandOfClass(candidate.operatingClass), candidate.channel, 0, true);
        if (candidate.preference) part += fmt::format(", preference {}", *candidate.preference);
        parts.push_back(std::move(part));
    }
    // Candidates are parted by semicolons because a single one may contain a comma before its
    // preference.
    return (candidates.size() == 1 ? "candidate " : "candidates ") + joinedText(parts, "; ");
}

// Refused, failed and unfinished roams return from the switch without any times; only a completed
// one reaches the durations below.
std::pair<std::string, Severity> TimelineEntry::roamText(const Roam& roam, double slowRoam, const APNames& apNames) {
    auto text = apNames.label(roam.from) + " \u2192 " + apNames.label(roam.to) + ", " +
                roamMethodText(roam.method(), roam.akm);
    switch (roam.outcome.kind) {
    case Roam::Outcome::Case::refused:
        text += fmt::format(", refused: status {}", roam.outcome.status);
        if (const auto name = Codes::statusName(roam.outcome.status)) text += fmt::format(" ({})", *name);
        return {text, Severity::failure};
    case Roam::Outcome::Case::failed: return {text + ", failed", Severity::failure};
    case Roam::Outcome::Case::incomplete: return {text + ", not finished", Severity::normal};
    case Roam::Outcome::Case::completed: break;
    }
    // The roam is timed from when the client left the old AP, or from its start when that moment
    // is unknown. With start 10.000, left 10.020, rejoined 10.070 and done 10.100, it took 80 ms,
    // of which 50 ms were off the air.
    const double from = roam.left.value_or(roam.start);
    if (roam.done) text += " in " + Notation::milliseconds(*roam.done - from);
    // Without a rejoin time the start stands in, which can lie before the leaving and make the
    // difference negative; the clamp then shows 0.
    if (roam.left)
        text += " (off the air " + Notation::milliseconds(std::max(0.0, roam.rejoined.value_or(roam.start) - *roam.left)) +
                ")";
    // A completed roam without an end time counts as 0, so it is not marked slow under a positive
    // threshold. A duration equal to slowRoam already counts as slow.
    const double duration = roam.done ? *roam.done - from : 0;
    return {text, duration >= slowRoam ? Severity::notice : Severity::normal};
}

// Each piece starts with its own "; ", so the result is a suffix for text that already stands, and
// is empty when the fact has neither a wait nor a signal change.
std::string TimelineEntry::roamFactText(const HintFacts::RoamFact& fact) {
    std::string text;
    if (const auto wait = fact.waitText(); !wait.empty()) text += "; waited for " + wait;
    if (const auto change = fact.signalChangeText()) text += "; " + *change + " at the sensor";
    return text;
}

namespace {

// The visitor for std::visit, which needs a call that fits each alternative of Anomaly::Kind: a
// new kind without an overload here does not compile.
struct AnomalyWords {
    std::pair<std::string, std::string> operator()(const Anomaly::ProbeStorm& storm) const {
        return {"Probe storm", fmt::format("{} probe requests within {} s", storm.count, Format::number(storm.window))};
    }
    std::pair<std::string, std::string> operator()(const Anomaly::WeakerRoam& roam) const {
        return {"Roam to a weaker BSS", roam.from.description() + " \u2192 " + roam.to.description() + ", " +
                                            Notation::dB(std::round(roam.difference)) + " weaker at the sensor"};
    }
    std::pair<std::string, std::string> operator()(const Anomaly::ChannelSwitch& change) const {
        auto detail = change.bssid.description() + " from " +
                      (change.from ? fmt::format("ch {}", change.from->primary) : std::string("?")) +
                      fmt::format(" to ch {}", change.channel);
        // Mode 1 asks stations to stop sending until the switch. Radar is inferred from the
        // channel being left, not the new one, so an unknown old channel gets the general wording.
        if (change.mode == 1)
            detail += change.from && Channels::isDFS(change.from->primaryMHz) ? ", radar on a DFS channel"
                                                                              : ", transmissions stop until the switch";
        return {"Channel switch", std::move(detail)};
    }
};

} // namespace

std::pair<std::string, std::string> TimelineEntry::anomalyWords(const Anomaly::Kind& kind) {
    return std::visit(AnomalyWords{}, kind);
}

TimelineEntry::Words TimelineEntry::eventWords(const Event::Kind& kind, const APNames& apNames) {
    EventWords words(kind, apNames);
    const auto [category, severity] = eventStyle(kind);
    return {std::move(words.title), std::move(words.detail), category, severity};
}

} // namespace veltrane
