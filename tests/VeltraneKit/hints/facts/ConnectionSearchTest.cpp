// A window's joins and time absent found through the History's indexes of the connection
// tracker's lists, the client profile at its end and the silences that began in it, equal those of
// walking the whole lists: on random lists in and out of time order, with equal times and times
// that are not numbers, and windows whose edges lie on entries, before, after and around them. The
// last entry of a list, the one the session may still change, is read from the list itself.

#include "hints/facts/History.hpp"

#include "kit/Bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace veltrane;

namespace {

using Join = ConnectionTracker::Join;
using Absence = ConnectionTracker::Absence;
using LinkHistory = HintFacts::LinkHistory;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// ---- the walks every window did before the lists were indexed, kept as the reference ----

std::optional<HintFacts::Joins> walkedJoins(const ChunkedList<Join>& joins, const HintConfiguration& configuration,
                                            double start, double end, double interval) {
    if (!(end - start <= configuration.windowLength)) return std::nullopt;
    HintFacts::Joins result;
    std::optional<double> last;
    for (const auto& join : joins) {
        if (!join.done || join.end) continue;
        if (*join.done < start - configuration.joinStart || *join.done > end - interval) continue;
        result.kinds.push_back(join.from ? HintFacts::Joins::Kind::roam
                               : join.connectedBefore ? HintFacts::Joins::Kind::reconnect
                                                      : HintFacts::Joins::Kind::login);
        last = join.done;
    }
    if (!last) return std::nullopt;
    result.since = end - *last;
    if (start > *last) result.startsAfter = start - *last;
    return result;
}

std::optional<double> walkedAbsent(const ChunkedList<Absence>& absences, const TimeWindow& window) {
    double absent = 0;
    bool any = false;
    for (const auto& absence : absences) {
        const double end = absence.end.value_or(window.end);
        if (!(absence.start < window.end && end > window.start)) continue;
        any = true;
        absent += std::max(0.0, std::min(window.end, end) - std::max(absence.start, window.start));
    }
    if (!any) return std::nullopt;
    return absent;
}

const ClientProfile* walkedProfileAt(const std::vector<ClientProfile>& profiles, double end) {
    for (auto it = profiles.rbegin(); it != profiles.rend(); ++it)
        if (it->time <= end) return &*it;
    return nullptr;
}

const ClientProfile* walkedPowered(const std::vector<ClientProfile>& profiles, double end) {
    for (auto it = profiles.rbegin(); it != profiles.rend(); ++it) {
        if (it->time > end) continue;
        if (it->powerCapability) return &*it;
    }
    return nullptr;
}

// Equal to the bit: a NaN equals the NaN the walk made, and a sum in another order would differ.
bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool same(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
bool same(const std::optional<HintFacts::Joins>& a, const std::optional<HintFacts::Joins>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->kinds == b->kinds && same(a->since, b->since) && same(a->startsAfter, b->startsAfter)));
}

// ---- fixtures ----

const MACAddress someAP = testkit::mac("02:00:00:00:0a:01");

// Random lists over [0, 30] s on a grid of half seconds, so that many times are equal and window
// edges fall on them; sums of absences carry thirds, so that adding them in another order shows.
struct RandomTracker {
    std::mt19937 random;
    bool inOrder = true;
    bool withNaN = false;

    int upTo(int n) { return std::uniform_int_distribution<int>(0, n)(random); }
    double gridTime() { return upTo(60) / 2.0; }
    double time() {
        if (withNaN && upTo(9) == 0) return notANumber;
        return gridTime();
    }

    ChunkedList<Join> joins() {
        std::vector<Join> list;
        for (int i = 0, n = upTo(14); i < n; ++i) {
            Join join;
            join.start = double(i);
            if (upTo(3) > 0) join.done = time();
            if (upTo(4) == 0) join.end = gridTime();
            if (upTo(2) == 0) join.from = someAP;
            join.connectedBefore = upTo(1) == 1;
            list.push_back(join);
        }
        // NaN breaks any order, as late frames do.
        if (inOrder && !withNaN)
            std::stable_sort(list.begin(), list.end(),
                             [](const Join& a, const Join& b) { return a.done.value_or(0) < b.done.value_or(0); });
        ChunkedList<Join> joins;
        for (const auto& join : list) joins.push_back(join);
        return joins;
    }

