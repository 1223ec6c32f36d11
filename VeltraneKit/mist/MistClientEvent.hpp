#pragma once

// What the Mist cloud logged about a client (associations, roams, authentication steps, DHCP, ARP
// and DNS results, disconnects), and one page of those events as the client-events call answers.
// The same reader reads back the events a session's Mist series kept, whose text codes travel under
// "text_codes" instead of in the text.

#include "decode/base/MACAddress.hpp"
#include "mist/MistJSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct MistClientEvent {
    // Text codes the service attaches to an "AUTH_FAILURE" event.
    static constexpr std::int64_t radiusTimeoutCode = 514; // the RADIUS server did not answer
    static constexpr std::int64_t radiusRejectCode = 512;  // the RADIUS server rejected the login
    static constexpr std::int64_t reauthFailureCode = 768; // authentication ended before authorization
    // An authentication later than this after the association is a reauthentication.
    static constexpr double reauthAfter = 60;

    std::optional<std::string> type;                    // "type", e.g. with "AUTH_FAILURE" or "DEAUTH"
    std::optional<std::int64_t> typeCode;               // "type_code"
    std::optional<std::int64_t> reasonCode;             // "reason_code": 802.11 reason
    std::optional<std::int64_t> statusCode;             // "status_code": 802.11 status
    std::optional<std::int64_t> authorizationReasonCode; // "authorization_reason_code"
    std::optional<std::string> text;                    // "text"
    std::vector<std::int64_t> textCodes;                // "text_codes", else "(digits)" in the text
    std::optional<double> timestamp;                    // "timestamp": seconds since 1970
    std::optional<MACAddress> ap;                       // "ap"
    std::optional<MACAddress> bssid;                    // "bssid"
    std::optional<std::string> band;                    // "band": "24", "5", "6"
    std::optional<std::int64_t> channel;                // "channel"
    std::optional<std::string> ssid;                    // "ssid"
    std::optional<std::string> keyManagement;           // "key_mgmt"
    std::optional<std::string> proto;                   // "proto"
    // Seconds, all four: the service sends DHCP's in seconds and the other three in milliseconds.
    std::optional<double> dhcpLatency;                  // "dhcp_latency"
    std::optional<double> arpLatency;                   // "arp_latency" ÷ 1000
    std::optional<double> dnsLatency;                   // "dns_latency" ÷ 1000
    std::optional<double> sinceAssociation;             // "time_since_assoc" ÷ 1000
    MistJSON raw;                                       // the element read

    MistClientEvent() = default;
    // Never fails; an element that is not an object gives every field empty.
    explicit MistClientEvent(const MistJSON& json);

    // "AUTH_FAILURE" in the type and code 514.
    bool isRADIUSTimeout() const;
    // "AUTH_FAILURE" in the type and code 512.
    bool isRADIUSReject() const;
    // "AUTH_FAILURE" in the type, code 768 without 514, more than 60 s after the association.
    bool isReauthFailure() const;

    // By timestamp ascending, events without one first, equal timestamps in their given order.
    static std::vector<MistClientEvent> inTimeOrder(std::vector<MistClientEvent> events);

    friend bool operator==(const MistClientEvent&, const MistClientEvent&) = default;
};

struct MistEventPage {
    std::vector<MistClientEvent> results; // "results", every element, in order
    std::optional<std::int64_t> total;    // "total"
    std::optional<std::string> next;      // "next": never followed
    std::optional<double> start;          // "start"
    std::optional<double> end;            // "end"

    MistEventPage() = default;
    // Never fails; "results" missing or not an array gives no events.
    explicit MistEventPage(const MistJSON& json);

    friend bool operator==(const MistEventPage&, const MistEventPage&) = default;
};

} // namespace veltrane
