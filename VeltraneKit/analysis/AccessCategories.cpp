/*
 * Sorts the link's data frames into time buckets of counts per direction and access category, and
 * judges from summed counts whether both directions carry small frames at a steady pace. The add()
 * and addDelivered() methods write to the same buckets through countsAt(), while counts() sums a
 * window of them into the map that CallRhythm::detect reads. The beat is judged while frames come
 * in, each small frame against the one added before it in its direction and category, so the order
 * of the add() calls shapes the result. The JSON readers fill a local value and assign it last.
 */
#include "analysis/AccessCategories.hpp"

#include "analysis/RequiredJSON.hpp"

#include "analysis/IntervalBuckets.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace veltrane {

// A negative value or one from 8 up gives none, and AccessCategoryTracker::add then leaves the
// frame out of the counts altogether.
std::optional<AccessCategory> accessCategoryForTID(std::int64_t tid) {
    switch (tid) {
    case 0:
    case 3: return AccessCategory::bestEffort;
    case 1:
    case 2: return AccessCategory::background;
    case 4:
    case 5: return AccessCategory::video;
    case 6:
    case 7: return AccessCategory::voice;
    default: return std::nullopt;
    }
}

// The inverse of accessCategoryForTID; a change to one mapping needs the same change in the other.
std::array<std::int64_t, 2> tids(AccessCategory category) {
    switch (category) {
    case AccessCategory::voice: return {6, 7};
    case AccessCategory::video: return {4, 5};
    case AccessCategory::bestEffort: return {0, 3};
    case AccessCategory::background: return {1, 2};
    }
    // Reached only by a value outside the enum. Leaving out a default case lets compilers warn
    // when a new category is not handled.
    return {0, 3};
}

// Text for display only: "best effort" has a space here and a hyphen in rawValue(), so
// accessCategoryFromRaw() does not read it back.
std::string_view name(AccessCategory category) {
    switch (category) {
    case AccessCategory::voice: return "voice";
    case AccessCategory::video: return "video";
    case AccessCategory::bestEffort: return "best effort";
    case AccessCategory::background: return "background";
    }
    return "best effort";
}

std::string_view abbreviation(AccessCategory category) {
    switch (category) {
    case AccessCategory::voice: return "VO";
    case AccessCategory::video: return "VI";
    case AccessCategory::bestEffort: return "BE";
    case AccessCategory::background: return "BK";
    }
    return "BE";
}

// These strings are written to JSON and matched on reading, so changing one makes data stored with
// the old text fail to decode.
std::string_view rawValue(AccessCategory category) {
    switch (category) {
    case AccessCategory::voice: return "voice";
    case AccessCategory::video: return "video";
    case AccessCategory::bestEffort: return "best-effort";
    case AccessCategory::background: return "background";
    }
    return "best-effort";
}

// Searches the output of rawValue() instead of holding a second table, so writing and reading
// cannot drift apart. The match is exact: "Voice" gives none.
std::optional<AccessCategory> accessCategoryFromRaw(std::string_view text) {
    for (const auto category : allAccessCategories)
        if (rawValue(category) == text) return category;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const AccessCategory& category) { j = std::string(rawValue(category)); }

void from_json(const nlohmann::json& j, AccessCategory& category) {
    // The check comes before get_ref, which would throw the JSON library's own exception for a
    // value that is no string, not a JSONDecodingError.
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "An access category must be a text.");
    const auto& text = j.get_ref<const std::string&>();
    const auto parsed = accessCategoryFromRaw(text);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("\"{}\" is not an access category; expected \"voice\", \"video\", "
                                            "\"best-effort\" or \"background\".",
                                            text));
    category = *parsed;
}

// A new field has to be added here too, or counts() would leave it at zero in every sum.
AccessCategoryCounts& AccessCategoryCounts::operator+=(const AccessCategoryCounts& other) {
    frames += other.frames;
    retries += other.retries;
    bytes += other.bytes;
    delivered += other.delivered;
    small += other.small;
    onBeat += other.onBeat;
    return *this;
}

// JSON helpers ---------------------------------------------------------------------------------

using requiredjson::required;
using requiredjson::requiredInteger;

// Integers pass as well as fractions, since is_number() holds for both: a stored 50 reads as 50.0.
static double requiredNumber(const nlohmann::json& j, const char* key, const char* what) {
    const auto& value = required(j, key, what);
    if (!value.is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("The value of \"{}\" of {} is not a number.", key, what));
    return value.get<double>();
}