    ChunkedList<Absence> absences() {
        std::vector<Absence> list;
        double at = upTo(4) / 3.0;
        for (int i = 0, n = upTo(12); i < n; ++i) {
            Absence absence;
            if (inOrder && !withNaN) {
                // One after the other, as a tracker makes them; the last may be open.
                absence.start = at;
                at += upTo(12) / 3.0;
                if (i + 1 < n || upTo(1) == 0) absence.end = at;
                at += upTo(6) / 3.0;
            } else {
                absence.start = time();
                if (upTo(4) > 0) absence.end = upTo(4) == 0 ? time() : absence.start + upTo(18) / 3.0;
            }
            list.push_back(absence);
        }
        ChunkedList<Absence> absences;
        for (const auto& absence : list) absences.push_back(absence);
        return absences;
    }

    std::vector<ClientProfile> profiles() {
        std::vector<ClientProfile> list;
        for (int i = 0, n = upTo(12); i < n; ++i) {
            ClientProfile profile;
            profile.time = time();
            if (upTo(2) == 0) profile.powerCapability = PowerCapability{0, i};
            list.push_back(profile);
        }
        if (inOrder && !withNaN)
            std::stable_sort(list.begin(), list.end(),
                             [](const ClientProfile& a, const ClientProfile& b) { return a.time < b.time; });
        return list;
    }

    std::vector<ClientSilence::Stretch> stretches() {
        std::vector<ClientSilence::Stretch> list;
        for (int i = 0, n = upTo(12); i < n; ++i) {
            ClientSilence::Stretch stretch;
            stretch.since = time();
            stretch.data = i;
            list.push_back(stretch);
        }
        if (inOrder && !withNaN)
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.since < b.since; });
        return list;
    }

    // Windows on grid times at both ends, of one instant, before and after every entry, with the
    // start after the end, an end point that is not a number, or open to the past.
    TimeWindow window() {
        switch (upTo(7)) {
        case 0: return {-20, -5};
        case 1: return {40, 60};
        case 2: {
            const double at = gridTime();
            return {at, at};
        }
        case 3: return {12, 8};
        case 4: return upTo(1) == 0 ? TimeWindow{notANumber, 10} : TimeWindow{10, notANumber};
        case 5: return {-infinity, gridTime()};
        default: {
            const double a = upTo(64) / 2.0 - 1;
            return {a, a + upTo(24) / 2.0};
        }
        }
    }
};

ConnectionTracker trackerOf(const ChunkedList<Join>& joins, const ChunkedList<Absence>& absences) {
    ConnectionTracker tracker;
    tracker.joins = joins;
    tracker.absences = absences;
    return tracker;
}

} // namespace

