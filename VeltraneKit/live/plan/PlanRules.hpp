#pragma once

// Helpers that the files of the live plan's rules share; not part of the plan's interface.

#include "analysis/BSSEntry.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "live/runner/values/SearchChannels.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace veltrane::planrules {

// A visitor of several lambdas, one a case.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

inline std::vector<MACAddress> list(const std::set<MACAddress>& addresses) {
    return {addresses.begin(), addresses.end()};
}

// One more hop of a sweep over `list`; whether it completed a round.
inline bool completesRound(std::int64_t& hops, const std::vector<SweepChannel>& list) {
    if (list.empty()) return false;
    hops += 1;
    return hops % static_cast<std::int64_t>(list.size()) == 0;
}

// Appends the 6 GHz channels the table has revealed since the list was made; whether there were any.
inline bool widened(std::vector<SweepChannel>& list, const std::map<MACAddress, BSSEntry>& entries,
                    const std::set<int>& sixGHz) {
    const auto extra = unlistedSixGHzChannels(list, entries, sixGHz);
    list.insert(list.end(), extra.begin(), extra.end());
    return !extra.empty();
}

// `list` followed by its unlisted 6 GHz channels: what a sweep from the search channels covers.
inline std::vector<SweepChannel> withSixGHz(std::vector<SweepChannel> list, const std::map<MACAddress, BSSEntry>& entries,
                                            const std::set<int>& sixGHz) {
    widened(list, entries, sixGHz);
    return list;
}

} // namespace veltrane::planrules
