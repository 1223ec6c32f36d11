/*
 * Words Mist client events for the timeline and matches Mist's disconnect reports with disconnects
 * seen on the air. Title, detail and severity all start from the IP-service step that MistView
 * reads from the event; where there is none, they fall back on the event's type string and codes.
 * words() reads that step once for all three. Separately, matchingDisconnect() runs
 * sameDisconnect() over a list of timed events and keeps the nearest match.
 */
#include "snapshot/MistEventKind.hpp"

#include "events/CodeTables.hpp"
#include "host/Notation.hpp"
#include "mist/MistView.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

namespace veltrane::MistEventKind {

using Severity = TimelineEntry::Severity;
using IPService = MistView::IPService;

// Titles by exact Mist type, built once on first call and shared from then on. titleOf looks here
// only for events that are no IP-service step, so an entry for a step's type would not show up
// there. A type without an entry gets its title from inWords.
const std::map<std::string, std::string, std::less<>>& titles() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"CLIENT_ASSOCIATION", "Association"},
        {"CLIENT_REASSOCIATION", "Reassociation"},
        {"CLIENT_ASSOCIATION_FAILURE", "Association failure"},
        {"CLIENT_REASSOCIATION_FAILURE", "Reassociation failure"},
        {"CLIENT_ASSOCIATION_PMKC", "Association with a cached key (PMKC)"},
        {"CLIENT_REASSOCIATION_PMKC", "Reassociation with a cached key (PMKC)"},
        {"CLIENT_AUTHENTICATED", "Authentication"},
        {"CLIENT_AUTHENTICATED_11R", "11r roam"},
        {"CLIENT_AUTHENTICATED_OKC", "OKC roam"},
        {"CLIENT_AUTH_ASSOCIATION", "Authorized and associated"},
        {"CLIENT_AUTH_ASSOCIATION_11R", "Authorized and associated (11r)"},
        {"CLIENT_AUTH_ASSOCIATION_OKC", "Authorized and associated (OKC)"},
        {"CLIENT_AUTH_REASSOCIATION", "Authorized and reassociated"},
        {"CLIENT_AUTH_REASSOCIATION_11R", "Authorized and reassociated (11r)"},
        {"CLIENT_AUTH_REASSOCIATION_OKC", "Authorized and reassociated (OKC)"},
        {"CLIENT_DEAUTHENTICATION", "AP deauthentication"},
        {"CLIENT_DEAUTHENTICATED", "Client deauthentication"},
        {"CLIENT_DEASSOCIATION", "Disassociation"},
        {"SA_QUERY_TIMEOUT", "SA Query timed out"},
        {"RADIUS_DAS_NOTIFY", "RADIUS disconnect or change of authorization"},
        {"REPEATED_AUTH_FAILURES", "Blocked: repeated authorization failure"},
        {"MARVIS_EVENT_CLIENT_AUTH_FAILURE", "Authorization failure"},
        {"MARVIS_EVENT_CLIENT_AUTH_FAILURE_11R", "11r authorization failure"},
        {"MARVIS_EVENT_CLIENT_AUTH_FAILURE_OKC", "OKC authorization failure"},
        {"MARVIS_EVENT_CLIENT_AUTH_DENIED", "802.11 authentication denied"},
        {"MARVIS_EVENT_SAE_AUTH_FAILURE", "SAE authentication failure"},
        {"MARVIS_EVENT_CLIENT_MAC_AUTH_FAILURE", "MAC authentication failure"},
        {"MARVIS_EVENT_CLIENT_MAC_AUTH_SUCCESS", "MAC authentication success"},
        {"MARVIS_EVENT_CLIENT_FBT_FAILURE", "11r fast transition failure"},
        {"MARVIS_EVENT_CLIENT_FBT_SUCCESS", "11r fast transition"},
        {"MARVIS_EVENT_WLC_FT_KEY_NOT_FOUND", "11r key lookup failure"},
        {"MARVIS_EVENT_STA_LEAVING", "Client roamed away"},
        {"MARVIS_EVENT_ROAMING_SUCCESS", "Roam"},
        {"MARVIS_EVENT_ROAMING_SLOW_ROAM", "Slow roam (full login)"},
        {"MARVIS_EVENT_ROAMING_SLOW_LLR_ROAM", "Slow 11r roam"},
        {"MARVIS_EVENT_ROAMING_SLOW_OKC_ROAM", "Slow OKC roam"},
        {"MARVIS_EVENT_ROAMING_NOT_FAST_ROAM", "Not a fast roam"},
        {"MARVIS_EVENT_ROAMING_INTERBAND_ROAM", "Roam to another band"},
        {"MARVIS_EVENT_ROAMING_SIGNAL_SUBOPTIMAL_ROAM", "Roam to a weaker AP"},
        {"MARVIS_EVENT_ROAMING_ERROR_STICKY_CLIENT", "Sticky client"},
        {"MARVIS_EVENT_CAPTIVE_PORTAL_AUTHORIZED", "Portal login"},
        {"MARVIS_EVENT_CAPTIVE_PORTAL_FAILURE", "Portal login failed"},
    };
    return table;
}

static bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

static bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return contains(text, part); });
}

// Each of these takes the event's IP-service step as MistView reads it, so that the three words of
// one event read it once.
using Step = std::optional<IPService>;

// The step decides first, and only without one is the type searched for telling words. The failure
// words are tried before the disconnect words, so a type holding both is a failure.
// SA_QUERY_TIMEOUT is a failure, CLIENT_DEASSOCIATION a notice, and an event without a type is
// normal.
static Severity severityOf(const MistClientEvent& event, const Step& step) {
    if (step) {
        if (step->failed) return Severity::failure;
        // Of the steps that worked, only DHCP counts as a success; the others stay normal.
        return step->kind == IPService::Kind::dhcp ? Severity::success : Severity::normal;
    }
    const std::string_view type = event.type ? std::string_view(*event.type) : std::string_view();
    if (containsAny(type, {"FAIL", "DENIED", "REJECT", "TIMEOUT"})) return Severity::failure;
    if (containsAny(type, {"DEAUTH", "DISASSOC", "DEASSOC", "DISCONNECT"})) return Severity::notice;
    return Severity::normal;
}

// Both blocked types are accepted for either kind of step; the kind then decides whether the title
// speaks of the address or of the DNS server.
static bool blocksOwnAddress(std::string_view type) {
    return type == "MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED" || type == "MARVIS_EVENT_CLIENT_STATIC_IP_BLOCKED";
}

static std::string stepTitle(const IPService& step) {
    switch (step.kind) {
    case IPService::Kind::dhcp: return step.failed ? "DHCP failed" : "Address from DHCP";
    case IPService::Kind::address:
        if (blocksOwnAddress(step.type)) return "Static IP address blocked";
        if (step.type == "MARVIS_EVENT_INVALID_CLIENT_IP") return "Invalid IP address";
        // The title of every other address step; unlike the other kinds, this one does not look at
        // step.failed.
        return "Bad address from DHCP";
    case IPService::Kind::arp: return step.failed ? "No answer from the gateway" : "Gateway answered ARP";
    case IPService::Kind::dns:
        if (blocksOwnAddress(step.type)) return "Own DNS server blocked";
        return step.failed ? "DNS failed" : "DNS answered";
    }
    return "Mist event";
}

