#pragma once

// The interface all Mist code talks to, and the request value it takes. Every call is one GET whose
// answer is one JSON document; turning answers into records is the callers' business.

#include "mist/MistJSON.hpp"
#include "mist/MistRateBudget.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct MistRequest {
    struct QueryItem {
        std::string name;
        std::optional<std::string> value; // none: the name alone, without "="

        friend bool operator==(const QueryItem&, const QueryItem&) = default;
    };

    std::string path; // percent-encoded, beginning "/api/v1/"
    std::vector<QueryItem> query; // in the order given

    // "/api/v1/" and the parts joined by "/", each percent-encoded as a path segment in which a
    // "/" is "%2F": {"sites", "a/b"} gives "/api/v1/sites/a%2Fb".
    static MistRequest fromParts(const std::vector<std::string>& parts, std::vector<QueryItem> query = {});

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
