/*
 * Turns codes and enum values into fixed wording and back, and judges what a status or reason code
 * says about a refusal or a disconnect. Enum texts sit in one array per type, shared by writing,
 * parsing and JSON, so a stored text reads back as the same value. Status and AKM codes are
 * searched row by row, while reason codes are copied once into a map that the ReasonCode
 * constructor and nameOf consult. ReasonCode::decider judges from code and sender,
 * ReasonUse::lookup independently from vendor and circumstances.
 */
#include "events/CodeTables.hpp"

#include "host/Error.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace veltrane {

// ---- stored texts ----

template <typename Value, std::size_t N>
static std::optional<Value> fromText(const std::array<std::pair<Value, std::string_view>, N>& texts,
                                     std::string_view text) {
    // Compares the whole text, case included: "ap" gives Initiator::ap, "AP" gives none.
    for (const auto& [value, stored] : texts)
        if (stored == text) return value;
    return std::nullopt;
}

template <typename Value, std::size_t N>
static std::string_view toText(const std::array<std::pair<Value, std::string_view>, N>& texts, Value value) {
    for (const auto& [candidate, stored] : texts)
        if (candidate == value) return stored;
    // Reached only by a value without a row, such as a new enumerator not yet added to its array.
    // It gets the first row's text without an error, so an Initiator would be stored as "client";
    // extend array and enum together.
    return texts.front().second;
}

// Shared body of the from_json functions. `what` brings its own article because it goes into both
// messages: "expected a reason kind" for a number, "not a reason kind: xyz" for an unknown text.
template <typename Value, std::size_t N>
static void decodeText(const nlohmann::json& j, const std::array<std::pair<Value, std::string_view>, N>& texts,
                       std::string_view what, Value& value) {
    // Has to precede get_ref, which would throw the JSON library's own type error instead of
    // JSONDecodingError.
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected " + std::string(what));
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = fromText(texts, text);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "not " + std::string(what) + ": " + text);
    // Assigned only after both checks, so a failed decode leaves the caller's value as it was.
    value = *parsed;
}

static constexpr std::array<std::pair<Initiator, std::string_view>, 2> initiatorTexts{{
    {Initiator::client, "client"},
    {Initiator::ap, "ap"},
}};

std::string_view rawValue(Initiator initiator) { return toText(initiatorTexts, initiator); }
std::optional<Initiator> initiatorFromRaw(std::string_view text) { return fromText(initiatorTexts, text); }
// The JSON library finds this through argument-dependent lookup, so it has to stay in the enum's
// namespace.
void to_json(nlohmann::json& j, const Initiator& initiator) { j = std::string(rawValue(initiator)); }
void from_json(const nlohmann::json& j, Initiator& initiator) {
    decodeText(j, initiatorTexts, "a disconnect initiator", initiator);
}

static constexpr std::array<std::pair<APVendor, std::string_view>, 2> vendorTexts{{
    {APVendor::mist, "mist"},
    {APVendor::ubiquiti, "ubiquiti"},
}};

std::string_view rawValue(APVendor vendor) { return toText(vendorTexts, vendor); }
std::optional<APVendor> apVendorFromRaw(std::string_view text) { return fromText(vendorTexts, text); }

std::string_view displayName(APVendor vendor) {
    switch (vendor) {
    case APVendor::mist: return "Mist";
    case APVendor::ubiquiti: return "UniFi";
    }
    return "Mist";
}

// The three OUI bytes are read as one big-endian number: 00:15:6D is 0x00156D, or 5485. One match
// anywhere is enough, so order, duplicates and other OUIs in the list do not matter, and an empty
// list gives none.
std::optional<APVendor> apVendorFromOUIs(const std::vector<std::int64_t>& vendorOUIs) {
    constexpr std::int64_t ubiquitiOUI = 0x00156D;
    if (std::find(vendorOUIs.begin(), vendorOUIs.end(), ubiquitiOUI) != vendorOUIs.end()) return APVendor::ubiquiti;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const APVendor& vendor) { j = std::string(rawValue(vendor)); }
void from_json(const nlohmann::json& j, APVendor& vendor) { decodeText(j, vendorTexts, "an AP vendor", vendor); }

// ---- code tables ----

