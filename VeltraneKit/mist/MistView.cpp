/*
 * Turns a client's events into disconnects, IP-service outcomes and lists of times, and averages
 * stretches of retransmissions and radio load over a time window. The collectors drop the events
 * their single-event test refuses, among them those without a type or timestamp. Both averages
 * measure each stretch by its overlap with the window and ignore one that does not reach into it.
 * The rest gives the texts for display and the JSON forms, which come from the field tables of the
 * types.
 */
#include "mist/MistView.hpp"

#include "host/Notation.hpp"
#include "mist/MistClientEvent.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace veltrane {

// The unnamed argument only selects the overload for this enum; its value is not used.
std::span<const std::pair<MistView::IPService::Kind, std::string_view>> enumTexts(MistView::IPService::Kind) {
    using Kind = MistView::IPService::Kind;
    // Static, because the returned span points into the array and outlives the call.
    static constexpr std::array<std::pair<Kind, std::string_view>, 4> texts{{
        {Kind::dhcp, "dhcp"}, {Kind::address, "address"}, {Kind::arp, "arp"}, {Kind::dns, "dns"}}};
    return texts;
}

std::string_view MistView::IPService::label(Kind kind) {
    switch (kind) {
    case Kind::dhcp: return "DHCP";
    case Kind::address: return "IP address";
    case Kind::arp: return "gateway ARP";
    case Kind::dns: return "DNS";
    }
    return "";
}

// The exact types are tested before the kind, since they are the narrower case: a blocked static
// IP has the kind address and would otherwise read "bad". What is left for "bad" in the table is
// the bad assignment pattern.
std::string_view MistView::IPService::status() const {
    if (!failed) return "ok";
    if (type == "MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED" || type == "MARVIS_EVENT_CLIENT_STATIC_IP_BLOCKED")
        return "blocked";
    if (type == "MARVIS_EVENT_INVALID_CLIENT_IP") return "invalid";
    if (kind == Kind::address) return "bad";
    return "failed";
}

// A type added here is picked up by ipService() at once, but its failure reads "failed", or "bad"
// for an address, unless status() names it too.
const std::map<std::string, MistView::IPServiceType, std::less<>>& MistView::ipServiceTypes() {
    using Kind = IPService::Kind;
    // A function-local static: made once, on first use, by whichever thread gets there first.
    static const std::map<std::string, IPServiceType, std::less<>> table{
        {"CLIENT_IP_ASSIGNED", {Kind::dhcp, false}},
        {"MARVIS_EVENT_CLIENT_DHCP_ACK", {Kind::dhcp, false}},
        {"MARVIS_EVENT_CLIENT_DHCP_FAILURE", {Kind::dhcp, true}},
        {"MARVIS_EVENT_CLIENT_DHCP_NAK", {Kind::dhcp, true}},
        {"MARVIS_EVENT_CLIENT_DHCP_STUCK", {Kind::dhcp, true}},
        {"MARVIS_EVENT_CLIENT_STATIC_IP_BLOCKED", {Kind::address, true}},
        {"MARVIS_EVENT_INVALID_CLIENT_IP", {Kind::address, true}},
        {"MARVIS_HEALTH_EVENT_BAD_IP_ASSIGNMENT_PATTERN", {Kind::address, true}},
        {"CLIENT_GW_ARP_OK", {Kind::arp, false}},
        {"CLIENT_GW_ARP_FAILURE", {Kind::arp, true}},
        {"CLIENT_DNS_OK", {Kind::dns, false}},
        {"MARVIS_DNS_FAILURE", {Kind::dns, true}},
        {"MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED", {Kind::dns, true}},
    };
    return table;
}

std::optional<MistView::Disconnect> MistView::disconnect(const MistClientEvent& event) {
    if (!event.type || !event.timestamp) return std::nullopt;
    Disconnect entry;
    // The types are matched by substring, unlike the exact lookup in ipService(), so a prefix or
    // suffix does not matter. A type holding both words counts as a deauthentication.
    if (event.type->find("DEAUTH") != std::string::npos) entry.disassociation = false;
    else if (event.type->find("DEASSOC") != std::string::npos) entry.disassociation = true;
    else return std::nullopt;
    entry.time = *event.timestamp;
    // Reason 0 is treated like a missing one, so a reader of `reason` never meets a zero.
    if (event.reasonCode && *event.reasonCode != 0) entry.reason = event.reasonCode;
    entry.bssid = event.bssid;
    return entry;
}

