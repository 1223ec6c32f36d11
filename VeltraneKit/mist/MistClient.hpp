#pragma once

// The interface all Mist code talks to, and the request value it takes. Every call is one GET whose
// answer is one JSON document; turning answers into records is the callers' business.

#include "decode/base/MACAddress.hpp"
#include "mist/MistJSON.hpp"
#include "mist/MistRateBudget.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct MistAPEvent;
struct MistClientQuery;
struct MistClientSearch;
struct MistClientStats;
struct MistDeviceStats;
struct MistEventPage;
struct MistSelf;
struct MistSite;
struct MistClientSummary;

struct MistRequest {
    struct QueryItem {
        std::string name;
        std::optional<std::string> value; // none: the name alone, without "="

        friend bool operator==(const QueryItem&, const QueryItem&) = default;
    };

    std::string path; // percent-encoded, beginning "/api/v1/"
    std::vector<QueryItem> query; // in the order given
    // Asks for a list of records (clients, events, sites, devices): every element of the answer
    // becomes a record, so its answer may be smaller than one record's (HTTPMistClient's limits).
    bool list = false;

    // "/api/v1/" and the parts joined by "/", each percent-encoded as a path segment in which a
    // "/" is "%2F": {"sites", "a/b"} gives "/api/v1/sites/a%2Fb".
    static MistRequest fromParts(const std::vector<std::string>& parts, std::vector<QueryItem> query = {});
    // fromParts, asking for a list.
    static MistRequest listOf(const std::vector<std::string>& parts, std::vector<QueryItem> query = {});

    // The request's identity among recorded answers: the path, then "?" and the remaining items as
    // "name=value" sorted and joined by "&" (values as they are, not encoded), leaving out the
    // items that only page or bound the span ("start", "end", "duration", "limit", "page").
    std::string recordingKey() const;

    friend bool operator==(const MistRequest&, const MistRequest&) = default;
};

class MistClient {
public:
    virtual ~MistClient() = default;

    // The organisation the client works for.
    virtual const std::string& orgID() const = 0;
    // The call budget the client spends from; null when it spends none.
    virtual std::shared_ptr<MistRateBudget> budget() const = 0;
    // Blocks until the answer is read. Throws MistError, or CancellationError once `stop` is
    // requested.
    virtual MistJSON get(const MistRequest& request, std::stop_token stop = {}) const = 0;

    // The operations of the API, each one get, failing as get fails; none catches or retries. MAC
    // addresses travel as their Mist text, numbers as plain decimals.
    // "self": who the token belongs to.
    MistSelf selfInfo(std::stop_token stop = {}) const;
    // "orgs/<org>/clients/search?<field>=<value>&limit=…[&duration=…]".
    MistClientSearch searchOrgClients(const MistClientQuery& query, std::stop_token stop = {}) const;
    // "sites/<site>/stats/clients/<mac>".
    MistClientStats clientStats(const std::string& site, MACAddress mac, std::stop_token stop = {}) const;
    // "sites/<site>/clients/<mac>/events?limit=…[&start=…][&end=…]": the start rounded down, the
    // end up, to whole seconds.
    MistEventPage clientEvents(const std::string& site, MACAddress mac, std::optional<double> start,
                               std::optional<double> end, std::int64_t limit, std::stop_token stop = {}) const;
    // The same search's page `page` (from 1) of `limit` events: "&page=…" from the second page on,
    // so that the first is the request above.
    MistEventPage clientEvents(const std::string& site, MACAddress mac, std::optional<double> start,
                               std::optional<double> end, std::int64_t limit, std::int64_t page,
                               std::stop_token stop = {}) const;
    // "sites/<site>/devices/events/search?mac=…&limit=…[&start=…][&duration=…]", the answer itself.
    MistJSON deviceEvents(const std::string& site, MACAddress mac, std::optional<double> start,
                          std::optional<std::string> duration, std::int64_t limit, std::stop_token stop = {}) const;
    // deviceEvents since `since`, limit 1000: the elements of "results" that read as AP events, in
    // the answer's order, each seen at `seen`.
    std::vector<MistAPEvent> apEvents(const std::string& site, MACAddress ap, double since, double seen,
                                      std::stop_token stop = {}) const;
    // "sites/<site>/stats/devices/<device ID>/clients": each element of an array answer read as
    // statistics, in order; an answer of another shape gives none.
    std::vector<MistClientStats> deviceClients(const std::string& site, const std::string& device,
                                               std::stop_token stop = {}) const;
    // "sites/<site>/stats/devices/<device ID>".
    MistDeviceStats deviceStats(const std::string& site, const std::string& deviceID, std::stop_token stop = {}) const;

    // Site readings. A failure is passed on; an answer of another shape gives the empty result.
    // "orgs/<org>/sites?limit=1000", sorted by name (sortSitesByName); a forbidden list falls back
    // once to the token's site privileges in this organisation.
    std::vector<MistSite> orgSites(std::stop_token stop = {}) const;
    // "sites/<site>/wlans/derived": the elements as they came. They hold pre-shared keys: read them
    // for the settings and let them go; what is shown or logged of them passes MistJSON::redacted.
    std::vector<MistJSON> siteWLANs(const std::string& site, std::stop_token stop = {}) const;
    // "sites/<site>/setting/derived", unchanged; it may hold RADIUS secrets, as siteWLANs.
    MistJSON siteSetting(const std::string& site, std::stop_token stop = {}) const;
    // "sites/<site>": every text member whose key ends in "template_id".
    std::map<std::string, std::string> siteTemplateIDs(const std::string& site, std::stop_token stop = {}) const;
    // "orgs/<org>/rftemplates/<template>", unchanged.
    MistJSON rfTemplate(const std::string& templateID, std::stop_token stop = {}) const;
    // "sites/<site>/clients/search?<field>=<value>&limit=…[&duration=…]".
    MistClientSearch searchSiteClients(const std::string& site, const MistClientQuery& query,
                                       std::stop_token stop = {}) const;
    // "sites/<site>/stats/clients": each element read as a search record, then its statistics
    // members where they are present in the right form.
    std::vector<MistClientSummary> siteClients(const std::string& site, std::stop_token stop = {}) const;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::MistRequest> {
    std::size_t operator()(const veltrane::MistRequest& request) const noexcept {
        std::size_t h = std::hash<std::string>{}(request.path);
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        for (const auto& item : request.query) {
            mix(std::hash<std::string>{}(item.name));
            mix(item.value ? std::hash<std::string>{}(*item.value) : 0x51ed27u);
        }
        return h;
    }
};
