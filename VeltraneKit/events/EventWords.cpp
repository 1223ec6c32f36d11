/*
 * Puts an event kind into words in three forms: a title with detail and story, a compact line of a
 * slug and `key=value` fields, and that line with codes explained. `EventWords` and `line` visit
 * the kind's variant and pick the matching overload of `words` or `lineOf`, so a new kind needs
 * one of each. `explainedLine` builds on the compact form and adds names for a few kinds. Optional
 * values that are absent are left out by two small builders, `Parts` and `Line`. Nothing here
 * keeps state between calls; apart from the constant tables, the text depends on the kind and, for
 * access point labels, on the `APNames` passed in.
 */
#include "events/EventWords.hpp"

#include "events/CodeTables.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace veltrane {

using Kind = Event::Kind;
using Int = Kind::Int;

// ---- names of the words' own tables ----

using NameRow = std::pair<std::int64_t, std::string_view>;

// Scans from the front, so rows need no particular order and the first match wins. The view
// returned points at a string literal and stays valid after the call.
template <std::size_t N>
static std::optional<std::string_view> lookUp(const std::array<NameRow, N>& rows, std::int64_t code) {
    for (const auto& [candidate, name] : rows)
        if (candidate == code) return name;
    return std::nullopt;
}

// The size must equal the number of rows. A larger one would compile and leave rows of code 0 with
// an empty name, so that 0 would be found as a known code.
static constexpr std::array<NameRow, 11> eapTypes{{
    {1, "Identity"},
    {2, "Notification"},
    {3, "Nak"},
    {4, "MD5"},
    {13, "TLS"},
    {21, "TTLS"},
    {25, "PEAP"},
    {26, "MSCHAPv2"},
    {43, "FAST"},
    {52, "PWD"},
    {55, "TEAP"},
}};

std::optional<std::string_view> EAPType::name(std::int64_t type) { return lookUp(eapTypes, type); }

// Authentication algorithm numbers (IEEE 802.11-2020 9.4.1.1).
static constexpr std::array<NameRow, 7> authenticationAlgorithms{{
    {0, "Open System"},
    {1, "Shared Key"},
    {2, "FT"},
    {3, "SAE"},
    {4, "FILS"},
    {5, "FILS PFS"},
    {6, "FILS PK"},
}};

// Radio measurement actions (IEEE 802.11-2020 9.6.6.1).
static constexpr std::array<NameRow, 4> radioMeasurementActions{{
    {0, "radio measurement request"},
    {1, "radio measurement report"},
    {2, "link measurement request"},
    {3, "link measurement report"},
}};

// Fast BSS transition actions (IEEE 802.11-2020 9.6.8.1), as titles and as slugs.
static constexpr std::array<NameRow, 4> ftActionTitles{{
    {1, "FT request"},
    {2, "FT response"},
    {3, "FT confirm"},
    {4, "FT ack"},
}};
// Has the same codes as the titles and must be kept in step with them. A code missing here falls
// back to `ft-action`, one missing there to "FT action".
static constexpr std::array<NameRow, 4> ftActionSlugs{{
    {1, "ft-request"},
    {2, "ft-response"},
    {3, "ft-confirm"},
    {4, "ft-ack"},
}};