std::optional<MistView::IPService> MistView::ipService(const MistClientEvent& event) {
    if (!event.type || !event.timestamp) return std::nullopt;
    const auto& table = ipServiceTypes();
    const auto row = table.find(*event.type);
    if (row == table.end()) return std::nullopt;
    IPService entry;
    entry.kind = row->second.kind;
    entry.time = *event.timestamp;
    entry.failed = row->second.failed;
    std::optional<double> latency;
    // Each kind has its own latency field in the event; an address outcome has none.
    switch (entry.kind) {
    case IPService::Kind::dhcp: latency = event.dhcpLatency; break;
    case IPService::Kind::arp: latency = event.arpLatency; break;
    case IPService::Kind::dns: latency = event.dnsLatency; break;
    case IPService::Kind::address: break;
    }
    // A latency is kept only for a success and only above zero: a DHCP ACK with latency 0 is still
    // an entry, but without a latency.
    if (!entry.failed && latency && *latency > 0) entry.latency = latency;
    entry.sinceAssociation = event.sinceAssociation;
    entry.type = *event.type;
    return entry;
}

std::vector<MistView::Disconnect> MistView::collectDisconnects(std::span<const MistClientEvent> events) {
    std::vector<Disconnect> entries;
    for (const auto& event : events)
        if (auto entry = disconnect(event)) entries.push_back(std::move(*entry));
    return entries;
}

std::vector<MistView::IPService> MistView::collectIPServices(std::span<const MistClientEvent> events) {
    std::vector<IPService> entries;
    for (const auto& event : events)
        if (auto entry = ipService(event)) entries.push_back(std::move(*entry));
    // The sort is stable, so outcomes with the same time keep the order of their events.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IPService& a, const IPService& b) { return a.time < b.time; });
    return entries;
}

