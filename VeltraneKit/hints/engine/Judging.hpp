#pragma once

// A session judged window by window: where the judged windows lie and how their facts are built,
// the usual levels of an access point over the session's other windows, the merge of the window
// findings with the judgment of the whole session's facts, and the session's report.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/UsualLevel.hpp"
#include "hints/engine/HintEngine.hpp"
#include "hints/engine/WindowScan.hpp"
#include "hints/facts/HintFacts.hpp"
#include "hints/facts/History.hpp"
#include "sensor/ClockModel.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

class SessionAnalyzer;

namespace HintEngine {

// ---- judged windows ----

// The windows of a session, in time order. A finished session (live false) gets one more window
// over its last partial stretch.
std::vector<TimeWindow> judgedWindows(const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                                      bool live);
// Windows of `windowLength` whose starts lie on the stride from firstStart through lastStart.
std::vector<TimeWindow> strideWindows(const HintConfiguration& configuration, double firstStart, double lastStart,
                                      double step);
// The session's History for judging its windows, made once per judging call.
std::shared_ptr<const HintFacts::History> sessionHistory(const SessionAnalyzer& analyzer, const HintFacts& sessionFacts);
// The Mist view a window's facts are collected with.
const std::shared_ptr<const MistView>& windowView(const HintFacts& sessionFacts);
// The facts of one window, collected with no Mist series (the History carries it): equal to what
// the window scan builds for the window.
HintFacts factsForWindow(const TimeWindow& window, const SessionAnalyzer& analyzer, const HintFacts& sessionFacts,
                         const HintConfiguration& configuration, const ClockModel& clock,
                         std::shared_ptr<const HintFacts::History> history);
// Excluded: untested as a whole by one of the six flags.
bool isExcluded(const HintFacts& facts);
// Not excluded and with a delivery success.
bool isUsable(const HintFacts& facts);
// Whether a live session still waits for its first usable window.
bool awaitsWindow(const HintFacts& facts, const std::vector<HintFacts>& windowFacts);
// The report of the current window of a session, with `awaitingWindow` settled first.
HintReport judgeWindow(const HintFacts& facts, const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                       const ClockModel& clock, bool search);

// ---- usual levels ----

struct UsualLevels {
    struct Ranked {
        TimeWindow window;
        std::size_t rank = 0; // the position of the window's value in `values`
    };
    struct Measure {
        std::vector<double> values; // ascending
        std::vector<double> starts; // the starts of `windows`, in their order
        std::vector<Ranked> windows; // by start
        double longest = 0;
    };

    // What the levels read of one window's facts: a judging that lets each window's facts go
    // once the window is judged keeps this much of it.
    struct Sample {
        std::optional<TimeWindow> window;
        std::optional<std::string> serving;
        bool excluded = false;
        std::array<std::optional<double>, 5> values; // in the order of UsualLevel's fields
        static Sample of(const HintFacts& facts, const HintConfiguration& configuration);
    };

    // The samples of a judging's windows, in window order, held as the levels read them. Only a
    // window the levels count is kept (one with a window, not excluded); an absent value is kept
    // as NaN, which the levels leave out as they leave out any value that is not a number; and the
    // serving BSS as its place among those met, few in a session. A long session's judging holds
    // one of these per window until the levels are known.
    class Samples {
    public:
        Samples() = default;
        explicit Samples(const std::vector<Sample>& samples);
        void add(const Sample& sample);
        void reserve(std::size_t windows) { kept_.reserve(windows); }

    private:
        friend struct UsualLevels;
        struct Kept {
            TimeWindow window;
            std::uint32_t serving = 0; // into servings_
            std::array<double, 5> values{};
        };
        std::vector<Kept> kept_;
        std::vector<std::optional<std::string>> servings_;
        std::map<std::optional<std::string>, std::uint32_t> servingPlaces_;
    };

    // By the windows' `serving`; five measures each, in the order of UsualLevel's fields.
    std::map<std::optional<std::string>, std::vector<Measure>> measures;

