#pragma once

// One thing that happened on the air between the client and an access point and that matters to
// a connection. The event extractor makes events from frames; the link analyzer completes them
// (radio, what was heard before a disconnect, the disconnect sender) and keeps them in order.
// Events are plain values, compared field by field.

#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "elements/ManagementBody.hpp"
#include "elements/OperatingMode.hpp"
#include "events/DisconnectSender.hpp"
#include "events/EapolKeyMessage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace veltrane {

struct Event {
    // What the link analyzer knew of the client's own frames when a deauthentication or
    // disassociation came.
    struct Heard {
        double since = 0; ///< listening to the client's link without a break since then
        std::optional<double> clientFrame; ///< the client's last frame before the disconnect

        friend bool operator==(const Heard&, const Heard&) = default;
    };

    // What happened, with its values: 27 cases, each a small struct named after its case.
    struct Kind {
        using Int = std::optional<std::int64_t>;

        struct Authentication {
            Int algorithm, sequence, status;
            friend bool operator==(const Authentication&, const Authentication&) = default;
        };
        struct AssociationRequest {
            bool reassociation = false;
            Int akm;            ///< first AKM suite of the RSN element
            bool pmkid = false; ///< lists at least one PMKID
            friend bool operator==(const AssociationRequest&, const AssociationRequest&) = default;
        };
        struct AssociationResponse {
            bool reassociation = false;
            Int status, aid;
            friend bool operator==(const AssociationResponse&, const AssociationResponse&) = default;
        };
        // Without a reason code the frame's reason was hidden by management frame protection,
        // unless `reasonAbsent` tells that the frame was unprotected and simply lacked one.
        struct Deauthentication {
            Int reason;
            bool reasonAbsent = false;
            friend bool operator==(const Deauthentication&, const Deauthentication&) = default;
        };
        struct Disassociation {
            Int reason;
            bool reasonAbsent = false; ///< as for a deauthentication
            friend bool operator==(const Disassociation&, const Disassociation&) = default;
        };
        // A disconnect that reached the client from a BSS it had already left.
        struct StaleDisconnect {
            bool disassociation = false; ///< false: a deauthentication
            Int reason;
            bool reasonAbsent = false; ///< as for a deauthentication
            friend bool operator==(const StaleDisconnect&, const StaleDisconnect&) = default;
        };
        struct BtmRequest {
            std::optional<bool> disassociationImminent;
            Int candidates; ///< number of neighbour reports listed
            friend bool operator==(const BtmRequest&, const BtmRequest&) = default;
        };
        struct BtmResponse {
            Int status;
            std::optional<MACAddress> target;
            friend bool operator==(const BtmResponse&, const BtmResponse&) = default;
        };
        // Radio measurement actions 0 to 3: measurement and link measurement requests and reports.
        struct RadioMeasurement {
            std::int64_t action = 0;
            friend bool operator==(const RadioMeasurement&, const RadioMeasurement&) = default;
        };
        struct NeighborReportResponse {
            Int candidates;
            friend bool operator==(const NeighborReportResponse&, const NeighborReportResponse&) = default;
        };
        // Action 0 request, 1 response.
        struct SaQuery {
            std::int64_t action = 0;
            Int transaction;
            friend bool operator==(const SaQuery&, const SaQuery&) = default;
        };
        // FT actions 1 to 4: request, response, confirm, acknowledgement.
        struct FtAction {
            std::int64_t action = 0;
            std::optional<MACAddress> target;
            Int status; ///< responses only
            friend bool operator==(const FtAction&, const FtAction&) = default;
        };
        // A protected action frame whose category and action are hidden.
        struct ProtectedAction {
            Int body; ///< encrypted body length, once the cipher is known
            friend bool operator==(const ProtectedAction&, const ProtectedAction&) = default;
        };
        // A protected action frame that by its size and place is an SA Query.
        struct EncryptedSAQuery {
            bool request = false;
            friend bool operator==(const EncryptedSAQuery&, const EncryptedSAQuery&) = default;
        };
        struct Action {
            Int category, action;
            friend bool operator==(const Action&, const Action&) = default;
        };
        struct EapolKey {
            EapolKeyMessage message = EapolKeyMessage::unknown;
            Int replayCounter;
            friend bool operator==(const EapolKey&, const EapolKey&) = default;
        };
        struct EapRequest {
            Int id, type;
            friend bool operator==(const EapRequest&, const EapRequest&) = default;
        };
        struct EapResponse {
            Int id, type;
            std::optional<std::string> identityHash;
            bool tlsAlert = false;
            friend bool operator==(const EapResponse&, const EapResponse&) = default;
        };
        struct EapSuccess {
            Int id;
            friend bool operator==(const EapSuccess&, const EapSuccess&) = default;
        };
        struct EapFailure {
            Int id;
            friend bool operator==(const EapFailure&, const EapFailure&) = default;
        };
        // The client changed its operating mode.
        struct OperatingMode {
            veltrane::OperatingMode mode;
            friend bool operator==(const OperatingMode&, const OperatingMode&) = default;
        };
        struct BtmQuery {
            friend bool operator==(const BtmQuery&, const BtmQuery&) = default;
        };
        struct NeighborReportRequest {
            friend bool operator==(const NeighborReportRequest&, const NeighborReportRequest&) = default;
        };
        // A pair of protected action frames that by their sizes are a block-ack setup and its answer.
        struct EncryptedBlockAckSetup {
            friend bool operator==(const EncryptedBlockAckSetup&, const EncryptedBlockAckSetup&) = default;
        };
        struct EapolStart {
            friend bool operator==(const EapolStart&, const EapolStart&) = default;
        };
        struct EapolLogoff {
            friend bool operator==(const EapolLogoff&, const EapolLogoff&) = default;
        };
        // A protected data frame from the client of an EAPOL-Logoff's size.
        struct EncryptedLogoff {
            friend bool operator==(const EncryptedLogoff&, const EncryptedLogoff&) = default;
        };

