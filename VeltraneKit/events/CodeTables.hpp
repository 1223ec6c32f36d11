#pragma once

// The 802.11 numbers a connection's story turns on, in the short wording that event words,
// reports, rules and views show: status codes of authentication and association responses, BSS
// transition management status codes, AKM suite types and reason codes. Each reason code also
// says what a disconnect with it points to and whether the code alone settles which side decided
// it; a small table of known vendor uses tells, for an AP vendor and the circumstances of a
// disconnect, who really decided. Every table is fixed at build time; a code without a row has no
// name.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// The side that decided a disconnect.
enum class Initiator { client, ap };

// "client", "ap".
std::string_view rawValue(Initiator initiator);
std::optional<Initiator> initiatorFromRaw(std::string_view text);
void to_json(nlohmann::json& j, const Initiator& initiator);
void from_json(const nlohmann::json& j, Initiator& initiator);

// A vendor of access points whose uses of reason codes are known, in case order.
enum class APVendor { mist, ubiquiti };

inline constexpr std::array<APVendor, 2> allAPVendors{APVendor::mist, APVendor::ubiquiti};
// "mist", "ubiquiti".
std::string_view rawValue(APVendor vendor);
std::optional<APVendor> apVendorFromRaw(std::string_view text);
// "Mist", "UniFi".
std::string_view displayName(APVendor vendor);
// The vendor that a beacon's vendor-specific OUIs (24-bit numbers) reveal: ubiquiti for 00:15:6D.
// Mist is never recognised by its OUIs.
std::optional<APVendor> apVendorFromOUIs(const std::vector<std::int64_t>& vendorOUIs);
void to_json(nlohmann::json& j, const APVendor& vendor);
void from_json(const nlohmann::json& j, APVendor& vendor);

namespace Codes {

// One (code, name) row of a code table.
using Row = std::pair<std::int64_t, std::string_view>;
using Table = std::span<const Row>;

// Status codes of authentication and (re)association responses.
extern const Table statusCodes;
// BSS transition management status codes.
extern const Table btmStatusCodes;
// AKM suite types of the RSN element.
extern const Table akmSuites;

// The name of a code in a table; none for a code without a row.
std::optional<std::string_view> name(std::int64_t code, Table table);
std::optional<std::string_view> statusName(std::int64_t code);
std::optional<std::string_view> btmStatusName(std::int64_t code);
std::optional<std::string_view> akmName(std::int64_t code);

// A status that refuses the request: anything but 0, 76 (anti-clogging token required), 126
// (SAE hash-to-element) and 127 (SAE-PK); a missing status counts as 0.
bool isRefusal(std::optional<std::int64_t> status);
// For SAE (algorithm 3) as isRefusal; for every other or a missing algorithm a present status
// other than 0.
bool isAuthenticationRefusal(std::optional<std::int64_t> algorithm, std::optional<std::int64_t> status);
// A status other than 0 and 30 (temporarily rejected, come back later); missing counts as 0.
bool isAssociationRefusal(std::optional<std::int64_t> status);

// Shown where management frame protection hides a disconnect's reason code.
inline constexpr std::string_view encryptedReason = "reason encrypted (PMF)";

} // namespace Codes

// One row of the reason code table of deauthentication and disassociation frames.
struct ReasonCode {
    // What a disconnect with the code points to; stored as the case names, in this order.
    enum class Kind { leaving, login, authentication, state, transition, channel, inactivity, policy, unspecified };
    static constexpr std::array<Kind, 9> allKinds{Kind::leaving,    Kind::login,      Kind::authentication,
                                                  Kind::state,      Kind::transition, Kind::channel,
                                                  Kind::inactivity, Kind::policy,     Kind::unspecified};

    std::int64_t code = 0;
    std::string_view name; ///< empty for a code without a row
    Kind kind = Kind::unspecified;
    bool decides = false; ///< the code alone names the deciding side (kinds leaving and policy)

    ReasonCode(std::int64_t code, std::string_view name, Kind kind, bool decides)
        : code(code), name(name), kind(kind), decides(decides) {}
    // The row of a code; for a code without one, a row with an empty name, kind unspecified and
    // decides false.
    explicit ReasonCode(std::int64_t code);

    // Every row by code, built once on first use (thread-safe) and shared.
    static const std::map<std::int64_t, ReasonCode>& table();
    // The name of a code; none for a code without a row.
    static std::optional<std::string_view> nameOf(std::int64_t code);

    // The side that decided a disconnect with this reason, from the code alone, given whether the
    // client sent the disconnect frame: for kind leaving the sender, for kind policy the AP when
    // the AP sent it; none whenever decides is false and for every other kind.
    std::optional<Initiator> decider(bool fromClient) const;

    friend bool operator==(const ReasonCode&, const ReasonCode&) = default;
};

// "leaving", "login", ... "unspecified".
std::string_view rawValue(ReasonCode::Kind kind);
std::optional<ReasonCode::Kind> reasonKindFromRaw(std::string_view text);
// Completes a sentence on what a disconnect points to: "a failed login or key handshake".
std::string_view phrase(ReasonCode::Kind kind);
void to_json(nlohmann::json& j, const ReasonCode::Kind& kind);
void from_json(const nlohmann::json& j, ReasonCode::Kind& kind);

// One known use of a reason code by a vendor's access points.
struct ReasonUse {
    APVendor vendor = APVendor::mist;
    std::int64_t code = 0;
    Initiator initiator = Initiator::ap; ///< the side that really decided the disconnect
    bool keyed = false;                  ///< the link had its keys when the disconnect came
    bool isProtected = false;            ///< the disconnect frame was protected
    bool withoutPMF = false;             ///< applies only on a network known to run without PMF
    std::string_view situation;          ///< what happened, completing a sentence
    std::string_view source;             ///< the note that documents the use

    // Every known use, in lookup order.
    static std::span<const ReasonUse> table();

    // The first row whose vendor, code, keyed and protected flags equal the given ones; a row that
    // applies only without PMF counts only when `pmf` is known to be false. None when the vendor or
    // the code is missing or no row matches. The initiator is not part of the match.
    static std::optional<ReasonUse> lookup(std::optional<APVendor> vendor, std::optional<std::int64_t> code,
                                           bool keyed, bool isProtected, std::optional<bool> pmf);

    friend bool operator==(const ReasonUse&, const ReasonUse&) = default;
};

} // namespace veltrane