namespace Codes {

// IEEE 802.11-2020 Table 9-50, the codes a join turns on.
static constexpr std::array<Row, 25> statusRows{{
    {0, "success"},
    {1, "unspecified failure"},
    {10, "capabilities not supported"},
    {13, "authentication algorithm not supported"},
    {17, "AP cannot handle more stations"},
    {18, "basic rates not supported"},
    {31, "PMF policy violation"},
    {30, "temporarily rejected, try again (PMF)"},
    {37, "request declined"},
    {53, "invalid PMKID"},
    {40, "invalid element"},
    {41, "invalid group cipher"},
    {42, "invalid pairwise cipher"},
    {43, "invalid AKMP"},
    {44, "unsupported RSNE version"},
    {45, "invalid RSNE capabilities"},
    {46, "cipher suite rejected by policy"},
    {54, "invalid mobility domain"},
    {55, "invalid FT element"},
    {72, "invalid RSNE"},
    {76, "anti-clogging token required"},
    {77, "SAE group not supported"},
    {82, "refused, with a suggested BSS transition"},
    {126, "SAE hash-to-element"},
    {127, "SAE-PK"},
}};

// IEEE 802.11-2020 Table 9-428.
static constexpr std::array<Row, 9> btmStatusRows{{
    {0, "accept"},
    {1, "reject (decision of the client)"},
    {2, "insufficient beacons"},
    {3, "insufficient capacity"},
    {4, "BSS termination undesired"},
    {5, "BSS termination delay requested"},
    {6, "client gives its own candidate list"},
    {7, "no suitable candidate"},
    {8, "leaving ESS"},
}};

// IEEE 802.11-2020 Table 9-151, suite types under 00-0F-AC.
static constexpr std::array<Row, 14> akmRows{{
    {1, "802.1X"},
    {2, "PSK"},
    {3, "FT-802.1X"},
    {4, "FT-PSK"},
    {5, "802.1X-SHA256"},
    {6, "PSK-SHA256"},
    {8, "SAE"},
    {9, "FT-SAE"},
    {11, "Suite B"},
    {12, "Suite B-192"},
    {13, "FT-802.1X-SHA384"},
    {18, "OWE"},
    {24, "SAE-EXT-KEY"},
    {25, "FT-SAE-EXT-KEY"},
}};

// The spans point into the static arrays above, which live as long as the program. constinit rules
// out run-time initialization, so static initializers in other translation units can already use
// the tables.
constinit const Table statusCodes{statusRows};
constinit const Table btmStatusCodes{btmStatusRows};
constinit const Table akmSuites{akmRows};

// Linear search, so rows need no order: in statusRows 31 stands before 30. If a code were listed
// twice, the first row would win.
std::optional<std::string_view> name(std::int64_t code, Table table) {
    for (const auto& [rowCode, rowName] : table)
        if (rowCode == code) return rowName;
    return std::nullopt;
}

std::optional<std::string_view> statusName(std::int64_t code) { return name(code, statusCodes); }
std::optional<std::string_view> btmStatusName(std::int64_t code) { return name(code, btmStatusCodes); }
std::optional<std::string_view> akmName(std::int64_t code) { return name(code, akmSuites); }

// Does not know the algorithm, so 76 passes as no refusal whichever frame it came from;
// isAuthenticationRefusal adds that check. Status 30 does count here, unlike in
// isAssociationRefusal.
bool isRefusal(std::optional<std::int64_t> status) {
    const std::int64_t s = status.value_or(0);
    return s != 0 && s != 76 && s != 126 && s != 127;
}

// The algorithm decides how 76, 126 and 127 are read: with algorithm 3 a status of 126 is no
// refusal, with algorithm 0 it is one. An empty optional compares unequal to 3, so a missing
// algorithm takes the strict path too.
bool isAuthenticationRefusal(std::optional<std::int64_t> algorithm, std::optional<std::int64_t> status) {
    constexpr std::int64_t sae = 3;
    if (algorithm == sae) return isRefusal(status);
    return status.has_value() && *status != 0;
}

// The SAE codes get no exception here: 76 in an association response is a refusal, while 30 only
// puts the client off.
bool isAssociationRefusal(std::optional<std::int64_t> status) {
    const std::int64_t s = status.value_or(0);
    return s != 0 && s != 30;
}

} // namespace Codes

// ---- reason codes ----

using K = ReasonCode::Kind;

// These texts are the stored form; after changing one, from_json rejects values saved under the
// old text.
static constexpr std::array<std::pair<K, std::string_view>, 9> kindTexts{{
    {K::leaving, "leaving"},
    {K::login, "login"},
    {K::authentication, "authentication"},
    {K::state, "state"},
    {K::transition, "transition"},
    {K::channel, "channel"},
    {K::inactivity, "inactivity"},
    {K::policy, "policy"},
    {K::unspecified, "unspecified"},
}};

std::string_view rawValue(ReasonCode::Kind kind) { return toText(kindTexts, kind); }
std::optional<ReasonCode::Kind> reasonKindFromRaw(std::string_view text) { return fromText(kindTexts, text); }

std::string_view phrase(ReasonCode::Kind kind) {
    switch (kind) {
    case K::leaving: return "leaving";
    case K::login: return "a failed login or key handshake";
    case K::authentication: return "the authentication ended";
    case K::state: return "no authentication or association";
    case K::transition: return "a BSS transition";
    case K::channel: return "the channel";
    case K::inactivity: return "inactivity";
    case K::policy: return "the AP\u2019s policy or capacity";
    case K::unspecified: return "unspecified";
    }
    return "unspecified";
}

