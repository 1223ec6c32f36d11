// The API operations of MistClient and the client query.

#include "mist/MistAPEvent.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientQuery.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistSelf.hpp"

#include <cmath>

namespace veltrane {

// These texts serve as query keys in searchOrgClients and as the spellings fieldFromRaw accepts,
// so changing one changes both the request and what is read back.
std::string_view MistClientQuery::rawValue(Field field) {
    switch (field) {
    case Field::hostname: return "hostname";
    case Field::username: return "username";
    case Field::ip: return "ip";
    case Field::mac: return "mac";
    case Field::text: return "text";
    }
    return "";
}

// Compares against rawValue instead of holding a second table; the match is exact, so "MAC" gives
// none. A new field must be added to this list too, or its text is never recognised.
std::optional<MistClientQuery::Field> MistClientQuery::fieldFromRaw(std::string_view text) {
    for (const auto field : {Field::hostname, Field::username, Field::ip, Field::mac, Field::text})
        if (rawValue(field) == text) return field;
    return std::nullopt;
}

// The four factories ask for at most 20 answers and set no duration, so searchOrgClients sends
// limit=20 and leaves the duration item out.
MistClientQuery MistClientQuery::mac(MACAddress address) { return {Field::mac, address.mistText(), 20, std::nullopt}; }
MistClientQuery MistClientQuery::hostname(std::string text) { return {Field::hostname, std::move(text), 20, std::nullopt}; }
MistClientQuery MistClientQuery::username(std::string text) { return {Field::username, std::move(text), 20, std::nullopt}; }
MistClientQuery MistClientQuery::ip(std::string text) { return {Field::ip, std::move(text), 20, std::nullopt}; }

// A whole number of seconds in plain decimal. Times come from our own clock; one outside the
// 64-bit range (or not finite) is clamped rather than converted, which would be undefined.
static std::string wholeSeconds(double seconds) {
    // NaN has to be caught first: it fails both comparisons below and would reach the cast.
    if (std::isnan(seconds)) return "0";
    // As a double this constant rounds up to 2^63, the first value that does not fit, hence >= and
    // not >. The largest double below it, 9223372036854774784, converts exactly.
    if (seconds >= 9223372036854775807.0) return "9223372036854775807";
    if (seconds <= -9223372036854775808.0) return "-9223372036854775808";
    return std::to_string(static_cast<std::int64_t>(seconds));
}

MistSelf MistClient::selfInfo(std::stop_token stop) const {
    return MistSelf(get(MistRequest::fromParts({"self"}), stop));
}

MistClientSearch MistClient::searchOrgClients(const MistClientQuery& query, std::stop_token stop) const {
    std::vector<MistRequest::QueryItem> items{{std::string(MistClientQuery::rawValue(query.field)), query.value},
                                              {"limit", std::to_string(query.limit)}};
    if (query.duration) items.push_back({"duration", *query.duration});
    return MistClientSearch(get(MistRequest::listOf({"orgs", orgID(), "clients", "search"}, std::move(items)), stop));
}

MistClientStats MistClient::clientStats(const std::string& site, MACAddress mac, std::stop_token stop) const {
    return MistClientStats(get(MistRequest::fromParts({"sites", site, "stats", "clients", mac.mistText()}), stop));
}

MistEventPage MistClient::clientEvents(const std::string& site, MACAddress mac, std::optional<double> start,
                                       std::optional<double> end, std::int64_t limit, std::stop_token stop) const {
    // The overload without a page asks for page 1, for which no page item is sent.
    return clientEvents(site, mac, start, end, limit, 1, stop);
}

MistEventPage MistClient::clientEvents(const std::string& site, MACAddress mac, std::optional<double> start,
                                       std::optional<double> end, std::int64_t limit, std::int64_t page,
                                       std::stop_token stop) const {
    std::vector<MistRequest::QueryItem> items{{"limit", std::to_string(limit)}};
    // The bounds are rounded outwards so that no event in a partial second at either edge is lost:
    // 100.7 to 200.2 is asked as 100 to 201. The answer may therefore hold events slightly outside
    // the asked span.
    if (start) items.push_back({"start", wholeSeconds(std::floor(*start))});
    if (end) items.push_back({"end", wholeSeconds(std::ceil(*end))});
    if (page > 1) items.push_back({"page", std::to_string(page)});
    return MistEventPage(
        get(MistRequest::listOf({"sites", site, "clients", mac.mistText(), "events"}, std::move(items)), stop));
}

// Gives the answer as an unread tree; apEvents picks the results out of it. Here the address is a
// query item, not a part of the path, and the span is a start, a duration, both or neither.
MistJSON MistClient::deviceEvents(const std::string& site, MACAddress mac, std::optional<double> start,
                                  std::optional<std::string> duration, std::int64_t limit, std::stop_token stop) const {
    std::vector<MistRequest::QueryItem> items{{"mac", mac.mistText()}, {"limit", std::to_string(limit)}};
    if (start) items.push_back({"start", wholeSeconds(std::floor(*start))});
    if (duration) items.push_back({"duration", std::move(*duration)});
    return get(MistRequest::listOf({"sites", site, "devices", "events", "search"}, std::move(items)), stop);
}

std::vector<MistAPEvent> MistClient::apEvents(const std::string& site, MACAddress ap, double since, double seen,
                                              std::stop_token stop) const {
    // One request for at most 1000 events, with no further page fetched. The start is rounded down
    // to a whole second, so an event up to a second older than `since` can come back.
    const auto answer = deviceEvents(site, ap, since, std::nullopt, 1000, stop);
    std::vector<MistAPEvent> events;
    // An answer without a results array gives an empty list, and an element that MistAPEvent::read
    // gives none for is skipped without failing the rest.
    if (const auto* elements = answer.memberOrNull("results").arrayValue()) {
        for (const auto& element : *elements)
            if (auto event = MistAPEvent::read(element, seen)) events.push_back(std::move(*event));
    }
    return events;
}

MistDeviceStats MistClient::deviceStats(const std::string& site, const std::string& deviceID, std::stop_token stop) const {
    return MistDeviceStats(get(MistRequest::fromParts({"sites", site, "stats", "devices", deviceID}), stop));
}

} // namespace veltrane
