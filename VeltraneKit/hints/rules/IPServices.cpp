/*
 * Judges the DHCP, address, ARP and DNS events that Mist reports and folds them into one hint. For
 * each kind ranksAbove picks the worst event, and isProblem then keeps those that failed or were
 * too slow; if none remain, the check passes. The evidence lists the worst event of each kind
 * seen, fine ones included, and the sentence joins the problems. Title, short text, outcome and
 * time come from the first problem alone, so the order in which ipServices visits the kinds is a
 * ranking.
 */
#include "hints/rules/APSideRules.hpp"
#include "hints/rules/Losses.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/ServiceRules.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::HintEngine {

namespace {

using Service = MistView::IPService;
using Kind = Service::Kind;

// The three Mist types that change the wording; every other type counts by its kind and failure.
constexpr std::string_view invalidAddressType = "MARVIS_EVENT_INVALID_CLIENT_IP";

bool isInvalid(const Service& event) { return event.type == invalidAddressType; }
bool isBlocked(const Service& event) {
    return event.type == "MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED" || event.type == "MARVIS_EVENT_CLIENT_STATIC_IP_BLOCKED";
}

// A missing latency counts as 0, so among otherwise equal events it ranks below one with a
// measured wait.
double latencyOf(const Service& event) { return event.latency.value_or(0); }

// A failure above a success; a failure the network names above an invalid address (which can be
// the client's own doing); then the longer wait.
bool ranksAbove(const Service& a, const Service& b) {
    if (a.failed != b.failed) return a.failed;
    if (isInvalid(a) != isInvalid(b)) return !isInvalid(a);
    // Equal events rank neither way, so the selection loop keeps the one that came first. The wait
    // matters only when the first two tests tie: a failure without a latency still ranks above a
    // success that took 9 s.
    return latencyOf(a) > latencyOf(b);
}

// A failure counts whatever its latency. A success counts only if its kind has a limit and the
// wait reaches it: with a limit of 2 s, 2.0 s is a problem and 1.9 s is not.
bool isProblem(const Service& event, const HintConfiguration& configuration) {
    if (event.failed) return true;
    const auto limit = slowLimit(configuration, event.kind);
    return limit && latencyOf(event) >= *limit;
}

std::string value(const Service& event) {
    if (event.failed) return std::string(event.status()) + " (" + event.type + ")";
    // Tests the optional itself and not latencyOf, so an unmeasured success reads "ok" and not as
    // a wait of zero.
    if (!event.latency) return "ok";
    return serviceDurationText(*event.latency);
}

// Starts in lower case because ipServices joins several phrases with "; " and raises only the
// first letter of the result.
std::string phrase(const Service& event) {
    if (event.kind == Kind::address) {
        if (isBlocked(event)) return "the network blocks the client\u2019s static IP address";
        if (isInvalid(event)) return "the client\u2019s IP address is invalid";
        return "the DHCP server gave the client a bad address";
    }
    if (event.kind == Kind::dns && isBlocked(event)) return "the network blocks the client\u2019s own DNS server";
    std::string words(Service::label(event.kind));
    if (event.failed) return words + " failed";
    return words + " took " + serviceDurationText(latencyOf(event));
}

std::string title(const Service& event) {
    switch (event.kind) {
    case Kind::dhcp: return event.failed ? "No address from DHCP" : "Slow DHCP";
    case Kind::address:
        if (isBlocked(event)) return "Static IP address blocked";
        return isInvalid(event) ? "Invalid IP address" : "Bad address from DHCP";
    case Kind::arp: return event.failed ? "The gateway does not answer" : "Slow gateway";
    case Kind::dns:
        if (!event.failed) return "Slow DNS";
        return isBlocked(event) ? "Own DNS server blocked" : "DNS fails";
    }
    // Not reached from ipServices, which picks events of the four kinds above only.
    return "";
}

// What shows that the link itself loses frames, beside a DHCP problem that may be only that.
void addLossEvidence(const HintFacts& facts, const HintConfiguration& configuration, std::vector<Evidence>& evidence) {
    const auto percent = [](std::optional<double> share) {
        return share ? Notation::percent(*share, 1) : std::string(RuleText::dash);
    };
    // Added even when a share is missing, which then shows as a dash, so the reader can see which
    // direction was not measured.
    evidence.push_back({"BA success DL/UL", percent(facts.downlinkSuccess) + " / " + percent(facts.uplinkSuccess),
                        "< " + percent(configuration.baLow)});
    if (const auto again = facts.retransmitHigh(configuration)) {
        // Decides which source the row is credited to. A missing capture share counts as 0, so
        // Mist is credited if it has a figure and the capture saw too little of the downlink: a
        // share of 0.3 against a limit of 0.5, for instance.
        const bool byMist = facts.downlinkSuccess && facts.mistSentAgain &&
                            facts.downlinkCaptureShare.value_or(0) < configuration.retransmitCaptureShare;
        evidence.push_back({"the AP\u2019s frames sent again", percent(again), "\u2265 " + percent(configuration.retransmitHigh),
                            byMist ? Evidence::Source::mist : Evidence::Source::sensor});
    }
    // The client's own repeats are added only while the uplink success is not low, since a low one
    // already shows in the first row. The capture must also have seen enough of the uplink for the
    // retry fraction to count.
    if (facts.uplinkSuccess && *facts.uplinkSuccess >= configuration.baLow && facts.uplinkCaptureShare &&
        *facts.uplinkCaptureShare >= configuration.retransmitCaptureShare && facts.uplinkRetryFraction &&
        *facts.uplinkRetryFraction >= configuration.retransmitHigh)
        evidence.push_back(Losses::clientSentAgainEvidence(*facts.uplinkRetryFraction,
                                                           "\u2265 " + percent(configuration.retransmitHigh)));
}

} // namespace

