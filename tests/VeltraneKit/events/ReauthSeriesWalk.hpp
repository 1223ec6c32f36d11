#pragma once

// ReauthRequests::series as it first was, kept as the reference for the look-ups that replace it:
// one pass over every request of the session, building every run of the AP's requests between the
// two times and asking each for its series.

#include "events/ReauthRequests.hpp"

#include <map>
#include <optional>
#include <vector>

namespace veltrane::testing {

inline std::optional<ReauthRequests::Series> walkedReauthSeries(MACAddress ap,
                                                                const std::vector<ReauthRequests::Request>& requests,
                                                                double until, double from) {
    using Request = ReauthRequests::Request;
    using Series = ReauthRequests::Series;
    constexpr double runAge = 60;
    std::vector<std::vector<Request>> runs;
    std::map<std::optional<std::int64_t>, std::size_t> newest;
    for (const auto& request : requests) {
        if (request.ap != ap || !(request.time > from && request.time < until)) continue;
        const auto found = newest.find(request.tid);
        if (found != newest.end()) {
            auto& run = runs[found->second];
            if (run.back().length == request.length && request.time - run.back().time <= runAge) {
                run.push_back(request);
                continue;
            }
        }
        newest[request.tid] = runs.size();
        runs.push_back({request});
    }
    std::optional<Series> latest;
    for (const auto& run : runs) {
        const auto candidate = Series::make(run, until);
        if (candidate && (!latest || candidate->last > latest->last)) latest = candidate;
    }
    return latest;
}

} // namespace veltrane::testing
