#pragma once

// What the people at the sensor should do next so that the open questions can be answered, what
// the recording cannot show whatever they do, and whether the session may stop. Built from a
// judged report and the facts it was judged from; pure values, nothing here fails.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// One next step.
struct Step {
    // Who acts on it. `operator_` is stored as "operator".
    enum class Kind { user, operator_, nextSession };

    // Declared in step order: the position is the last key of the sort.
    enum class ID { usb3, reconnectLinks, wake, reconnect, traffic, placement, beacons, walk, reference, mist };
    static constexpr std::array<ID, 10> allIDs{ID::usb3,      ID::reconnectLinks, ID::wake,    ID::reconnect,
                                               ID::traffic,   ID::placement,      ID::beacons, ID::walk,
                                               ID::reference, ID::mist};

    ID id = ID::usb3;
    Kind kind = Kind::user;
    std::string text;      // the instruction, one sentence
    std::string lack;      // what the recording lacks without the step, a noun phrase
    std::string nextVisit; // what to capture at the next visit, a phrase
    // The questions the step would make answerable, in question order, without repeats.
    std::vector<Question> questions;
    // Offered, but not required before the session stops.
    bool optional = false;
    // Repairs the sensor's own capture; such steps sort first.
    bool measurement = false;

    // "Lack: next visit." with the lack capitalised, between "**" when bold.
    std::string nextVisitLine(bool bold) const;

    friend bool operator==(const Step&, const Step&) = default;
};
std::string_view rawValue(Step::Kind kind);
std::optional<Step::Kind> stepKindFromRaw(std::string_view text);
std::string_view rawValue(Step::ID id);
std::optional<Step::ID> stepIDFromRaw(std::string_view text);

// One thing the recording cannot show whatever is done at the sensor.
struct StepLimit {
    std::string reason; // the untested reason it comes from
    std::string text;   // the sentence that names the limit
    // The questions the reason left untested, in the order met (repeats kept); empty when it came
    // only from checks that grade no question.
    std::vector<Question> questions;

    friend bool operator==(const StepLimit&, const StepLimit&) = default;
};

// What the caller knows beyond the report and the facts.
struct StepContext {
    bool fromMist = false;           // Mist data of this client is expected
    bool referenceGiven = false;     // a reference client was named for the session
    bool referenceIsThisMac = false; // the reference client is this Mac
    bool profileMissing = false;     // the client's profile is not known
    bool awaitingReconnect = false;  // a live session waits for the client to come back
    std::optional<double> recentClientSignal; // dBm, the client's latest signal during a live session
    bool finished = false;           // the session is over and the facts cover the whole recording

    StepContext() = default;
    // Every field but `referenceIsThisMac`, which stays false.
    StepContext(bool fromMist, bool referenceGiven, bool profileMissing, bool awaitingReconnect,
                std::optional<double> recentClientSignal, bool finished)
        : fromMist(fromMist), referenceGiven(referenceGiven), profileMissing(profileMissing),
          awaitingReconnect(awaitingReconnect), recentClientSignal(recentClientSignal), finished(finished) {}

    friend bool operator==(const StepContext&, const StepContext&) = default;
};

// The next steps, the measurement limits and the needs of a complete recording.
struct StepReport {
    struct Need {
        std::string name; // a noun phrase, "a login"
        bool held = false;
        friend bool operator==(const Need&, const Need&) = default;
    };

    std::vector<Step> steps;       // in step order
    std::vector<StepLimit> limits; // in the order their reasons are first met
    std::vector<Need> needs;       // traffic, login, Mist, nearness
    // The title of the finding that makes the recording itself a measurement limit.
    std::optional<std::string> measurementLimit;

    StepReport() = default;
    // The same as `build`.
    StepReport(const HintReport& report, const HintFacts& facts, const StepContext& context,
               const HintConfiguration& configuration);

    // `report` is the one judged from `facts`, a window's or the session's.
    static StepReport build(const HintReport& report, const HintFacts& facts, const StepContext& context,
                            const HintConfiguration& configuration);

    static std::string stopText(bool finished, bool upToHere, const std::vector<Need>& needs,
                                const std::optional<std::string>& measurementLimit);
    std::string stopText(bool finished, bool upToHere) const;

    // No measurement limit and every need held.
    bool ready() const;
    // The names of the needs not held, in need order.
    std::vector<std::string> missing() const;
    std::string missingText() const;

    // ---- used by the build ----
    using QuestionMap = std::map<RuleName, std::vector<Question>>;
    // The question of each answer, in order, whose untested reasons share one with `reasons`.
    static std::vector<Question> untestedQuestions(const std::set<std::string, std::less<>>& reasons,
                                                   const std::vector<Answer>& answers);
    // The questions of each hint, in order, whose rule is in `rules`, concatenated.
    static std::vector<Question> ruleQuestions(const std::set<RuleName>& rules, const std::vector<Hint>& hints,
                                               const QuestionMap& questions);
    // The rules whose findings mean the client never got on: its traffic is then no need.
    static const std::set<RuleName>& joinRules();
    // The rules whose open findings a reference client on the same AP would settle.
    static const std::set<RuleName>& downlinkRules();
    // The rules whose open findings Mist's view of the client would settle.
    static const std::set<RuleName>& uplinkRules();

    friend bool operator==(const StepReport&, const StepReport&) = default;
};

} // namespace veltrane
