#pragma once

// What Mist reported for a span of a session, in the form the hint facts keep and the rules read.

#include "decode/base/MACAddress.hpp"
#include "hints/base/FieldTable.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistClientLimit.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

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
    };

    // The percentage of time one radio was busy over a span.
    struct RadioLoad {
#define VELTRANE_MIST_RADIO_LOAD(X) X(double, all)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_RADIO_LOAD)
        VELTRANE_FIELDS_VISIT(RadioLoad, VELTRANE_MIST_RADIO_LOAD)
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
    };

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
};

// "dhcp", "address", "arp", "dns".
std::span<const std::pair<MistView::IPService::Kind, std::string_view>> enumTexts(MistView::IPService::Kind);

void to_json(nlohmann::json& j, const MistView& view);
void from_json(const nlohmann::json& j, MistView& view);
void to_json(nlohmann::json& j, const MistView::RadioLoad& load);
void from_json(const nlohmann::json& j, MistView::RadioLoad& load);
void to_json(nlohmann::json& j, const MistView::IPService& service);
void from_json(const nlohmann::json& j, MistView::IPService& service);

} // namespace veltrane