    // Only the windows served at their start by the BSS they name.
    static UsualLevels collect(const std::vector<HintFacts>& windowFacts, const SessionAnalyzer& analyzer,
                               const HintConfiguration& configuration);
    static UsualLevels byServing(const std::vector<HintFacts>& windowFacts, const HintConfiguration& configuration);
    // The same over facts held elsewhere (a window scan's), which are not copied.
    static UsualLevels collect(const std::vector<const HintFacts*>& windowFacts, const SessionAnalyzer& analyzer,
                               const HintConfiguration& configuration);
    static UsualLevels byServing(const std::vector<const HintFacts*>& windowFacts,
                                 const HintConfiguration& configuration);
    // The same over the windows' samples, in window order.
    static UsualLevels collect(const std::vector<Sample>& samples, const SessionAnalyzer& analyzer,
                               const HintConfiguration& configuration);
    static UsualLevels byServing(const std::vector<Sample>& samples);
    static UsualLevels collect(const Samples& samples, const SessionAnalyzer& analyzer,
                               const HintConfiguration& configuration);
    // A sample that is not a number does not count.
    static Measure measure(std::vector<std::pair<double, TimeWindow>> samples);
    static UsualLevel level(const std::optional<std::string>& serving, const HintConfiguration& configuration,
                            const UsualLevels& levels, double start, double end);
    // The median of the measure without the windows that overlap [start, end].
    static std::optional<double> medianBeside(std::int64_t levelWindows, const Measure& measure, double start,
                                              double end);
};

// The window loses frames both ways, so its judgment needs the usual level of its AP.
bool needsUsualLevel(const HintFacts& facts, const HintConfiguration& configuration);
// The grades of one judged window.
QuestionGrades windowGrades(const std::vector<Check>& checks, const HintFacts& facts,
                            const HintConfiguration& configuration);

// ---- merging window findings ----

struct RuleGroup {
    std::vector<RuleName> rules;
    bool bySeverity = false;
};
const std::vector<RuleName>& lossRules();
const std::set<RuleName>& congestionRules();
const std::vector<RuleGroup>& ruleGroups();

using HintsByRule = std::map<RuleName, std::vector<Hint>>;
// The same findings where they lie, in the same order: the merge reads them and drops some, and a
// long session's window findings are many, each with its texts.
using HintRefs = std::map<RuleName, std::vector<const Hint*>>;
// Each rule's place in the rule table: where its first check stands. The names are read where
// the checks hold them, which must outlive the order: a judging makes one at every build.
class RuleOrder {
public:
    RuleOrder() = default;
    explicit RuleOrder(const std::vector<Check>& checks);
    // Places given, with names of its own.
    RuleOrder(std::initializer_list<std::pair<RuleName, std::size_t>> places);
    // A copy would read the names of the one it came from.
    RuleOrder(const RuleOrder&) = delete;
    RuleOrder& operator=(const RuleOrder&) = delete;
    RuleOrder(RuleOrder&&) = default;
    RuleOrder& operator=(RuleOrder&&) = default;

    // The rule's place; past every place for a rule of no check.
    std::size_t position(const RuleName& rule) const;

private:
    void settle();

    std::vector<std::string> owned_;                               // the given names, never grown
    std::vector<std::pair<std::string_view, std::size_t>> places_; // by name, one a rule
};

HintRefs refsOf(const HintsByRule& hints);

bool ranksBefore(const Hint& a, const Hint& b, bool bySeverity, const RuleOrder& order);
void sortByPriority(std::vector<Hint>& hints, bool bySeverity, const RuleOrder& order);
void sortByPriority(std::vector<const Hint*>& hints, bool bySeverity, const RuleOrder& order);
std::pair<HintRefs, std::set<RuleName>> arbitrateGroups(const RuleOrder& order,
                                                        const std::map<RuleName, Hint>& sessionHints,
                                                        HintRefs windowHints, std::set<RuleName> kept);
std::pair<HintRefs, std::set<RuleName>> filterCongestion(const std::vector<TimeWindow>& othersLosing,
                                                         std::set<RuleName> kept,
                                                         const std::map<RuleName, Hint>& sessionHints,
                                                         HintRefs windowHints);
Check mergeCheck(Check check, const HintRefs& windowHints, const std::set<RuleName>& kept,
                 const std::map<RuleName, Hint>& sessionHints);
std::vector<TimeWindow> mergeWindows(std::vector<TimeWindow> windows);
std::vector<Check> mergeWindowFindings(std::vector<Check> checks, const HintsByRule& hintsByRule,
                                       const std::vector<TimeWindow>& othersLosing);
std::vector<Check> mergeWindowFindingRefs(std::vector<Check> checks, const HintRefs& hintsByRule,
                                          const std::vector<TimeWindow>& othersLosing);

// ---- session judging ----

struct WindowFindings {
    HintsByRule hintsByRule;
    std::vector<TimeWindow> othersLosing;
    ChunkedList<WindowGrades> grades;
    // Per judged window: its judgment when it may be cached, none when it needed the usual levels.
    std::vector<std::optional<WindowScan::Judged>> judged;
};

// `judged`, when given, holds one cached judgment (or none) per window facts.
WindowFindings windowFindings(const std::vector<HintFacts>& windowFacts,
                              const std::vector<std::optional<WindowScan::Judged>>* judged,
                              const SessionAnalyzer& analyzer, const HintConfiguration& configuration);

// The report of a session (facts without a window) or of one window of it. A scan is used only
// for a live session. `collected` is the History the facts were collected from, over this session
// as it stands (HintFacts::forWindow and collectWithMist hand it back); without it the judging
// collects the session's History again, its Mist series prepared once more.
HintReport judgeSession(const HintFacts& facts, const SessionAnalyzer& analyzer,
                        const HintConfiguration& configuration, const ClockModel& clock, bool live,
                        WindowScan* scan = nullptr, std::shared_ptr<const HintFacts::History> collected = nullptr);
// The window grades of the session, without a report.
ChunkedList<WindowGrades> judgeEachWindow(const HintFacts& facts, const SessionAnalyzer& analyzer,
                                          const HintConfiguration& configuration, const ClockModel& clock, bool live,
                                          WindowScan* scan = nullptr);

} // namespace HintEngine
} // namespace veltrane