TEST(ConnectionSearch, WindowJoinsAndAbsenceEqualThoseOfWalkingTheLists) {
    struct Case {
        const char* name;
        bool inOrder;
        bool withNaN;
    };
    const Case cases[] = {
        {"in time order", true, false},
        {"out of order", false, false},
        {"with times that are not numbers", false, true},
    };
    auto configuration = HintConfiguration::defaults();
    // Edges a whole number of half seconds before and after the window's, so that they fall on entries.
    configuration.joinStart = 2.5;
    const double interval = 0.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RandomTracker make{std::mt19937(23), c.inOrder, c.withNaN};
        for (int round = 0; round < 600; ++round) {
            SCOPED_TRACE(round);
            auto tracker = trackerOf(make.joins(), make.absences());
            const auto profiles = make.profiles();
            auto stretches = make.stretches();
            LinkHistory indexed;
            indexed.indexConnection(tracker);
            indexed.indexProfiles(profiles);
            indexed.indexSilences(stretches);
            ASSERT_NE(indexed.silencesIndexed(stretches), nullptr);
            ASSERT_NE(indexed.profilesIndexed(profiles), nullptr);
            ASSERT_NE(indexed.joinsIndexed(tracker.joins), nullptr);
            ASSERT_NE(indexed.absencesIndexed(tracker.absences), nullptr);
            const auto check = [&](const char* when) {
                SCOPED_TRACE(when);
                for (int k = 0; k < 6; ++k) {
                    const auto window = make.window();
                    SCOPED_TRACE(testing::Message() << window.start << " to " << window.end);
                    const auto expectedJoins =
                        walkedJoins(tracker.joins, configuration, window.start, window.end, interval);
                    EXPECT_TRUE(same(HintFacts::Joins::collect(tracker.joins, &indexed, configuration, window.start,
                                                               window.end, interval),
                                     expectedJoins));
                    // Without a History the lists are walked, to the same answers.
                    EXPECT_TRUE(same(HintFacts::Joins::collect(tracker.joins, nullptr, configuration, window.start,
                                                               window.end, interval),
                                     expectedJoins));
                    const auto expectedAbsent = walkedAbsent(tracker.absences, window);
                    EXPECT_TRUE(same(LinkHistory::absentIn(tracker.absences, &indexed, window), expectedAbsent));
                    EXPECT_TRUE(same(LinkHistory::absentIn(tracker.absences, nullptr, window), expectedAbsent));
                    std::vector<const ClientSilence::Stretch*> walkedSilences;
                    for (const auto& stretch : stretches)
                        if (window.contains(stretch.since)) walkedSilences.push_back(&stretch);
                    const LinkHistory* const histories[] = {&indexed, nullptr};
                    for (const auto* history : histories) {
                        std::vector<const ClientSilence::Stretch*> silences;
                        LinkHistory::eachSilenceIn(stretches, history, window,
                                                   [&](const auto& stretch) { silences.push_back(&stretch); });
                        EXPECT_EQ(silences, walkedSilences);
                        EXPECT_EQ(LinkHistory::profileAtOrBefore(profiles, history, window.end),
                                  walkedProfileAt(profiles, window.end));
                        EXPECT_EQ(LinkHistory::poweredNotAfter(profiles, history, window.end),
                                  walkedPowered(profiles, window.end));
                    }
                }
            };
            check("as indexed");
            // The open join completing and the open absence closing after the History was made:
            // the lists keep their lengths, and the indexes still answer for them.
            if (!tracker.joins.empty()) {
                auto& last = tracker.joins.mutateBack();
                last.end.reset();
                last.done = make.time();
            }
            if (!tracker.absences.empty()) {
                auto& last = tracker.absences.mutateBack();
                last.end = last.start + make.upTo(6) / 3.0;
            }
            if (!stretches.empty()) stretches.back().since = make.time();
            check("after the last entries changed");
        }
    }
}

TEST(ConnectionSearch, AnIndexOfAnotherLengthIsNotUsed) {
    ConnectionTracker tracker;
    for (const double done : {1.0, 2.0, 3.0}) {
        Join join;
        join.done = done;
        tracker.joins.push_back(join);
        tracker.absences.push_back({done, done + 0.5});
    }
    LinkHistory link;
    link.indexConnection(tracker);
    ASSERT_NE(link.joinsIndexed(tracker.joins), nullptr);
    ASSERT_NE(link.absencesIndexed(tracker.absences), nullptr);

    // A join and an absence added later, inside the window, count through the walk.
    Join later;
    later.done = 1.5;
    later.from = someAP;
    tracker.joins.mutateAt(1).done = 1.2;
    tracker.joins.push_back(later);
    tracker.absences.push_back({1.25, 1.75});
    EXPECT_EQ(link.joinsIndexed(tracker.joins), nullptr);
    EXPECT_EQ(link.absencesIndexed(tracker.absences), nullptr);

    const auto configuration = HintConfiguration::defaults();
    const TimeWindow window{4.0, 5.0};
    const auto joins = HintFacts::Joins::collect(tracker.joins, &link, configuration, window.start, window.end, 1.0);
    ASSERT_TRUE(joins);
    EXPECT_EQ(joins->kinds, (std::vector<HintFacts::Joins::Kind>{HintFacts::Joins::Kind::login,
                                                                  HintFacts::Joins::Kind::login,
                                                                  HintFacts::Joins::Kind::login,
                                                                  HintFacts::Joins::Kind::roam}));
    EXPECT_EQ(joins->since, 3.5);
    EXPECT_EQ(LinkHistory::absentIn(tracker.absences, &link, {1.0, 3.25}), std::optional(1.75));
}