void to_json(nlohmann::json& j, const AccessCategoryCounts& counts) {
    j = nlohmann::json{{"frames", counts.frames}, {"retries", counts.retries},     {"bytes", counts.bytes},
                       {"delivered", counts.delivered}, {"small", counts.small}, {"onBeat", counts.onBeat}};
}

void from_json(const nlohmann::json& j, AccessCategoryCounts& counts) {
    static constexpr const char* what = "Access category counts";
    // Decoding into a local keeps the caller's counts untouched when a later key is absent or has
    // the wrong type.
    AccessCategoryCounts decoded;
    decoded.frames = requiredInteger(j, "frames", what);
    decoded.retries = requiredInteger(j, "retries", what);
    decoded.bytes = requiredInteger(j, "bytes", what);
    decoded.delivered = requiredInteger(j, "delivered", what);
    decoded.small = requiredInteger(j, "small", what);
    decoded.onBeat = requiredInteger(j, "onBeat", what);
    counts = decoded;
}

void to_json(nlohmann::json& j, const CallRhythm::Side& side) {
    j = nlohmann::json{{"category", side.category}, {"perSecond", side.perSecond}, {"onBeat", side.onBeat}};
}

void from_json(const nlohmann::json& j, CallRhythm::Side& side) {
    static constexpr const char* what = "A call rhythm side";
    CallRhythm::Side decoded;
    // Goes through the category's own from_json, so an unknown text throws here and leaves the
    // caller's side as it was.
    decoded.category = required(j, "category", what).get<AccessCategory>();
    decoded.perSecond = requiredNumber(j, "perSecond", what);
    decoded.onBeat = requiredNumber(j, "onBeat", what);
    side = decoded;
}

void to_json(nlohmann::json& j, const CallRhythm& rhythm) {
    j = nlohmann::json{{"downlink", rhythm.downlink}, {"uplink", rhythm.uplink}};
}

void from_json(const nlohmann::json& j, CallRhythm& rhythm) {
    static constexpr const char* what = "A call rhythm";
    CallRhythm decoded;
    decoded.downlink = required(j, "downlink", what).get<CallRhythm::Side>();
    decoded.uplink = required(j, "uplink", what).get<CallRhythm::Side>();
    rhythm = decoded;
}

// Tracker --------------------------------------------------------------------------------------

AccessCategoryCounts* AccessCategoryTracker::countsAt(double time, Direction direction, AccessCategory category) {
    auto* bucket = BoxedBuckets::mutableAt(buckets, time, interval);
    // With no bucket for this time the null goes on to the callers, which both test it and drop
    // the count.
    if (!bucket) return nullptr;
    return &(*bucket)[direction][category];
}

// The time from one small frame to the next: by the radio's TSF when both frames carry one from
// the same radio clock and it ran forward, else by capture time.
static double gapBetween(const CaptureClock& previous, const Frame& frame) {
    // Only a strictly later TSF on the same frequency is used, so the unsigned subtraction gives
    // the true distance. The TSF counts microseconds: from 1,000,000 to 1,020,000 is 20,000, or
    // 0.02 s. An equal or smaller TSF, as after a clock reset, falls through to the capture times.
    if (previous.tsf && frame.tsf && *previous.tsf < *frame.tsf && previous.frequency == frame.frequency) {
        const auto distance = static_cast<std::uint64_t>(*frame.tsf) - static_cast<std::uint64_t>(*previous.tsf);
        return static_cast<double>(distance) / 1'000'000.0;
    }
    return frame.time - previous.time;
}