void to_json(nlohmann::json& j, const ReasonCode::Kind& kind) { j = std::string(rawValue(kind)); }
void from_json(const nlohmann::json& j, ReasonCode::Kind& kind) { decodeText(j, kindTexts, "a reason kind", kind); }

namespace {
// A plain aggregate, so the rows can form a constexpr array; ReasonCode's own constructors are not
// constexpr. `decides` does not follow from `kind`: 3 and 36 are both leaving, but only 3 decides.
struct ReasonRow {
    std::int64_t code;
    std::string_view name;
    K kind;
    bool decides;
};
} // namespace

// IEEE 802.11-2020 Table 9-49; 40 to 45, 69 and 70 have no row.
static constexpr std::array<ReasonRow, 63> reasonRows{{
    {1, "unspecified", K::unspecified, false},
    {2, "previous authentication no longer valid", K::authentication, false},
    {3, "leaving by deauthentication", K::leaving, true},
    {4, "inactivity", K::inactivity, true},
    {5, "AP cannot handle more stations", K::policy, true},
    {6, "class 2 frame from a non-authenticated station", K::state, false},
    {7, "class 3 frame from a non-associated station", K::state, false},
    {8, "leaving by disassociation", K::leaving, true},
    {9, "not authenticated", K::state, false},
    {10, "Power Capability unacceptable", K::policy, false},
    {11, "Supported Channels unacceptable", K::policy, false},
    {12, "disassociated by BSS Transition", K::transition, true},
    {13, "invalid element", K::login, true},
    {14, "MIC failure", K::login, true},
    {15, "4-way handshake timeout", K::login, true},
    {16, "group key handshake timeout", K::login, true},
    {17, "RSN element differs in the 4-way", K::login, true},
    {18, "invalid group cipher", K::login, true},
    {19, "invalid pairwise cipher", K::login, true},
    {20, "invalid AKMP", K::login, true},
    {21, "unsupported RSNE version", K::login, true},
    {22, "invalid RSNE capabilities", K::login, true},
    {23, "802.1X authentication failed", K::login, false},
    {24, "cipher suite rejected", K::login, true},
    {25, "TDLS peer unreachable", K::unspecified, false},
    {26, "TDLS teardown, unspecified", K::unspecified, false},
    {27, "session ended by the SSP", K::policy, false},
    {28, "no SSP roaming agreement", K::policy, false},
    {29, "SSP cipher or AKM requirement", K::policy, false},
    {30, "not authorized in this location", K::policy, false},
    {31, "traffic stream deleted after a change of the BSS", K::policy, false},
    {32, "unspecified, QoS-related", K::policy, false},
    {33, "AP lacks bandwidth for the station", K::policy, false},
    {34, "too many unacknowledged frames due to poor channel conditions", K::channel, true},
    {35, "transmitting outside its TXOP limits", K::policy, false},
    {36, "requested from peer STA as the STA is leaving the BSS", K::leaving, false},
    {37, "stream or session no longer used", K::unspecified, false},
    {38, "frames of a mechanism not set up", K::unspecified, false},
    {39, "timeout", K::inactivity, false},
    {46, "authorized access limit reached", K::policy, false},
    {47, "external service requirements", K::policy, false},
    {48, "invalid FT Action frame count", K::login, true},
    {49, "invalid PMKID", K::login, true},
    {50, "invalid MDE", K::login, true},
    {51, "invalid FTE", K::login, true},
    {52, "mesh peering canceled", K::unspecified, false},
    {53, "mesh peers at their maximum", K::unspecified, false},
    {54, "mesh configuration policy violated", K::unspecified, false},
    {55, "mesh peering close received", K::unspecified, false},
    {56, "mesh peering open unanswered", K::unspecified, false},
    {57, "mesh confirm timeout", K::unspecified, false},
    {58, "mesh GTK invalid", K::unspecified, false},
    {59, "mesh parameters inconsistent", K::unspecified, false},
    {60, "mesh security capability invalid", K::unspecified, false},
    {61, "mesh path without proxy information", K::unspecified, false},
    {62, "mesh path without forwarding information", K::unspecified, false},
    {63, "mesh path destination unreachable", K::unspecified, false},
    {64, "MAC address already in the mesh BSS", K::unspecified, false},
    {65, "mesh channel switch, regulatory", K::channel, false},
    {66, "mesh channel switch, unspecified", K::channel, false},
    {67, "link on the alternative channel failed", K::channel, false},
    {68, "alternative channel occupied", K::channel, false},
    {71, "poor RSSI", K::policy, false},
}};

