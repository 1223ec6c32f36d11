#pragma once

// A search of the organisation's clients: what the value is matched against, the value, how many
// results, and how far back.

#include "decode/base/MACAddress.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct MistClientQuery {
    enum class Field { hostname, username, ip, mac, text };
    // The case name, which is also the query item's name.
    static std::string_view rawValue(Field field);
    static std::optional<Field> fieldFromRaw(std::string_view text);

    Field field = Field::mac;
    std::string value;
    std::int64_t limit = 20;
    std::optional<std::string> duration; // the API's duration text, passed through

    // Limit 20, no duration.
    static MistClientQuery mac(MACAddress address);
    static MistClientQuery hostname(std::string text);
    static MistClientQuery username(std::string text);
    static MistClientQuery ip(std::string text);

    // What a typed text asks of a site's clients: a MAC address (strict, else with any ":", "-"
    // and ".") gives one address query of limit 20; anything else a wildcard host name query and
    // a wildcard user name query with `limit`. Horizontal space at the ends is dropped first.
    static std::vector<MistClientQuery> siteQueries(std::string_view text, std::int64_t limit);

    friend bool operator==(const MistClientQuery&, const MistClientQuery&) = default;
};

} // namespace veltrane
