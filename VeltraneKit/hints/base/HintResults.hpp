#pragma once

// What judging a window yields: findings with their evidence, the result of each rule, the grade
// of each question, and the report that gathers them. Plain values, compared field by field; the
// JSON form is the one stored inside a recording's judged verdict, so its keys and texts are fixed.

#include "analysis/EnumMap.hpp"
#include "decode/base/ChunkedList.hpp"
#include "decode/base/BaseValues.hpp"
#include "hints/base/Outcome.hpp"

#include <nlohmann/json_fwd.hpp>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

// The name of a rule. Any text makes one, also a text that names no rule of the table.
struct RuleName {
    std::string rawValue;

    RuleName() = default;
    explicit RuleName(std::string text) : rawValue(std::move(text)) {}
    const std::string& description() const { return rawValue; }

    friend bool operator==(const RuleName&, const RuleName&) = default;
    // Plain byte order of the texts: a name that is a prefix of another sorts first.
    friend auto operator<=>(const RuleName& a, const RuleName& b) { return a.rawValue <=> b.rawValue; }
};

// The six questions a judged window answers, in the order of every listing.
enum class Question { connection, downlink, uplink, coverage, roaming, channel };
inline constexpr Question allQuestions[] = {Question::connection, Question::downlink, Question::uplink,
                                            Question::coverage,   Question::roaming,  Question::channel};
std::string_view rawValue(Question question);
std::optional<Question> questionFromRaw(std::string_view text);
// The heading shown for the question ("AP to client" for the downlink).
std::string_view title(Question question);

enum class Grade { good, fair, poor };
std::string_view rawValue(Grade grade);
std::optional<Grade> gradeFromRaw(std::string_view text);

// A judged window's grade of each question it graded, in the order of the questions. Inline: the
// grades of every window of a session are kept, and read once per window by the time axis with
// every snapshot, where a tree's nodes lie scattered over a long session's heap.
using QuestionGrades = EnumMap<Question, Grade, std::size(allQuestions)>;

// One measured value behind a finding.
struct Evidence {
    enum class Source { sensor, mist, reference, user };

    std::string metric;
    std::string value;                    // already formatted for display
    std::optional<std::string> threshold; // the limit, as "≥ 0.9"; absent for a plain fact
    Source source = Source::sensor;

    friend bool operator==(const Evidence&, const Evidence&) = default;
};
std::string_view rawValue(Evidence::Source source);
std::optional<Evidence::Source> evidenceSourceFromRaw(std::string_view text);

// A wait for the RADIUS server that a finding is about.
struct RadiusWait {
    enum class Kind { slow, notAnswering };
    Kind kind = Kind::slow;
    std::optional<double> seconds;
    friend bool operator==(const RadiusWait&, const RadiusWait&) = default;
};
std::string_view rawValue(RadiusWait::Kind kind);
std::optional<RadiusWait::Kind> radiusWaitKindFromRaw(std::string_view text);

// One finding of one rule. Judges leave `rule` empty; the rule runner names it.
struct Hint {
    // What the merge of a session's window findings reads of each, first and side by side: a long
    // session's findings lie apart in memory, and each field a line further on would cost a miss
    // a finding at every build.
    RuleName rule;
    Outcome outcome = Outcome::undecided;
    bool note = false;
    std::optional<TimeWindow> window;
    std::optional<double> severity;
    std::optional<double> time;

    std::string title;
    std::string text;
    std::string shortText; // "short" (a C++ keyword)
    std::vector<Evidence> evidence;
    std::vector<TimeWindow> windows;
    std::vector<double> times;
    std::optional<RadiusWait> radius;

    friend bool operator==(const Hint&, const Hint&) = default;
};

// One rule run on one window.
struct Check {
    struct Passed {
        friend bool operator==(const Passed&, const Passed&) = default;
    };
    struct Untested {
        std::string reason;
        friend bool operator==(const Untested&, const Untested&) = default;
    };
    // Declared in the stored order: found, passed, untested.
    using Result = std::variant<Hint, Passed, Untested>;

    RuleName rule;
    std::vector<Question> questions;
    Result result = Passed{};

    const Hint* finding() const { return std::get_if<Hint>(&result); }
    std::optional<std::string> untestedReason() const;

    friend bool operator==(const Check&, const Check&) = default;
};

// The answer to one question for the judged span.
struct Answer {
    Question question = Question::connection;
    std::optional<Grade> grade;
    std::vector<RuleName> rules;
    std::vector<std::string> untested;
    std::vector<RuleName> notes;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// The grades of one judged window; kept in memory only.
struct WindowGrades {
    TimeWindow window;
    QuestionGrades grades;
    friend bool operator==(const WindowGrades&, const WindowGrades&) = default;
};

// The verdict of a judged span: one window or a whole session.
struct HintReport {
    std::vector<Hint> hints;
    Outcome outcome = Outcome::undecided;
    std::string reason;
    std::optional<TimeWindow> window;
    std::vector<Answer> answers;
    std::vector<Check> checks;
    // A copy shares the list: every build of a long session hands it on.
    ChunkedList<WindowGrades> windowGrades; // never written; read back empty

    std::optional<Answer> answer(Question question) const;
    // The hint blames another side than the verdict, neither side being undecided.
    bool isOtherCause(const Hint& hint) const;
    std::string headline() const;
    bool isClear() const;
    // The rules of the hints that are no notes, in byte order of their names; a rule found twice
    // stays twice.
    std::vector<RuleName> findings() const;
    // Another outcome, or other findings: the rules of the hints that are no notes, in any order,
    // a rule found twice counting twice.
    static bool differsInVerdict(const HintReport& a, const HintReport& b);

    friend bool operator==(const HintReport&, const HintReport&) = default;
};

// JSON. Writing leaves absent optionals out and always writes lists; a number that is not finite
// cannot be written and fails the whole encoding with JSONEncodingError naming its key. Reading
// ignores unknown keys, takes null for an absent optional, and fails as a whole with
// JSONDecodingError naming the path of the bad value.
void to_json(nlohmann::json& j, const RuleName& name);
void from_json(const nlohmann::json& j, RuleName& name);
void to_json(nlohmann::json& j, Question question);
void from_json(const nlohmann::json& j, Question& question);
void to_json(nlohmann::json& j, Grade grade);
void from_json(const nlohmann::json& j, Grade& grade);
void to_json(nlohmann::json& j, const Evidence& evidence);
void from_json(const nlohmann::json& j, Evidence& evidence);
void to_json(nlohmann::json& j, const RadiusWait& wait);
void from_json(const nlohmann::json& j, RadiusWait& wait);
void to_json(nlohmann::json& j, const Hint& hint);
void from_json(const nlohmann::json& j, Hint& hint);
void to_json(nlohmann::json& j, const Check& check);
void from_json(const nlohmann::json& j, Check& check);
void to_json(nlohmann::json& j, const Answer& answer);
void from_json(const nlohmann::json& j, Answer& answer);
void to_json(nlohmann::json& j, const HintReport& report);
void from_json(const nlohmann::json& j, HintReport& report);

} // namespace veltrane
