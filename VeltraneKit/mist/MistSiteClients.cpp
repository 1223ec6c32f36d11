// The client search within one site: typed text into queries, the site's searches and client
// list, merging several answers, and matching a client against the typed text.

#include "mist/LocalizedText.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistClientQuery.hpp"
#include "mist/MistClientSearch.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

namespace veltrane {

// Finds clients within one site from typed text. siteQueries gives a single query when the text
// parses as an address, and otherwise one for hostname and one for username, so lap becomes *lap*
// in both; searchSiteClients sends one such query. siteClients lists the site's clients from its
// statistics. merged joins several lists into one, newest first, with a single entry per known
// address, and matches tests one client against the text without a request.
std::vector<MistClientQuery> MistClientQuery::siteQueries(std::string_view text, std::int64_t limit) {
    const auto trimmed = trimmedHorizontalSpace(text);
    auto mac = MACAddress::parse(trimmed);
    if (!mac) mac = MACAddress::parseTyped(trimmed);
    if (mac) return {MistClientQuery::mac(*mac)};
    const auto wildcard = "*" + trimmed + "*";
    return {{Field::hostname, wildcard, limit, std::nullopt}, {Field::username, wildcard, limit, std::nullopt}};
}

// The field's raw value serves as the name of the request parameter and the query's value as its
// content; a query without duration sends none.
MistClientSearch MistClient::searchSiteClients(const std::string& site, const MistClientQuery& query,
                                               std::stop_token stop) const {
    std::vector<MistRequest::QueryItem> items{{std::string(MistClientQuery::rawValue(query.field)), query.value},
                                              {"limit", std::to_string(query.limit)}};
    if (query.duration) items.push_back({"duration", *query.duration});
    return MistClientSearch(get(MistRequest::listOf({"sites", site, "clients", "search"}, std::move(items)), stop));
}

// A statistics record names some members apart from a search record; where it has them in the
// right form they are the fresher reading.
static MistClientSummary fromStatistics(const MistJSON& element) {
    // The plain reading comes first and a member below replaces it only when present, so an absent
    // one keeps what the constructor read. An empty hostname does not replace, as it would hide a
    // name read before.
    MistClientSummary summary(element);
    const auto text = [&element](std::string_view key) { return element.memberOrNull(key).stringValue(); };
    if (auto hostname = text("hostname"); hostname && !hostname->empty()) summary.hostname = std::move(hostname);
    if (auto username = text("username")) summary.username = std::move(username);
    if (auto ip = text("ip")) summary.ip = std::move(ip);
    if (auto ap = element.memberOrNull("ap_mac").macValue()) summary.ap = ap;
    if (auto ssid = text("ssid")) summary.ssid = std::move(ssid);
    if (auto protocol = text("proto")) summary.protocol = std::move(protocol);
    if (auto manufacturer = text("manufacture")) summary.manufacturer = std::move(manufacturer);
    // Only a finite time replaces timestamp, which merged compares and sorts by.
    if (auto seen = element.memberOrNull("last_seen").doubleValue(); seen && std::isfinite(*seen)) summary.timestamp = seen;
    return summary;
}

std::vector<MistClientSummary> MistClient::siteClients(const std::string& site, std::stop_token stop) const {
    std::vector<MistClientSummary> summaries;
    const auto answer = get(MistRequest::listOf({"sites", site, "stats", "clients"}), stop);
    // Grown as the records are made: nothing is reserved from a count the answer gives.
    if (const auto* elements = answer.arrayValue()) {
        for (const auto& element : *elements) summaries.push_back(fromStatistics(element));
    }
    return summaries;
}

// An absent time counts as never; so does one that is no number at all ("nan" reads as a number),
// which would otherwise leave the sort without an order.
static double seenAt(const MistClientSummary& summary) {
    return summary.timestamp && !std::isnan(*summary.timestamp) ? *summary.timestamp : 0.0;
}

// The record seen later wins as a whole and takes only hostname and username from the other where
// its own are absent; on equal times the one held first stays. Records at 100 with a hostname and
// at 200 without give the one of 200 with that hostname. Entries without an address are never
// joined.
std::vector<MistClientSummary> MistClientSummary::merged(const std::vector<std::vector<MistClientSummary>>& lists) {
    std::vector<MistClientSummary> entries;
    std::unordered_map<std::uint64_t, std::size_t> byMAC;
    for (const auto& list : lists) {
        for (const auto& summary : list) {
            if (!summary.mac) {
                entries.push_back(summary);
                continue;
            }
            // The map holds positions, not references, since entries may reallocate as it grows.
            const auto [found, inserted] = byMAC.try_emplace(summary.mac->rawValue(), entries.size());
            if (inserted) {
                entries.push_back(summary);
                continue;
            }
            auto& mapped = entries[found->second];
            const bool newer = seenAt(summary) > seenAt(mapped);
            MistClientSummary combined = newer ? summary : mapped;
            const MistClientSummary& other = newer ? mapped : summary;
            if (!combined.hostname) combined.hostname = other.hostname;
            if (!combined.username) combined.username = other.username;
            // Written last because other may refer to mapped itself.
            mapped = std::move(combined);
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MistClientSummary& a, const MistClientSummary& b) { return seenAt(a) > seenAt(b); });
    return entries;
}

// Names are tried before the address. For the address, separators are dropped and letters lowered,
// so AA:BB looks for aabb anywhere in mistText(). Text with characters other than hex digits
// cannot match there, nor can a single digit, which would fit far too many addresses.
bool MistClientSummary::matches(const MistClientSummary& summary, std::string_view text) {
    const auto trimmed = trimmedHorizontalSpace(text);
    if (trimmed.empty()) return false;
    if (summary.hostname && localizedCaseInsensitiveContains(*summary.hostname, trimmed)) return true;
    if (summary.username && localizedCaseInsensitiveContains(*summary.username, trimmed)) return true;
    std::string digits;
    for (const char c : trimmed) {
        if (c == ':' || c == '-' || c == '.') continue;
        digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (digits.size() < 2 || !summary.mac) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    return summary.mac->mistText().find(digits) != std::string::npos;
}

} // namespace veltrane