        using Value = std::variant<Authentication, AssociationRequest, AssociationResponse, Deauthentication,
                                   Disassociation, StaleDisconnect, BtmRequest, BtmResponse, RadioMeasurement,
                                   NeighborReportResponse, SaQuery, FtAction, ProtectedAction, EncryptedSAQuery,
                                   Action, EapolKey, EapRequest, EapResponse, EapSuccess, EapFailure, OperatingMode,
                                   BtmQuery, NeighborReportRequest, EncryptedBlockAckSetup, EapolStart, EapolLogoff,
                                   EncryptedLogoff>;

        Value value;

        Kind() = default;
        template <typename Case, typename = std::enable_if_t<std::is_constructible_v<Value, Case>>>
        Kind(Case c) : value(std::move(c)) {} // NOLINT: a case converts to its kind

        template <typename Case>
        bool is() const {
            return std::holds_alternative<Case>(value);
        }
        // The case's values, or null when the kind is another case.
        template <typename Case>
        const Case* as() const {
            return std::get_if<Case>(&value);
        }
        template <typename Case>
        Case* as() {
            return std::get_if<Case>(&value);
        }

        friend bool operator==(const Kind&, const Kind&) = default;
    };

    double time = 0;                 ///< capture time of the frame
    std::int64_t frame = 0;          ///< number of the frame in its capture
    bool fromClient = false;         ///< the client sent the frame
    Kind kind;
    std::optional<Radio> radio;      ///< filled in by the link analyzer
    bool broadcast = false;          ///< a group-addressed disconnect from one of the client's APs
    std::optional<MACAddress> ap;    ///< receiver when the client sent the frame, else transmitter
    std::optional<std::int64_t> dialogToken;
    std::optional<Heard> heard;      ///< deauthentication and disassociation only
    std::optional<DisconnectSender> sender;
    std::optional<std::vector<NeighborReport>> candidates; ///< neighbour report response, BTM request
    std::optional<BTMRequest> btm;   ///< BTM request only

    // Every field; doubles are equal only when neither is NaN.
    friend bool operator==(const Event&, const Event&) = default;
};

} // namespace veltrane