// Takes seconds: 0.25 is written in milliseconds, 1.5 as "1.5 s", and an infinite value or one
// that is not a number as a dash.
std::string serviceDurationText(double seconds) {
    if (!std::isfinite(seconds)) return std::string(RuleText::dash);
    if (seconds < 1) return Notation::milliseconds(seconds);
    return Notation::fixed(seconds, 1) + " s";
}

Check::Result ipServices(const HintFacts& facts, const HintConfiguration& configuration) {
    // An absent list means there is no Mist data, an empty one that Mist reported no such event.
    // Both are untested, never passed, but each gives its own reason.
    if (!facts.ipServices) return Check::Untested{std::string(UntestedReason::noMist)};
    if (facts.ipServices->empty()) return Check::Untested{std::string(UntestedReason::noDHCPOrDNS)};

    std::vector<Service> worst;
    // This order decides which problem leads. With a slow DHCP and a failed DNS the title is "Slow
    // DHCP", and the DNS failure appears only in the sentence and the evidence.
    for (const Kind kind : {Kind::dhcp, Kind::address, Kind::arp, Kind::dns}) {
        const Service* choice = nullptr;
        for (const auto& event : *facts.ipServices)
            if (event.kind == kind && (!choice || ranksAbove(event, *choice))) choice = &event;
        if (choice) worst.push_back(*choice);
    }
    std::vector<Service> problems;
    for (const auto& event : worst)
        if (isProblem(event, configuration)) problems.push_back(event);
    if (problems.empty()) return Check::Passed{};

    Hint hint;
    for (const auto& event : worst) {
        std::optional<std::string> threshold;
        if (const auto limit = slowLimit(configuration, event.kind)) threshold = "\u2265 " + serviceDurationText(*limit);
        hint.evidence.push_back({std::string(Service::label(event.kind)), value(event), threshold, Evidence::Source::mist});
    }
    std::string sentence;
    for (const auto& event : problems) {
        if (!sentence.empty()) sentence += "; ";
        sentence += phrase(event);
    }
    sentence = RuleText::upperFirst(sentence);
    const Service& first = problems.front();
    hint.shortText = RuleText::upperFirst(phrase(first));
    hint.title = title(first);

    // An invalid address may accompany a DHCP problem without changing the picture. A DNS or ARP
    // problem beside it makes this false, and the hint then goes upstream even on a lossy link.
    const bool dhcpOnly = std::all_of(problems.begin(), problems.end(), [](const Service& event) {
        return event.kind == Kind::dhcp || isInvalid(event);
    });
    // Lost frames can break DHCP with a healthy server, so the outcome is left undecided and the
    // loss figures are added for the reader to weigh.
    if (first.kind == Kind::dhcp && dhcpOnly && linkLosesFrames(facts, configuration)) {
        hint.text = sentence + " (Mist), on a link that loses frames. DHCP crosses the air too.";
        hint.outcome = Outcome::undecided;
        addLossEvidence(facts, configuration, hint.evidence);
    } else if (isInvalid(first)) {
        hint.text = sentence + " (Mist). A static address from another network is the client\u2019s doing, an address "
                               "from another VLAN the network\u2019s.";
        hint.outcome = Outcome::undecided;
    } else {
        hint.text = sentence + " (Mist).";
        // A block concerns an address or DNS server set on the client itself, hence the client's
        // side; other problems that get here lie behind the AP.
        hint.outcome = isBlocked(first) ? Outcome::clientSide : Outcome::upstream;
    }
    hint.time = first.time;
    return hint;
}

} // namespace veltrane::HintEngine