const std::map<std::int64_t, ReasonCode>& ReasonCode::table() {
    // The first caller runs the lambda and concurrent callers wait for it. The lambda needs the
    // four-argument constructor: ReasonCode(code) calls table() and would re-enter this unfinished
    // initialization, which is undefined behavior.
    static const std::map<std::int64_t, ReasonCode> rows = [] {
        std::map<std::int64_t, ReasonCode> built;
        for (const auto& row : reasonRows) built.emplace(row.code, ReasonCode(row.code, row.name, row.kind, row.decides));
        return built;
    }();
    return rows;
}

// The code is set before the search, so a number without a row, such as 40, keeps its value while
// name, kind and decides stay at their member defaults.
ReasonCode::ReasonCode(std::int64_t code) : code(code) {
    const auto& rows = table();
    if (const auto found = rows.find(code); found != rows.end()) *this = found->second;
}

// Asks the map directly, so a missing row shows as none and not as an empty name. The view refers
// to a string literal and outlives the call.
std::optional<std::string_view> ReasonCode::nameOf(std::int64_t code) {
    const auto& rows = table();
    const auto found = rows.find(code);
    if (found == rows.end()) return std::nullopt;
    return found->second.name;
}

// With the rows of table(), only codes 3, 5 and 8 can yield a side. Code 3 gives whichever side
// sent it; code 5 gives ap from the AP and none from the client; code 36 stops at the first check
// although its kind is leaving.
std::optional<Initiator> ReasonCode::decider(bool fromClient) const {
    if (!decides) return std::nullopt;
    switch (kind) {
    case K::leaving: return fromClient ? Initiator::client : Initiator::ap;
    case K::policy:
        if (fromClient) return std::nullopt;
        return Initiator::ap;
    // `decides` alone is not enough: code 14 has it set and passes the first check, but its kind
    // is login and ends here. Listing the kinds without a default lets the compiler warn about a
    // new one.
    case K::login:
    case K::authentication:
    case K::state:
    case K::transition:
    case K::channel:
    case K::inactivity:
    case K::unspecified: return std::nullopt;
    }
    return std::nullopt;
}

// ---- vendor uses ----

static constexpr std::array<ReasonUse, 6> reasonUses{{
    {APVendor::mist, 2, Initiator::ap, true, true, false,
     "the portal\u2019s Reconnect, and the AP giving up on a RADIUS server in a reauthentication",
     "mist-events.md#a-reconnect-from-the-portal"},
    {APVendor::mist, 2, Initiator::ap, true, false, true, "the portal\u2019s Reconnect on a WLAN without PMF",
     "mist-events.md#a-reconnect-from-the-portal"},
    {APVendor::mist, 23, Initiator::client, true, false, false,
     "the AP ending the 802.1X session after the client\u2019s EAPOL-Logoff, its Wi-Fi off",
     "mist-events.md#wi-fi-off-over-the-air"},
    {APVendor::mist, 23, Initiator::client, true, true, false,
     "the AP ending the 802.1X session after the client\u2019s EAPOL-Logoff, a reconnect with the keys kept",
     "mist-events.md#a-reconnect-with-the-keys-kept"},
    {APVendor::mist, 36, Initiator::client, true, false, false,
     "the AP ending the 802.1X session after the client\u2019s EAPOL-Logoff, a disconnect with Wi-Fi left on",
     "mist-events.md#wi-fi-off-forget-this-network-and-a-mac-on-eduroam"},
    {APVendor::ubiquiti, 1, Initiator::ap, true, false, false, "the controller\u2019s Reconnect (kick)",
     "testlab-aps.md#the-kick-from-the-controller"},
}};

std::span<const ReasonUse> ReasonUse::table() { return reasonUses; }

// Covers codes that settle nothing alone: mist with code 36 on a keyed, unprotected link gives the
// client, where decider() gives none. Every row has keyed set, so a disconnect before the keys
// finds no use.
std::optional<ReasonUse> ReasonUse::lookup(std::optional<APVendor> vendor, std::optional<std::int64_t> code,
                                           bool keyed, bool isProtected, std::optional<bool> pmf) {
    if (!vendor || !code) return std::nullopt;
    for (const auto& use : reasonUses) {
        // The protected flag separates rows with the same code: mist 23 unprotected is the row for
        // Wi-Fi off, protected the one for a reconnect with the keys kept.
        if (use.vendor != *vendor || use.code != *code || use.keyed != keyed || use.isProtected != isProtected)
            continue;
        // An empty optional is unequal to false, so an unknown pmf skips the row just as true
        // does. Mist code 2, keyed and unprotected, therefore matches only when pmf is false.
        if (use.withoutPMF && pmf != false) continue;
        return use;
    }
    return std::nullopt;
}

} // namespace veltrane
