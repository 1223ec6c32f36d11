#include "analysis/GroupTraffic.hpp"

#include "analysis/Airtime.hpp"
#include "analysis/IntervalBuckets.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>

namespace veltrane {

// Decoded totals can be anything; a sum stops at the end of the range instead of overflowing.
static std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

static std::optional<double> lower(std::optional<double> a, std::optional<double> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

void GroupTraffic::Count::add(const Count& other) {
    frames = saturatingAdd(frames, other.frames);
    airtime = saturatingAdd(airtime, other.airtime);
    withoutRate = saturatingAdd(withoutRate, other.withoutRate);
    slowestRate = lower(slowestRate, other.slowestRate);
}

static bool isData(const Frame& frame) { return frame.typeSubtype >= 32 && frame.typeSubtype <= 47; }

void GroupTraffic::add(const Frame& frame, const std::map<MACAddress, BSSEntry>& entries) {
    if (!frame.ta) return;
    // A capture time without a whole second in the integer range belongs to no second.
    const auto second = IntervalBuckets::index(frame.time, 1.0);
    if (!second) return;
    const MACAddress ap = *frame.ta;
    const bool group = isData(frame) && frame.ra && frame.ra->isGroup();

    // Most frames of a second only confirm that their AP was heard: settle them without a lookup
    // in the table and without touching the box.
    const auto& list = std::as_const(seconds);
    if (!group && !list.empty() && list.back().second == *second && list.back().holds(ap)) return;
    if (!entries.contains(ap)) return;

    std::size_t position = list.size();
    if (!list.empty() && *second <= list.back().second)
        position = static_cast<std::size_t>(
            std::lower_bound(list.begin(), list.end(), *second,
                             [](const Second& entry, std::int64_t s) { return entry.second < s; }) -
            list.begin());
    if (position == list.size()) {
        // A second hears mostly the APs of the one before: room for as many from the start, so that
        // the list does not grow by doubling past them in every second of the session.
        std::vector<MACAddress> room;
        if (!list.empty()) room.reserve(list.back().heard->size() + list.back().counts->size());
        seconds.push_back(Second{*second, {}, std::move(room)});
    }
    else if (list[position].second != *second)
        seconds.insert(position, Second{*second, {}, {}});

    if (!group) {
        if (list[position].holds(ap)) return;
        auto& heard = seconds.mutateAt(position).heard.mutate();
        heard.insert(std::lower_bound(heard.begin(), heard.end(), ap), ap);
        return;
    }
    auto& entry = seconds.mutateAt(position);
    // An AP heard before its first group frame of the second moves from the heard to the counted.
    if (const auto& heard = *entry.heard; std::binary_search(heard.begin(), heard.end(), ap)) {
        auto& changed = entry.heard.mutate();
        changed.erase(std::lower_bound(changed.begin(), changed.end(), ap));
    }
    Count& count = entry.counts.mutate()[ap];
    count.frames = saturatingAdd(count.frames, 1);
    if (const auto air = airtime(frame)) count.airtime = saturatingAdd(count.airtime, *air);
    else count.withoutRate = saturatingAdd(count.withoutRate, 1);
    if (const auto rate = frame.rate.dataRate; rate && *rate > 0) count.slowestRate = lower(count.slowestRate, rate);
}

GroupTraffic::Count GroupTraffic::count(MACAddress ap, const std::set<MACAddress>& aliases,
                                        const std::optional<TimeWindow>& window) const {
    const auto& list = seconds;
    auto first = list.begin();
    if (window) {
        // Compared as doubles: a window from the user's view need not lie in the integer range.
        const double start = std::ceil(window->start);
        // "Not at least" rather than "below": no second is at least a NaN start.
        first = std::lower_bound(list.begin(), list.end(), start, [](const Second& entry, double s) {
            return !(static_cast<double>(entry.second) >= s);
        });
    }
    Count total;
    for (auto it = first; it != list.end(); ++it) {
        if (window && !(static_cast<double>(it->second) < window->end)) break;
        if (const auto own = it->counts->find(ap); own != it->counts->end()) {
            total.add(own->second);
            total.seconds = saturatingAdd(total.seconds, 1);
            continue;
        }
        if (it->holds(ap) || std::any_of(aliases.begin(), aliases.end(), [&](MACAddress alias) { return it->holds(alias); }))
            total.seconds = saturatingAdd(total.seconds, 1);
    }
    return total;
}

static const nlohmann::json& object(const nlohmann::json& j) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "Group traffic counts must be a JSON object.");
    return j;
}

static std::int64_t requiredInteger(const nlohmann::json& j, const char* key) {
    const auto it = object(j).find(key);
    if (it == j.end())
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                fmt::format("Group traffic counts have no value for the key \"{}\".", key));
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of group traffic counts is not an integer.", key));
    return it->get<std::int64_t>();
}

void to_json(nlohmann::json& j, const GroupTraffic::Count& count) {
    j = nlohmann::json{{"frames", count.frames},
                       {"airtime", count.airtime},
                       {"withoutRate", count.withoutRate},
                       {"seconds", count.seconds}};
    if (count.slowestRate) j["slowestRate"] = *count.slowestRate;
}

void from_json(const nlohmann::json& j, GroupTraffic::Count& count) {
    GroupTraffic::Count decoded;
    decoded.frames = requiredInteger(j, "frames");
    decoded.airtime = requiredInteger(j, "airtime");
    decoded.withoutRate = requiredInteger(j, "withoutRate");
    decoded.seconds = requiredInteger(j, "seconds");
    if (const auto it = j.find("slowestRate"); it != j.end() && !it->is_null()) {
        if (!it->is_number())
            throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                    "The value of \"slowestRate\" of group traffic counts is not a number.");
        decoded.slowestRate = it->get<double>();
    }
    count = decoded;
}

} // namespace veltrane
