#pragma once

// The link's data frames per direction and WMM access category, with the count of small frames
// that arrive on a 20 ms beat: a voice or video call sends many small frames at that steady pace
// in both directions, bulk traffic does not.

#include "analysis/BoxedBuckets.hpp"
#include "analysis/CaptureClock.hpp"
#include "analysis/Direction.hpp"
#include "analysis/EnumMap.hpp"
#include "decode/Frame.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/Indirect.hpp"
#include "decode/base/MACAddress.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace veltrane {

// Ordered by priority, highest first.
enum class AccessCategory { voice, video, bestEffort, background };

inline constexpr std::array<AccessCategory, 4> allAccessCategories{
    AccessCategory::voice, AccessCategory::video, AccessCategory::bestEffort, AccessCategory::background};

// The category of an 802.1D user priority: 0 and 3 best effort, 1 and 2 background, 4 and 5 video,
// 6 and 7 voice; none for any other value.
std::optional<AccessCategory> accessCategoryForTID(std::int64_t tid);
// The two TIDs of a category, lower first.
std::array<std::int64_t, 2> tids(AccessCategory category);
// "voice", "video", "best effort", "background".
std::string_view name(AccessCategory category);
// "VO", "VI", "BE", "BK".
std::string_view abbreviation(AccessCategory category);
// "voice", "video", "best-effort", "background": the stored form.
std::string_view rawValue(AccessCategory category);
std::optional<AccessCategory> accessCategoryFromRaw(std::string_view text);

void to_json(nlohmann::json& j, const AccessCategory& category);
// Any text other than the four fails with JSONDecodingError.
void from_json(const nlohmann::json& j, AccessCategory& category);

// The counts of one direction and category over some span.
struct AccessCategoryCounts {
    std::int64_t frames = 0;
    std::int64_t retries = 0;   // of the frames, those with the Retry flag
    std::int64_t bytes = 0;     // without the radiotap header, the 4-byte FCS included
    std::int64_t delivered = 0; // MPDUs the block-ack tracker settled as delivered
    std::int64_t small = 0;     // frames without the Retry flag of at most 400 bytes
    std::int64_t onBeat = 0;    // small frames 20 ms ± 3 ms after the previous small one

    AccessCategoryCounts& operator+=(const AccessCategoryCounts& other);
    friend AccessCategoryCounts operator+(AccessCategoryCounts a, const AccessCategoryCounts& b) { return a += b; }
    friend bool operator==(const AccessCategoryCounts&, const AccessCategoryCounts&) = default;
};

// Keys equal to the field names, all required.
void to_json(nlohmann::json& j, const AccessCategoryCounts& counts);
void from_json(const nlohmann::json& j, AccessCategoryCounts& counts);

using AccessCategoryCountsByDirection = std::map<Direction, std::map<AccessCategory, AccessCategoryCounts>>;

class AccessCategoryTracker {
public:
    // The stream of small frames whose beat is judged.
    struct Pace {
        Direction direction = Direction::downlink;
        AccessCategory category = AccessCategory::bestEffort;
        friend auto operator<=>(const Pace&, const Pace&) = default;
    };

    // One interval's counts, touched by every data frame: inline slots per direction and category,
    // read out as AccessCategoryCountsByDirection.
    using CategoryCounts = EnumMap<AccessCategory, AccessCategoryCounts, allAccessCategories.size()>;
    using Bucket = EnumMap<Direction, CategoryCounts, allDirections.size()>;
    using Buckets = BoxedBuckets::Buckets<Bucket>;

    static constexpr std::int64_t smallFrameLimit = 400; // bytes, radiotap header excluded
    static constexpr double beat = 0.02;                 // s
    static constexpr double beatTolerance = 0.003;       // s

    AccessCategoryTracker() : AccessCategoryTracker(1.0) {}
    explicit AccessCategoryTracker(double interval) : interval(interval) {}

    // One frame of the link; only data frames with payload that are not EAPOL count.
    void add(const Frame& frame, const std::set<MACAddress>& client);
    // MPDUs the block-ack tracker settled as delivered.
    void addDelivered(Direction direction, AccessCategory category, std::int64_t count, double time);

    // Summed field by field over the buckets whose start lies in the window; all without one.
    AccessCategoryCountsByDirection counts(const std::optional<TimeWindow>& window = std::nullopt) const;

    double interval; // s, the configuration's, fixed at creation
    Buckets buckets;
    std::map<Pace, CaptureClock> lastSmall; // the latest small frame of each pace

    friend bool operator==(const AccessCategoryTracker& a, const AccessCategoryTracker& b) {
        return a.interval == b.interval && BoxedBuckets::equal(a.buckets, b.buckets) && a.lastSmall == b.lastSmall;
    }

private:
    AccessCategoryCounts* countsAt(double time, Direction direction, AccessCategory category);
};

// The call pattern of a window: which category carries small frames on the beat in each direction.
struct CallRhythm {
    struct Side {
        AccessCategory category = AccessCategory::voice;
        double perSecond = 0; // small frames of the category per second of the window
        double onBeat = 0;    // share 0...1 of those small frames that were on the beat

        // The side of one direction in counts summed over a window of `duration` seconds: the
        // category with the most frames on the beat (the higher priority on a tie), when it sent
        // at least 20 small frames a second and at least half of them on the beat.
        static std::optional<Side> detect(Direction direction, const AccessCategoryCountsByDirection& counts,
                                          double duration);

        friend bool operator==(const Side&, const Side&) = default;
    };

    static constexpr double minimumPerSecond = 20;
    static constexpr double minimumOnBeat = 0.5;

    Side downlink;
    Side uplink;

    const Side& side(Direction direction) const { return direction == Direction::downlink ? downlink : uplink; }

    // Both sides, or none when either is missing or the duration is not above 0.
    static std::optional<CallRhythm> detect(const AccessCategoryCountsByDirection& counts, double duration);

    friend bool operator==(const CallRhythm&, const CallRhythm&) = default;
};

// Side: "category", "perSecond", "onBeat"; rhythm: "downlink", "uplink"; all required.
void to_json(nlohmann::json& j, const CallRhythm::Side& side);
void from_json(const nlohmann::json& j, CallRhythm::Side& side);
void to_json(nlohmann::json& j, const CallRhythm& rhythm);
void from_json(const nlohmann::json& j, CallRhythm& rhythm);

} // namespace veltrane