// The type without "MARVIS_EVENT_", its pieces between "_" in lower case joined by blanks, the
// first letter upper-cased. Case is changed in ASCII letters only, so no multi-byte character is
// ever cut.
static std::string inWords(std::string_view type) {
    static constexpr std::string_view prefix = "MARVIS_EVENT_";
    std::string rest;
    rest.reserve(type.size());
    for (std::size_t i = 0; i < type.size();) {
        // The prefix is dropped wherever it occurs, not just at the front. The position i stays
        // below the size here, which substr needs in order not to throw.
        if (type.substr(i, prefix.size()) == prefix) {
            i += prefix.size();
            continue;
        }
        rest += type[i++];
    }
    std::string words;
    words.reserve(rest.size());
    std::size_t start = 0;
    // The bound includes rest.size(), so a trailing "_" leads to one last empty piece. Setting
    // start to stop + 1 then moves past the end and finishes the loop.
    while (start <= rest.size()) {
        const auto stop = std::min(rest.find('_', start), rest.size());
        // Empty pieces are skipped, so doubled or outer underscores leave no extra blanks:
        // "MARVIS_EVENT_FOO__BAR" becomes "Foo bar".
        if (stop > start) {
            if (!words.empty()) words += ' ';
            for (std::size_t i = start; i < stop; ++i) {
                const char c = rest[i];
                words += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
        start = stop + 1;
    }
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
    return words;
}

// Goes from the most specific source to the least: the step, the table, then the type in words. An
// event with neither step nor type has nothing to be named by and gets the general title.
static std::string titleOf(const MistClientEvent& event, const Step& step) {
    if (step) return stepTitle(*step);
    if (!event.type) return "Mist event";
    const auto& table = titles();
    if (const auto found = table.find(*event.type); found != table.end()) return found->second;
    return inWords(*event.type);
}

// "<prefix> <code>" and " (<name>)" when the table names the code, after ", " unless first.
static void addCoded(std::string& text, std::string_view prefix, std::int64_t code,
                     std::optional<std::string_view> name) {
    if (!text.empty()) text += ", ";
    fmt::format_to(std::back_inserter(text), "{} {}", prefix, code);
    if (name) fmt::format_to(std::back_inserter(text), " ({})", *name);
}

// Below a minute the finer latency text is used, from 60 s on the worded duration.
static std::string latencyWords(double seconds) {
    return seconds >= 60 ? Notation::duration(seconds) : latencyText(seconds);
}

// Collects the parts in a fixed order: how long the step took, reason, authorization reason,
// status, RADIUS timeout, time since the association. Parts that are absent are left out, and when
// none is left the result is none, not an empty string.
static std::optional<std::string> detailOf(const MistClientEvent& event, const Step& step) {
    std::string text;
    const auto add = [&](std::string_view part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (step && step->latency) add("took " + latencyWords(*step->latency));
    const auto reason = event.reasonCode;
    // A code of 0 is treated like an absent one, here and for the two codes below.
    if (reason && *reason != 0) addCoded(text, "reason", *reason, ReasonCode::nameOf(*reason));
    // Shown only when it adds something: reason 23 with authorization reason 23 gives one part,
    // while 23 and 15 give two. A reason of 0 does not hide it.
    if (const auto authorization = event.authorizationReasonCode;
        authorization && *authorization != 0 && !(reason && *reason == *authorization))
        addCoded(text, "authorization reason", *authorization, ReasonCode::nameOf(*authorization));
    if (const auto status = event.statusCode; status && *status != 0)
        addCoded(text, "status", *status, Codes::statusName(*status));
    // This code is looked for among the event's text codes, apart from the numeric status handled
    // above, so both may appear.
    if (std::find(event.textCodes.begin(), event.textCodes.end(), MistClientEvent::radiusTimeoutCode) !=
        event.textCodes.end())
        add("the RADIUS server did not answer (514)");
    // The step's own time since the association takes precedence; the event's is used when there
    // is no step or the step has none.
    const auto since = step && step->sinceAssociation ? step->sinceAssociation : event.sinceAssociation;
    if (since) {
        // The trailing "_" matters: CLIENT_AUTH_ASSOCIATION gets "logged in", CLIENT_AUTHENTICATED
        // does not.
        const bool login = event.type && event.type->starts_with("CLIENT_AUTH_");
        add((login ? "logged in " : "") + latencyWords(*since) + " after the association");
    }
    if (text.empty()) return std::nullopt;
    return text;
}

Severity severity(const MistClientEvent& event) { return severityOf(event, MistView::ipService(event)); }
std::string title(const MistClientEvent& event) { return titleOf(event, MistView::ipService(event)); }
std::optional<std::string> detail(const MistClientEvent& event) { return detailOf(event, MistView::ipService(event)); }

// For callers that need all three words: it reads the step once, where calling title, detail and
// severity would read it three times. The results are the same.
Words words(const MistClientEvent& event) {
    const auto step = MistView::ipService(event);
    return {titleOf(event, step), detailOf(event, step), severityOf(event, step)};
}

bool isConnectStep(const MistClientEvent& event) {
    if (!event.type) return false;
    const std::string_view type = *event.type;
    // Asked before the "_FAILURE" test, so an IP-service type counts as a connect step even when
    // it reports a failure.
    if (MistView::ipServiceTypes().contains(type)) return true;
    // Keeps out types such as CLIENT_ASSOCIATION_FAILURE, which the prefixes below would let in.
    // CLIENT_DEAUTHENTICATED matches none of those prefixes.
    if (type.ends_with("_FAILURE")) return false;
    return type.starts_with("CLIENT_ASSOCIATION") || type.starts_with("CLIENT_REASSOCIATION") ||
           type.starts_with("CLIENT_AUTH_") || type.starts_with("CLIENT_AUTHENTICATED");
}

// Accepts 2.4 GHz in both spellings, "24" and "2.4". Any other text gives none, as an absent band
// does.
std::optional<Band> band(const std::optional<std::string>& mistBand) {
    if (!mistBand) return std::nullopt;
    if (*mistBand == "24" || *mistBand == "2.4") return Band::ghz24;
    if (*mistBand == "5") return Band::ghz5;
    if (*mistBand == "6") return Band::ghz6;
    return std::nullopt;
}

namespace {

// What a seen disconnect was, for the comparison with Mist's report.
struct SeenDisconnect {
    bool disassociation = false;
    // None when the seen event carries no reason; sameDisconnect then does without comparing
    // reasons.
    std::optional<std::int64_t> reason;
};

} // namespace

// Gives none for every kind of event that is no disconnect, which sameDisconnect takes as no
// match. A stale disconnect carries its own flag for which of the two frames it was.
static std::optional<SeenDisconnect> seenDisconnect(const Event::Kind& kind) {
    if (const auto* k = kind.as<Event::Kind::Deauthentication>()) return SeenDisconnect{false, k->reason};
    if (const auto* k = kind.as<Event::Kind::Disassociation>()) return SeenDisconnect{true, k->reason};
    if (const auto* k = kind.as<Event::Kind::StaleDisconnect>()) return SeenDisconnect{k->disassociation, k->reason};
    return std::nullopt;
}

// True when Mist's report and the seen event can be one and the same disconnect. mistSensorTime
// must be on the same clock as seen.time. Time, AP, kind and reason must all agree, but an AP or a
// seen reason that is unknown does not count against a match, whereas Mist's own reason must be
// there and not be 0.
bool sameDisconnect(const MistClientEvent& mist, const Event& seen, double mistSensorTime) {
    // Times 1.0 s apart pass, 1.2 s apart do not. Written as a negated <= so that a NaN time is
    // turned away too.
    if (!(std::fabs(mistSensorTime - seen.time) <= 1.1)) return false;
    if (!mist.reasonCode || *mist.reasonCode == 0) return false;
    if (mist.bssid && seen.ap && *mist.bssid != *seen.ap) return false;
    const auto disconnect = seenDisconnect(seen.kind);
    if (!disconnect || !mist.type) return false;
    // The two deauthentication types differ in who sent the frame: the first must come from the
    // AP, the second from the client. A disassociation is accepted from either side.
    if (*mist.type == "CLIENT_DEAUTHENTICATION") {
        if (disconnect->disassociation || seen.fromClient) return false;
    } else if (*mist.type == "CLIENT_DEAUTHENTICATED") {
        if (disconnect->disassociation || !seen.fromClient) return false;
    } else if (*mist.type == "CLIENT_DEASSOCIATION") {
        if (!disconnect->disassociation) return false;
    } else {
        return false;
    }
    return !disconnect->reason || *disconnect->reason == *mist.reasonCode;
}

// Returns the matching event nearest in time, or null when none matches. The pointer is the one
// held in the list, so it is good only as long as the caller keeps that event alive.
const MistClientEvent* matchingDisconnect(const Event& seen, std::span<const TimedMistEvent> mist) {
    const MistClientEvent* best = nullptr;
    double bestDistance = 0;
    for (const auto& timed : mist) {
        if (!timed.event || !sameDisconnect(*timed.event, seen, timed.time)) continue;
        const double distance = std::fabs(timed.time - seen.time);
        // Only a strictly smaller distance replaces the best so far, so of two events equally far
        // away the earlier in the list stays.
        if (best && !(distance < bestDistance)) continue;
        best = timed.event;
        bestDistance = distance;
    }
    return best;
}

} // namespace veltrane::MistEventKind
