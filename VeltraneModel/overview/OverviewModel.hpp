#pragma once

// What the Overview pane shows of a session. Its head is the verdict block: a lead word, a
// headline that names where the trouble lies, a reason, and the numbered findings under it, each
// with its evidence, its time and its place on the path client → air → AP → upstream; beside it
// the zones a measurement limit leaves unvouched and the marks the findings put on the time axis.
// Everything here is a pure function of a snapshot and its report; nothing fails.

#include "overview/PathZone.hpp"

#include "decode/base/BaseValues.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

class SessionSnapshot;

struct OverviewModel {
    struct Verdict;

    // One hint of the report as the verdict block lists it.
    struct Finding {
        RuleName rule;
        std::string title;
        std::string text;
        std::string shortText; // "short" (a C++ keyword)
        // Per evidence item: metric, value with its threshold, source word.
        std::vector<std::array<std::string, 3>> evidence;
        std::optional<TimeWindow> window; ///< the window it decides on, sensor clock
        std::optional<std::string> when;  ///< that window or moment on the Mac's clock
        std::optional<std::string> against; ///< its own outcome in words, when it points elsewhere
        bool note = false;
        bool unconfirmed = false; ///< no recording has confirmed its rule yet
        Outcome outcome = Outcome::undecided;
        std::optional<PathZone> zone;
        std::vector<TimeWindow> stretches;
        std::vector<double> moments; ///< single times it marks, sensor clock
        std::optional<RadiusWait> radius;

        // From a hint of `report`, the report of `snapshot`'s judged window; no zone yet.
        static Finding make(const Hint& hint, const SessionSnapshot& snapshot, const HintReport& report);

        // The verdict has a lead and this finding, no note and not against it, has its outcome.
        bool supportsLead(const Verdict& verdict) const;
        // The text when it says more than the short line with a full stop; else none.
        std::optional<std::string> extraText() const;
        // The marks it puts on the time axis: its stretches or its moments, whichever are more.
        std::size_t markCount() const;

        friend bool operator==(const Finding&, const Finding&) = default;
    };

    struct Verdict {
        std::optional<std::string> lead; ///< "Most likely"; none for a limit or an undecided verdict
        std::string headline;
        std::optional<std::string> reason; ///< none when a finding already says it
        Outcome outcome = Outcome::undecided;
        std::vector<Finding> findings; ///< one per hint, in the report's order
        bool nothingYet = false;
        bool finished = false; ///< not recording any more
        bool allGood = false;  ///< set with the tiles
        std::optional<std::string> window; ///< the judged window as a clock span
        bool untested = false; ///< no answer has a grade

        // The verdict of `report`, the report of `snapshot`'s judged window, while a live run is
        // `recording` or not.
        static Verdict make(const SessionSnapshot& snapshot, const HintReport& report, bool recording);

        // The headline the banner shows.
        std::string title() const;

        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    // A closed stretch lower...upper, seconds from the session's start.
    struct Span {
        double lower = 0;
        double upper = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    // One mark of a finding on the time axis's flag lane.
    struct Flag {
        std::int64_t number = 0; ///< the finding's place in the findings, from 1
        Span span;
        bool deciding = false; ///< the finding supports the lead
        bool worst = false;    ///< the stretch or moment to show first
        std::int64_t row = 0;  ///< the lane's row, from 0, over the findings that have marks
        bool event = false;    ///< a moment, not a stretch
        friend bool operator==(const Flag&, const Flag&) = default;
    };

    // A window of the judged length around `time`, never before the session's start, ending at the
    // snapshot's now when the time is close to it, and at least 1 s long.
    static TimeWindow windowAround(const SessionSnapshot& snapshot, double time);
    // Each finding placed by its outcome, else by the fixed rules, else by the first answer that
    // lists its rule among its rules or notes; none when nothing places it.
    static std::vector<Finding> assignZones(std::vector<Finding> findings, const std::vector<Answer>& answers);
    // The zones that the measurement limits among the findings leave unvouched: a slow USB port
    // only the air, any other limit all four.
    static std::set<PathZone> zonesLimited(const std::vector<Finding>& findings);
    // The marks of the verdict's findings, relative to the session's `start`.
    static std::vector<Flag> makeFlags(const Verdict& verdict, double start);
};

} // namespace veltrane