static std::string_view eapolKeyName(EapolKeyMessage message) {
    switch (message) {
    case EapolKeyMessage::m1: return "4-way M1";
    case EapolKeyMessage::m2: return "4-way M2";
    case EapolKeyMessage::m3: return "4-way M3";
    case EapolKeyMessage::m4: return "4-way M4";
    case EapolKeyMessage::group1: return "group key 1/2";
    case EapolKeyMessage::group2: return "group key 2/2";
    case EapolKeyMessage::request: return "EAPOL-Key request";
    case EapolKeyMessage::unknown: return "EAPOL-Key";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new message is not handled.
    return "EAPOL-Key";
}

// AKM suite types of fast BSS transition: a reassociation with one of them carries the PMKR1Name.
static bool isFTAKM(Int akm) {
    static constexpr std::array<std::int64_t, 8> ft{3, 4, 9, 13, 16, 17, 19, 25};
    // Without an AKM the answer is false. For example, 4 gives true and 2 gives false.
    return akm && std::find(ft.begin(), ft.end(), *akm) != ft.end();
}

// ---- the detail line ----

namespace {

// Parts in their fixed order; absent and empty parts are left out, the rest joined with ", ".
class Parts {
public:
    Parts& add(std::optional<std::string> part) {
        // Dropping empty strings here is what lets `text` take an empty `out` as the sign of the
        // first part; an empty part would otherwise upset the separators.
        if (part && !part->empty()) parts_.push_back(std::move(*part));
        return *this;
    }
    bool empty() const { return parts_.empty(); }
    std::string text() const {
        std::string out;
        for (const auto& part : parts_) {
            if (!out.empty()) out += ", ";
            out += part;
        }
        return out;
    }

private:
    std::vector<std::string> parts_;
};

// A slug followed by its present fields, each " key=value".
class Line {
public:
    explicit Line(std::string_view slug) : text_(slug) {}
    Line& field(std::string_view key, std::optional<std::string> value) {
        // Unlike an empty part in `Parts`, a value that is present but empty is still written, as
        // `key=`. Values go in as they are, without quotes or escapes.
        if (value) text_ += fmt::format(" {}={}", key, *value);
        return *this;
    }
    std::string text() const { return text_; }

private:
    std::string text_;
};

} // namespace

// Numbers of the detail line go through `Notation`; those of the compact line go through
// `decimal`, which writes bare digits.
static std::string number(std::int64_t n) { return Notation::integer(n); }

// "<prefix> <value>", absent without a value.
static std::optional<std::string> labelled(std::string_view prefix, Int value) {
    if (!value) return std::nullopt;
    return fmt::format("{} {}", prefix, number(*value));
}

// "<prefix> <code>" and " (<name>)" when the table names the code.
static std::optional<std::string> coded(std::string_view prefix, Int code,
                                        std::optional<std::string_view> (*name)(std::int64_t)) {
    // Text comes back whenever there is a code, named or not: EAP type 25 reads "type 25 (PEAP)"
    // and 99 reads "type 99". `disconnectWords` relies on this when it dereferences the result.
    if (!code) return std::nullopt;
    auto text = fmt::format("{} {}", prefix, number(*code));
    if (const auto known = name(*code)) text += fmt::format(" ({})", *known);
    return text;
}

static std::optional<std::string> statusPart(Int status) { return coded("status", status, Codes::statusName); }
static std::optional<std::string> btmStatusPart(Int status) { return coded("status", status, Codes::btmStatusName); }
static std::optional<std::string> akmPart(Int akm) { return coded("AKM", akm, Codes::akmName); }
static std::optional<std::string> eapTypePart(Int type) { return coded("type", type, EAPType::name); }
static std::optional<std::string> reasonPart(Int reason) { return coded("reason", reason, ReasonCode::nameOf); }

static std::optional<std::string> candidatesPart(Int count) {
    // A count of 0 is a value and is still shown; only an unknown count leaves the part out.
    if (!count) return std::nullopt;
    return Notation::count(*count, "candidate");
}

static std::optional<std::string> targetPart(const std::optional<MACAddress>& target, const APNames& apNames) {
    if (!target) return std::nullopt;
    return "target " + apNames.label(*target);
}

// ---- words of each kind ----

static EventWords sameStory(std::string title, std::string detail) {
    // The copy has to be taken before the title is moved into the constructor's arguments.
    auto story = title;
    return EventWords(std::move(title), std::move(detail), std::move(story));
}

// Three outcomes: a known reason is shown with its code and name, a reason hidden by encryption is
// said to be hidden, and a frame that had none gets an empty detail. `disconnectLine` makes the
// same distinction for the compact form.
static EventWords disconnectWords(bool disassociation, Int reason, bool reasonAbsent) {
    std::string detail;
    if (reason) detail = *reasonPart(reason);
    // An unprotected frame without a reason code hid nothing: there is simply no reason to show.
    else if (!reasonAbsent) detail = fmt::format("{}, only in Mist", Codes::encryptedReason);
    return sameStory(disassociation ? "Disassociation" : "Deauthentication", std::move(detail));
}

static EventWords words(const Kind::Authentication& k, const APNames&) {
    Parts detail;
    if (k.algorithm) {
        // A known algorithm is shown by name alone, without its number. Algorithm 3 with sequence
        // 1 and no status reads "SAE, seq 1"; an unlisted 9 reads "algorithm 9, seq 1".
        const auto name = lookUp(authenticationAlgorithms, *k.algorithm);
        detail.add(name ? std::string(*name) : *labelled("algorithm", k.algorithm));
    }
    detail.add(labelled("seq", k.sequence)).add(statusPart(k.status));
    return sameStory("Authentication", detail.text());
}

static EventWords words(const Kind::AssociationRequest& k, const APNames&) {
    Parts detail;
    detail.add(akmPart(k.akm));
    if (k.pmkid) {
        // Both conditions are needed. A first association with an FT AKM and a PMKID is worded as
        // PMK caching or OKC, as is a reassociation whose AKM is unknown.
        const bool ft = k.reassociation && isFTAKM(k.akm);
        detail.add(fmt::format("PMKID: {}", ft ? "PMKR1Name of 802.11r" : "PMK caching or OKC"));
    }
    return sameStory(k.reassociation ? "Reassociation request" : "Association request", detail.text());
}

static EventWords words(const Kind::AssociationResponse& k, const APNames&) {
    Parts detail;
    detail.add(statusPart(k.status)).add(labelled("AID", k.aid));
    return sameStory(k.reassociation ? "Reassociation response" : "Association response", detail.text());
}

static EventWords words(const Kind::Deauthentication& k, const APNames&) {
    return disconnectWords(false, k.reason, k.reasonAbsent);
}

static EventWords words(const Kind::Disassociation& k, const APNames&) {
    return disconnectWords(true, k.reason, k.reasonAbsent);
}

static EventWords words(const Kind::StaleDisconnect& k, const APNames&) {
    // Title and detail are those of an ordinary disconnect; only the story is replaced, to say
    // that the BSS was no longer the client's.
    auto w = disconnectWords(k.disassociation, k.reason, k.reasonAbsent);
    w.story = k.disassociation ? "Disassociated on a BSS it had left" : "Deauthenticated on a BSS it had left";
    return w;
}

static EventWords words(const Kind::BtmRequest& k, const APNames&) {
    Parts detail;
    detail.add(candidatesPart(k.candidates));
    // Comparing the optional with true leaves the part out both for false and for unknown.
    if (k.disassociationImminent == true) detail.add("disassociation imminent");
    return sameStory("BTM request", detail.text());
}

static EventWords words(const Kind::BtmResponse& k, const APNames& apNames) {
    Parts detail;
    detail.add(btmStatusPart(k.status)).add(targetPart(k.target, apNames));
    return sameStory("BTM response", detail.text());
}

static EventWords words(const Kind::RadioMeasurement& k, const APNames&) {
    // The title names the amendment and the detail the action. The fallback can be dereferenced
    // because `action` is a plain number, so `labelled` always has a value to print.
    const auto name = lookUp(radioMeasurementActions, k.action);
    return EventWords("802.11k", name ? std::string(*name) : *labelled("action", k.action),
                      "Radio measurement (802.11k)");
}

static EventWords words(const Kind::NeighborReportResponse& k, const APNames&) {
    return EventWords("Neighbor report", candidatesPart(k.candidates).value_or(""), "Neighbor report");
}

static EventWords words(const Kind::SaQuery& k, const APNames&) {
    std::string detail;
    // Padded to four hexadecimal digits, the width of the two-byte identifier: 10 becomes 0x000a.
    if (k.transaction) detail = fmt::format("transaction 0x{:04x}", *k.transaction);
    return EventWords(k.action == 0 ? "SA Query request" : "SA Query response", std::move(detail), "SA Query");
}

static EventWords words(const Kind::FtAction& k, const APNames& apNames) {
    Parts detail;
    // The title tells which of the four steps this is, while the story is the same for all of
    // them.
    detail.add(targetPart(k.target, apNames)).add(statusPart(k.status));
    return EventWords(std::string(lookUp(ftActionTitles, k.action).value_or("FT action")), detail.text(),
                      "Fast transition prepared (FT)");
}

static EventWords words(const Kind::ProtectedAction&, const APNames&) {
    return sameStory("Encrypted action frame",
                     "content encrypted (PMF) and its size unknown, so one of BTM, 11k, FT, SA Query or Block Ack "
                     "setup");
}

static EventWords words(const Kind::EncryptedSAQuery& k, const APNames&) {
    // The detail names the evidence that `refineEncryptedAction` asked for: a disconnect in the
    // clear before a request, a request before a response. If those rules change, these texts must
    // follow. The story equals that of an SA Query sent in the clear.
    if (k.request)
        return EventWords("SA Query request",
                          "encrypted, by its size, right after the AP\u2019s deauthentication or disassociation in "
                          "the clear",
                          "SA Query");
    return EventWords("SA Query response", "encrypted, by its size, right after the client\u2019s SA Query request",
                      "SA Query");
}

static EventWords words(const Kind::Action& k, const APNames&) {
    Parts detail;
    // With neither value known the detail is empty and the title stands alone.
    detail.add(labelled("category", k.category)).add(labelled("action", k.action));
    return sameStory("Action frame", detail.text());
}

static EventWords words(const Kind::EapolKey& k, const APNames&) {
    const std::string title(eapolKeyName(k.message));
    // Both group messages share one story, so the two halves of a key update read alike. The other
    // messages use their own title as the story.
    const bool group = k.message == EapolKeyMessage::group1 || k.message == EapolKeyMessage::group2;
    return EventWords(title, labelled("replay counter", k.replayCounter).value_or(""),
                      group ? "Group key update" : title);
}

static EventWords words(const Kind::EapRequest& k, const APNames&) {
    Parts detail;
    detail.add(eapTypePart(k.type)).add(labelled("id", k.id));
    return sameStory("EAP request", detail.text());
}

static EventWords words(const Kind::EapResponse& k, const APNames&) {
    Parts detail;
    detail.add(eapTypePart(k.type)).add(labelled("id", k.id));
    if (k.identityHash) detail.add("identity hash " + *k.identityHash);
    return sameStory("EAP response", detail.text());
}

static EventWords words(const Kind::EapSuccess& k, const APNames&) {
    return sameStory("EAP success", labelled("id", k.id).value_or(""));
}

static EventWords words(const Kind::EapFailure& k, const APNames&) {
    return sameStory("EAP failure", labelled("id", k.id).value_or(""));
}

static EventWords words(const Kind::OperatingMode& k, const APNames&) {
    const auto& mode = k.mode;
    // Holds what the client asked for and serves both detail and story, so the source of the mode
    // must not be added to it.
    Parts asked;
    if (mode.rxStreams) asked.add(Notation::count(*mode.rxStreams, "stream"));
    if (mode.width) asked.add(fmt::format("{} MHz", number(*mode.width)));

    if (!mode.smPowerSave) {
        // A copy, so that the source reaches the detail alone. With a width of 80 and no stream
        // count, the detail is "80 MHz" followed by the source, and the story ends in "asked for
        // 80 MHz".
        Parts detail = asked;
        detail.add(fmt::format("by {}", OperatingMode::rawValue(mode.source)));
        return EventWords("Operating mode", detail.text(), "The client asked for " + asked.text());
    }
    // The return above guarantees that the setting is present here. Streams and width, if there
    // are any, follow it after a colon, and the source is not shown in this case.
    const std::string setting(OperatingMode::rawValue(*mode.smPowerSave));
    auto detail = setting;
    if (!asked.empty()) detail += ": " + asked.text();
    return EventWords("SM power save", std::move(detail), "The client set SM power save " + setting);
}

static EventWords words(const Kind::BtmQuery&, const APNames&) {
    return EventWords("BTM query", "the client asks for candidates", "The client asked for a better AP");
}

static EventWords words(const Kind::NeighborReportRequest&, const APNames&) {
    return EventWords("Neighbor report request", "", "Neighbor report");
}

static EventWords words(const Kind::EncryptedBlockAckSetup&, const APNames&) {
    return sameStory("Block Ack setup", "encrypted, by its size and its answer");
}

static EventWords words(const Kind::EapolStart&, const APNames&) { return sameStory("EAPOL-Start", ""); }

static EventWords words(const Kind::EapolLogoff&, const APNames&) {
    return EventWords("EAPOL-Logoff", "", "Logged off");
}

static EventWords words(const Kind::EncryptedLogoff&, const APNames&) {
    // Title and story match those of a logoff in the clear; the detail tells that this one was
    // inferred from its size.
    return EventWords("EAPOL-Logoff", "encrypted, by its size", "Logged off");
}

// Each overload builds its result from three strings with the other constructor, so the assignment
// does not come back here.
EventWords::EventWords(const Event::Kind& kind, const APNames& apNames) {
    *this = std::visit([&](const auto& c) { return words(c, apNames); }, kind.value);
}

// ---- the one-line form ----

static std::optional<std::string> decimal(Int value) {
    if (!value) return std::nullopt;
    return fmt::format("{}", *value);
}

static std::optional<std::string> address(const std::optional<MACAddress>& value) {
    if (!value) return std::nullopt;
    // The compact form is made without `APNames`, so it shows the address itself where the detail
    // line shows a label.
    return value->description();
}

static std::optional<std::string> yesNo(std::optional<bool> value) {
    // False is written as "no" and only an unknown value is left out. The `pmkid` field works
    // differently: it is "yes" or missing.
    if (!value) return std::nullopt;
    return *value ? "yes" : "no";
}

static std::string disconnectLine(bool disassociation, Int reason, bool reasonAbsent) {
    Line line(disassociation ? "disassociation" : "deauthentication");
    // Reason 7 gives `deauthentication reason=7`, a hidden reason gives `deauthentication
    // reason=encrypted`, and a frame without one gives the slug alone.
    if (reason) line.field("reason", decimal(reason));
    else if (!reasonAbsent) line.field("reason", "encrypted");
    return line.text();
}

static std::string lineOf(const Kind::Authentication& k) {
    // `field` returns a reference to the temporary `Line`. That works because `text` returns a
    // copy before the temporary ends; keeping the reference would not.
    return Line("authentication")
        .field("algorithm", decimal(k.algorithm))
        .field("seq", decimal(k.sequence))
        .field("status", decimal(k.status))
        .text();
}

static std::string lineOf(const Kind::AssociationRequest& k) {
    return Line(k.reassociation ? "reassociation-request" : "association-request")
        .field("akm", decimal(k.akm))
        .field("pmkid", k.pmkid ? std::optional<std::string>("yes") : std::nullopt)
        .text();
}

static std::string lineOf(const Kind::AssociationResponse& k) {
    return Line(k.reassociation ? "reassociation-response" : "association-response")
        .field("status", decimal(k.status))
        .field("aid", decimal(k.aid))
        .text();
}

static std::string lineOf(const Kind::Deauthentication& k) { return disconnectLine(false, k.reason, k.reasonAbsent); }
static std::string lineOf(const Kind::Disassociation& k) { return disconnectLine(true, k.reason, k.reasonAbsent); }
static std::string lineOf(const Kind::StaleDisconnect& k) {
    return disconnectLine(k.disassociation, k.reason, k.reasonAbsent) + " stale";
}

static std::string lineOf(const Kind::BtmRequest& k) {
    return Line("btm-request")
        .field("disassoc_imminent", yesNo(k.disassociationImminent))
        .field("candidates", decimal(k.candidates))
        .text();
}

static std::string lineOf(const Kind::BtmResponse& k) {
    return Line("btm-response").field("status", decimal(k.status)).field("target", address(k.target)).text();
}

static std::string lineOf(const Kind::RadioMeasurement& k) {
    return Line("radio-measurement").field("action", decimal(k.action)).text();
}

static std::string lineOf(const Kind::NeighborReportResponse& k) {
    return Line("neighbor-report-response").field("candidates", decimal(k.candidates)).text();
}

static std::string lineOf(const Kind::SaQuery& k) {
    std::optional<std::string> transaction;
    if (k.transaction) transaction = fmt::format("0x{:04x}", *k.transaction);
    // Everything but 0 is worded as a response. `actionKind` creates this kind for actions 0 and 1
    // only.
    return Line(k.action == 0 ? "sa-query-request" : "sa-query-response").field("transaction", transaction).text();
}

static std::string lineOf(const Kind::FtAction& k) {
    return Line(lookUp(ftActionSlugs, k.action).value_or("ft-action"))
        .field("target", address(k.target))
        .field("status", decimal(k.status))
        .text();
}

static std::string lineOf(const Kind::ProtectedAction&) { return "protected-action"; }

static std::string lineOf(const Kind::EncryptedSAQuery& k) {
    // Uses the slugs of the readable SA Query and adds a bare word, so a search for the slug finds
    // both.
    return k.request ? "sa-query-request encrypted" : "sa-query-response encrypted";
}

static std::string lineOf(const Kind::Action& k) {
    return Line("action").field("category", decimal(k.category)).field("action", decimal(k.action)).text();
}

static std::string lineOf(const Kind::EapolKey& k) {
    return Line("eapol-key")
        .field("message", std::string(rawValue(k.message)))
        .field("replay", decimal(k.replayCounter))
        .text();
}

static std::string lineOf(const Kind::EapRequest& k) {
    return Line("eap-request").field("id", decimal(k.id)).field("type", decimal(k.type)).text();
}

static std::string lineOf(const Kind::EapResponse& k) {
    return Line("eap-response")
        .field("id", decimal(k.id))
        .field("type", decimal(k.type))
        .field("identity", k.identityHash)
        .text();
}

static std::string lineOf(const Kind::EapSuccess& k) { return Line("eap-success").field("id", decimal(k.id)).text(); }
static std::string lineOf(const Kind::EapFailure& k) { return Line("eap-failure").field("id", decimal(k.id)).text(); }

static std::string lineOf(const Kind::OperatingMode& k) {
    const auto& mode = k.mode;
    std::string source(OperatingMode::rawValue(mode.source));
    // Fields are separated by spaces, so spaces inside the source become hyphens: "a b" is written
    // as `source=a-b`.
    std::replace(source.begin(), source.end(), ' ', '-');
    std::optional<std::string> smPowerSave;
    if (mode.smPowerSave) smPowerSave = std::string(OperatingMode::rawValue(*mode.smPowerSave));
    return Line("operating-mode")
        .field("source", source)
        .field("rx_nss", decimal(mode.rxStreams))
        .field("width", decimal(mode.width))
        .field("sm_power_save", smPowerSave)
        .text();
}

static std::string lineOf(const Kind::BtmQuery&) { return "btm-query"; }
static std::string lineOf(const Kind::NeighborReportRequest&) { return "neighbor-report-request"; }
static std::string lineOf(const Kind::EncryptedBlockAckSetup&) { return "block-ack-setup encrypted"; }
static std::string lineOf(const Kind::EapolStart&) { return "eapol-start"; }
static std::string lineOf(const Kind::EapolLogoff&) { return "eapol-logoff"; }
static std::string lineOf(const Kind::EncryptedLogoff&) { return "eapol-logoff encrypted"; }

std::string line(const Event::Kind& kind) {
    return std::visit([](const auto& c) { return lineOf(c); }, kind.value);
}

// ---- the explained line ----

static std::string withName(std::string line, std::optional<std::string_view> name) {
    // The name is appended to the finished line, after its last field. Without a name the line
    // comes back unchanged.
    if (name) line += fmt::format(" ({})", *name);
    return line;
}

// A refusal's status is named; success is not.
static std::optional<std::string_view> refusalName(Int status) {
    // An unknown status and a status of 0 both give no name. The detail line differs here:
    // `statusPart` looks up 0 as well.
    if (!status || *status == 0) return std::nullopt;
    return Codes::statusName(*status);
}

static std::optional<std::string_view> reasonName(Int reason) {
    // A hidden reason has no number to look up, so a line with `reason=encrypted` gets no name.
    if (!reason) return std::nullopt;
    return ReasonCode::nameOf(*reason);
}

std::string explainedLine(const Event::Kind& kind) {
    if (const auto* k = kind.as<Kind::Authentication>()) return withName(line(kind), refusalName(k->status));
    if (const auto* k = kind.as<Kind::AssociationResponse>()) return withName(line(kind), refusalName(k->status));
    if (const auto* k = kind.as<Kind::Deauthentication>()) return withName(line(kind), reasonName(k->reason));
    if (const auto* k = kind.as<Kind::Disassociation>()) return withName(line(kind), reasonName(k->reason));
    // Calls `disconnectLine` itself instead of `line`, since `line` would add the bare word
    // "stale", which the closing phrase replaces. The name goes in before that phrase.
    if (const auto* k = kind.as<Kind::StaleDisconnect>())
        return withName(disconnectLine(k->disassociation, k->reason, k->reasonAbsent), reasonName(k->reason)) +
               ", on a BSS the client had left";
    if (const auto* k = kind.as<Kind::BtmResponse>()) {
        std::optional<std::string_view> name;
        // Looked up for every status that is present, including 0, unlike the statuses that pass
        // through `refusalName`.
        if (k->status) name = Codes::btmStatusName(*k->status);
        return withName(line(kind), name);
    }
    if (kind.is<Kind::ProtectedAction>()) return line(kind) + " (encrypted by PMF)";
    // Kinds not treated above, among them those with nothing to name, read the same as in the
    // compact form.
    return line(kind);
}

} // namespace veltrane