// Shared by the three collectors below, which differ only in their test. The type and timestamp
// are checked first, so the test runs only on events that have both. Equal times are all kept, one
// for each event.
template <typename Test>
static std::vector<double> timesOf(std::span<const MistClientEvent> events, Test test) {
    std::vector<double> times;
    for (const auto& event : events)
        if (event.type && event.timestamp && test(event)) times.push_back(*event.timestamp);
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> MistView::collectRadiusTimeouts(std::span<const MistClientEvent> events) {
    return timesOf(events, [](const MistClientEvent& e) { return e.isRADIUSTimeout(); });
}

std::vector<double> MistView::collectRadiusRejects(std::span<const MistClientEvent> events) {
    return timesOf(events, [](const MistClientEvent& e) { return e.isRADIUSReject(); });
}

std::vector<double> MistView::collectReauthFailures(std::span<const MistClientEvent> events) {
    return timesOf(events, [](const MistClientEvent& e) { return e.isReauthFailure(); });
}

// Zero or negative when the two spans do not meet: the stretch 0 to 60 against the window 90 to
// 120 gives 60 - 90 = -30. Callers must test for a positive result before using it as a weight.
static double overlapOf(double from, double to, double start, double end) {
    return std::min(end, to) - std::max(start, from);
}

// Works in two passes, because the way to weight is known only once every overlapping stretch has
// been seen: by packets when all of them count packets, else by time.
std::optional<double> MistView::sentAgainFraction(std::span<const SentAgain> stretches,
                                                  std::int64_t minimumTransmissions, double start, double end) {
    struct Kept {
        const SentAgain* stretch;
        double overlap;
    };
    std::vector<Kept> kept;
    bool allCounted = true;
    for (const auto& stretch : stretches) {
        const double overlap = overlapOf(stretch.from, stretch.to, start, end);
        // Written as a negation so that a NaN is skipped as well.
        if (!(overlap > 0)) continue;
        kept.push_back({&stretch, overlap});
        if (!stretch.packets) allCounted = false;
    }
    if (kept.empty()) return std::nullopt;
    // A single stretch without a packet count switches the whole answer to time weights, since it
    // could have no weight among packets. The total is positive here, as only positive overlaps
    // were kept.
    if (!allCounted) {
        double weighted = 0;
        double total = 0;
        for (const auto& [stretch, overlap] : kept) {
            weighted += stretch->fraction * overlap;
            total += overlap;
        }
        return weighted / total;
    }
    // Packets are taken as spread evenly over their stretch. With 600 packets from 0 to 60, a
    // fraction of 0.25 and the window 30 to 60, the portion is 0.5, which gives 300 packets and 75
    // retries: 75 / 375 = 0.2, the same as share() for that stretch.
    double packets = 0;
    double retries = 0;
    for (const auto& [stretch, overlap] : kept) {
        // The divisor is positive, because a stretch with a positive overlap has `to` above
        // `from`.
        const double portion = overlap / (stretch->to - stretch->from);
        packets += portion * static_cast<double>(*stretch->packets);
        retries += portion * stretch->fraction * static_cast<double>(*stretch->packets);
    }
    const double transmissions = packets + retries;
    // The second test matters when the minimum is zero or less: stretches with no packets at all
    // would otherwise divide zero by zero.
    if (transmissions >= static_cast<double>(minimumTransmissions) && transmissions > 0) return retries / transmissions;
    return std::nullopt;
}

// A mean weighted by time: 60 s at 50 percent and 20 s at 90 percent give (3000 + 1800) / 80 = 60
// percent. Minutes on other channels are left out, so a channel change within the window does not
// mix two loads.
std::optional<MistView::RadioLoad> MistView::radioLoad(std::span<const RadioMinute> minutes,
                                                       std::optional<std::int64_t> channel, double start, double end) {
    if (!channel) return std::nullopt;
    double total = 0;
    double all = 0;
    MistRadioShares shares;
    bool everyShare = true;
    bool any = false;
    for (const auto& minute : minutes) {
        if (minute.channel != *channel) continue;
        const double overlap = overlapOf(minute.from, minute.to, start, end);
        if (!(overlap > 0)) continue;
        any = true;
        total += overlap;
        all += minute.load.all * overlap;
        if (minute.load.shares) {
            shares.tx += minute.load.shares->tx * overlap;
            shares.rxInBSS += minute.load.shares->rxInBSS * overlap;
            shares.others += minute.load.shares->others * overlap;
        } else {
            // One minute without shares drops them from the result, though its busy time still
            // counts. Sums that lack a minute, divided by the full total, would come out too low.
            everyShare = false;
        }
    }
    if (!any) return std::nullopt;
    RadioLoad load;
    load.all = all / total;
    if (everyShare) load.shares = MistRadioShares{shares.tx / total, shares.rxInBSS / total, shares.others / total};
    return load;
}

std::string MistView::RadioLoad::text() const {
    // `all` is a percentage, while Notation::percent is given a fraction, hence the division.
    std::string text = "the AP\u2019s radio " + Notation::percent(all / 100, 0) + " busy";
    if (shares) text += ": " + shares->text();
    return text;
}

// {fmt}, not printf: a report written under a locale with a decimal comma still reads "1.5 s".
std::string latencyText(double seconds) {
    // The unit is chosen from the unrounded value: 0.25 reads "250 ms" and 1.46 reads "1.5 s".
    if (seconds < 1) return fmt::format("{:.0f} ms", seconds * 1000);
    return fmt::format("{:.1f} s", seconds);
}

// The JSON library finds these pairs by argument-dependent lookup, so they must stay in the
// namespace of their types.
void to_json(nlohmann::json& j, const MistView& view) { j = fields::encode(view, ""); }
void from_json(const nlohmann::json& j, MistView& view) { view = fields::decode<MistView>(j, ""); }
void to_json(nlohmann::json& j, const MistView::RadioLoad& load) { j = fields::encode(load, ""); }
void from_json(const nlohmann::json& j, MistView::RadioLoad& load) { load = fields::decode<MistView::RadioLoad>(j, ""); }
void to_json(nlohmann::json& j, const MistView::IPService& service) { j = fields::encode(service, ""); }
void from_json(const nlohmann::json& j, MistView::IPService& service) {
    service = fields::decode<MistView::IPService>(j, "");
}
// The last read gives the limit, so the reads must come oldest first. `changed` compares every
// read with the last one, not only the first: limits A, B, A count as changed although the ends
// agree. No reads give none, which also keeps back() off an empty vector.
std::optional<MistClientLimit> MistClientLimit::collect(const std::optional<std::vector<MistWLANSettings>>& reads) {
    if (!reads || reads->empty()) return std::nullopt;
    const auto& last = reads->back();
    MistClientLimit limit;
    limit.limit = last.clientLimit;
    limit.shared = last.shared;
    limit.changed = std::any_of(reads->begin(), reads->end(),
                                [&](const MistWLANSettings& read) { return read.clientLimit != last.clientLimit; });
    return limit;
}

void to_json(nlohmann::json& j, const MistClientLimit& limit) { j = fields::encode(limit, ""); }
void from_json(const nlohmann::json& j, MistClientLimit& limit) { limit = fields::decode<MistClientLimit>(j, ""); }

} // namespace veltrane
