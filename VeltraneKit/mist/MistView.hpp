#pragma once

// What Mist reported for a span of a session, in the form the hint facts keep and the rules read.

#include "decode/base/MACAddress.hpp"
#include "hints/base/FieldTable.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistClientLimit.hpp"
#include "mist/MistSample.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

struct MistClientEvent;

struct MistView {
    // A stretch with the AP's retransmissions per packet towards the client.
    struct SentAgain {
#define VELTRANE_MIST_SENT_AGAIN(X)                                                                \
    X(double, from)                                                                                \
    X(double, to)                                                                                  \
    X(double, fraction)                                                                            \
    X(std::optional<std::int64_t>, packets)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_SENT_AGAIN)
        VELTRANE_FIELDS_VISIT(SentAgain, VELTRANE_MIST_SENT_AGAIN)

        // The share of the AP's transmissions to the client that were retransmissions.
        double share() const { return fraction / (1 + fraction); }
    };

    // The percentage of time one radio was busy over a span.
    struct RadioLoad {
#define VELTRANE_MIST_RADIO_LOAD(X)                                                                \
    X(double, all) /* percent */                                                                   \
    X(std::optional<MistRadioShares>, shares)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_RADIO_LOAD)
        VELTRANE_FIELDS_VISIT(RadioLoad, VELTRANE_MIST_RADIO_LOAD)

        // "the AP’s radio 62% busy: the AP 10%, its clients 20%, others 5%"
        std::string text() const;
    };

    // The load of one radio on one channel over the span ending at a radio reading; never stored.
    struct RadioMinute {
        double from = 0;
        double to = 0;
        std::int64_t channel = 0;
        RadioLoad load;

        friend bool operator==(const RadioMinute&, const RadioMinute&) = default;
    };

    struct Disconnect {
#define VELTRANE_MIST_DISCONNECT(X)                                                                \
    X(double, time)                                                                                \
    X(bool, disassociation)                                                                        \
    X(std::optional<std::int64_t>, reason)                                                         \
    X(std::optional<MACAddress>, bssid)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_DISCONNECT)
        VELTRANE_FIELDS_VISIT(Disconnect, VELTRANE_MIST_DISCONNECT)
    };

    struct IPService {
        enum class Kind { dhcp, address, arp, dns };
#define VELTRANE_MIST_IP_SERVICE(X)                                                                \
    X(Kind, kind, Kind::dhcp)                                                                      \
    X(double, time)                                                                                \
    X(bool, failed)                                                                                \
    X(std::optional<double>, latency)                                                              \
    X(std::optional<double>, sinceAssociation)                                                     \
    X(std::string, type)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_IP_SERVICE)
        VELTRANE_FIELDS_VISIT(IPService, VELTRANE_MIST_IP_SERVICE)

        // "DHCP", "IP address", "gateway ARP", "DNS".
        static std::string_view label(Kind kind);
        // "ok", "blocked", "invalid", "bad" or "failed".
        std::string_view status() const;
    };

    // The IP-service event types, compared exactly, with their kind and whether they report a
    // failure.
    struct IPServiceType {
        IPService::Kind kind;
        bool failed;
    };
    static const std::map<std::string, IPServiceType, std::less<>>& ipServiceTypes();

#define VELTRANE_MIST_VIEW(X)                                                                      \
    X(std::optional<double>, clientRSSI)                                                           \
    X(std::optional<double>, clientSNR)                                                            \
    X(std::vector<SentAgain>, sentAgain)                                                           \
    X(std::optional<double>, utilNonWiFi)                                                          \
    X(std::optional<double>, noiseFloor)                                                           \
    X(std::vector<std::string>, eventTypes)                                                        \
    X(std::vector<Disconnect>, disconnects)                                                        \
    X(std::vector<IPService>, ipServices)                                                          \
    X(std::vector<double>, radiusTimeouts)                                                         \
    X(std::vector<double>, radiusRejects)                                                          \
    X(std::vector<double>, reauthFailures)                                                         \
    X(std::set<MACAddress>, bssids)                                                                \
    X(std::vector<MistAPRead>, apReads)                                                            \
    X(std::vector<MistAPEvent>, apEvents)                                                          \
    X(std::optional<MistClientLimit>, clientLimit)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_VIEW)
    VELTRANE_FIELDS_VISIT(MistView, VELTRANE_MIST_VIEW)

    // One event as a disconnect: a type with "DEAUTH" is a deauthentication, else one with
    // "DEASSOC" a disassociation; none without a type and a timestamp.
    static std::optional<Disconnect> disconnect(const MistClientEvent& event);
    // One event as an IP-service outcome; none unless its type is in the table and it has a
    // timestamp.
    static std::optional<IPService> ipService(const MistClientEvent& event);

    // The collectors over a list of events: disconnects in event order, IP services and times
    // ascending.
    static std::vector<Disconnect> collectDisconnects(std::span<const MistClientEvent> events);
    static std::vector<IPService> collectIPServices(std::span<const MistClientEvent> events);
    static std::vector<double> collectRadiusTimeouts(std::span<const MistClientEvent> events);
    static std::vector<double> collectRadiusRejects(std::span<const MistClientEvent> events);
    static std::vector<double> collectReauthFailures(std::span<const MistClientEvent> events);

    // The retransmission share over [start, end], the stretches weighted by their overlap; none
    // without overlap, or, when every stretch counts its packets, with fewer transmissions than the
    // minimum.
    static std::optional<double> sentAgainFraction(std::span<const SentAgain> stretches,
                                                   std::int64_t minimumTransmissions, double start, double end);
    // The load of the radio on `channel` over [start, end]; none without a channel or a minute
    // on it that overlaps.
    static std::optional<RadioLoad> radioLoad(std::span<const RadioMinute> minutes, std::optional<std::int64_t> channel,
                                              double start, double end);
};

// Below 1 s "12 ms", else "1.5 s".
std::string latencyText(double seconds);

// "dhcp", "address", "arp", "dns".
std::span<const std::pair<MistView::IPService::Kind, std::string_view>> enumTexts(MistView::IPService::Kind);

void to_json(nlohmann::json& j, const MistView& view);
void from_json(const nlohmann::json& j, MistView& view);
void to_json(nlohmann::json& j, const MistView::RadioLoad& load);
void from_json(const nlohmann::json& j, MistView::RadioLoad& load);
void to_json(nlohmann::json& j, const MistView::IPService& service);
void from_json(const nlohmann::json& j, MistView::IPService& service);

} // namespace veltrane