void AccessCategoryTracker::add(const Frame& frame, const std::set<MACAddress>& client) {
    if (frame.kind() != Frame::Kind::data || frame.isNullData() || frame.eapol().eapolType) return;
    // A frame without a TID counts as TID 0, best effort.
    const auto category = accessCategoryForTID(frame.tid.value_or(0));
    if (!category) return;
    Direction direction;
    // The transmitter is tested first, so a frame with client addresses at both ends counts as
    // uplink. One with a client address at neither end is dropped.
    if (frame.ta && client.contains(*frame.ta)) direction = Direction::uplink;
    else if (frame.ra && client.contains(*frame.ra)) direction = Direction::downlink;
    else return;

    const auto size = frame.length - frame.radiotapLength.value_or(0);
    // Retransmissions are neither judged nor remembered, so a late repeat cannot shift the beat of
    // the frames around it.
    const bool small = !frame.retry && size <= smallFrameLimit;
    bool onBeatNow = false;
    if (small) {
        // Each direction and category has its own clock, so video frames sent between voice frames
        // do not break up the voice beat.
        const Pace pace{direction, *category};
        // The lookup has to come before the overwrite below, or the frame would be compared with
        // itself. The first small frame of a pace has no predecessor and is not on the beat. Small
        // frames at 0, 20, 41 and 70 ms have gaps of 20, 21 and 29 ms, so two of the four are on
        // the beat.
        const auto previous = lastSmall.find(pace);
        if (previous != lastSmall.end())
            onBeatNow = std::fabs(gapBetween(previous->second, frame) - beat) <= beatTolerance;
        // Stored even when the frame missed the beat and even when no bucket takes it below, so
        // the next gap always runs from the latest small frame.
        lastSmall[pace] = CaptureClock{frame.time, frame.tsf, frame.frequency};
    }

    auto* counts = countsAt(frame.time, direction, *category);
    if (!counts) return;
    // onBeatNow is set only for small frames, so onBeat never exceeds small in these increments,
    // nor small frames; the share in Side::detect relies on that to stay within 0...1.
    counts->frames += 1;
    // Adds the 4 FCS bytes the capture left out, so byte counts compare across captures with and
    // without them.
    counts->bytes += frame.fcsIncluded ? size : size + 4;
    if (frame.retry) counts->retries += 1;
    if (small) counts->small += 1;
    if (onBeatNow) counts->onBeat += 1;
}

void AccessCategoryTracker::addDelivered(Direction direction, AccessCategory category, std::int64_t count, double time) {
    if (auto* counts = countsAt(time, direction, category)) counts->delivered += count;
}

AccessCategoryCountsByDirection AccessCategoryTracker::counts(const std::optional<TimeWindow>& window) const {
    // Entries of the sum start at zero on first use, so a direction or category the buckets do not
    // yield has no entry, which Side::detect allows for.
    AccessCategoryCountsByDirection sum;
    for (const auto& bucket : IntervalBuckets::select(window, buckets, interval))
        for (const auto& [direction, categories] : *bucket.get())
            for (const auto& [category, counts] : categories) sum[direction][category] += counts;
    return sum;
}

// Call rhythm ----------------------------------------------------------------------------------

std::optional<CallRhythm::Side> CallRhythm::Side::detect(Direction direction,
                                                         const AccessCategoryCountsByDirection& counts,
                                                         double duration) {
    // Written as a negation so that NaN is refused along with zero and negative durations, before
    // the division below.
    if (!(duration > 0)) return std::nullopt;
    const auto found = counts.find(direction);
    if (found == counts.end() || found->second.empty()) return std::nullopt;
    // The map runs in case order, so the first of equal beat counts is kept.
    auto chosen = found->second.begin();
    for (auto it = found->second.begin(); it != found->second.end(); ++it)
        if (it->second.onBeat > chosen->second.onBeat) chosen = it;

    const auto small = chosen->second.small;
    // When no category has a frame on the beat, the first one stays chosen and may have no small
    // frames at all; this keeps the share from dividing by zero.
    if (small <= 0) return std::nullopt;
    const double perSecond = static_cast<double>(small) / duration;
    const double share = static_cast<double>(chosen->second.onBeat) / static_cast<double>(small);
    // Over 10 s, 500 small frames with 400 on the beat give 50 a second and a share of 0.8, which
    // passes; 150 small frames give 15 a second and fail, however regular they are.
    if (!(perSecond >= minimumPerSecond && share >= minimumOnBeat)) return std::nullopt;
    return Side{chosen->first, perSecond, share};
}

std::optional<CallRhythm> CallRhythm::detect(const AccessCategoryCountsByDirection& counts, double duration) {
    if (!(duration > 0)) return std::nullopt;
    // The directions are judged apart, so the two sides of a rhythm may name different categories.
    const auto down = Side::detect(Direction::downlink, counts, duration);
    const auto up = Side::detect(Direction::uplink, counts, duration);
    if (!down || !up) return std::nullopt;
    return CallRhythm{*down, *up};
}

} // namespace veltrane
