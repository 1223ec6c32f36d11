/*
 * Turns hint reports and their parts into JSON and back, and derives short verdicts from a report.
 * Fixed tables pair enum values with texts, and both directions look them up. Each decode function
 * gets a value with its path, checks it and passes longer paths to the functions it calls, so an
 * error deep inside a report names its place. The encode functions mirror this and carry a path
 * where a number may fail to be written. The public to_json and from_json overloads start these
 * chains, while the report's own methods read only its hints, answers and outcome.
 */
#include "hints/base/HintResults.hpp"

#include "hints/base/JSONPath.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace veltrane {

using jsonpath::child;
using jsonpath::element;
using jsonpath::fail;
using nlohmann::json;

// Scans the table in order and returns a view of a string literal, so the result stays valid for
// the whole run. A value without a row gives an empty view, so a new enumerator needs a row here
// as well as a larger array size.
template <typename E, std::size_t N>
static std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, t] : table)
        if (v == value) return t;
    return {};
}

// The reverse of textOf. The match is exact and case-sensitive: "poor" finds a grade, "Poor" gives
// nullopt. Callers decide whether that is an error; decodeEnum makes it one.
template <typename E, std::size_t N>
static std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
    for (const auto& [v, t] : table)
        if (t == text) return v;
    return std::nullopt;
}

// These texts are written by rawValue and matched again when reading, so changing one makes JSON
// that holds the old text unreadable.
static constexpr std::array<std::pair<Question, std::string_view>, 6> questionTexts{{
    {Question::connection, "connection"},
    {Question::downlink, "downlink"},
    {Question::uplink, "uplink"},
    {Question::coverage, "coverage"},
    {Question::roaming, "roaming"},
    {Question::channel, "channel"},
}};
// Used by title(), and through it by headline(). The JSON functions don't read this table, so a
// heading can be reworded without touching the stored form.
static constexpr std::array<std::pair<Question, std::string_view>, 6> questionTitles{{
    {Question::connection, "Connection"},
    {Question::downlink, "AP to client"},
    {Question::uplink, "Client to AP"},
    {Question::coverage, "Coverage"},
    {Question::roaming, "Roaming"},
    {Question::channel, "Channel"},
}};
static constexpr std::array<std::pair<Grade, std::string_view>, 3> gradeTexts{{
    {Grade::good, "good"}, {Grade::fair, "fair"}, {Grade::poor, "poor"}}};
static constexpr std::array<std::pair<Evidence::Source, std::string_view>, 4> sourceTexts{{
    {Evidence::Source::sensor, "sensor"},
    {Evidence::Source::mist, "mist"},
    {Evidence::Source::reference, "reference"},
    {Evidence::Source::user, "user"},
}};
static constexpr std::array<std::pair<RadiusWait::Kind, std::string_view>, 2> radiusKindTexts{{
    {RadiusWait::Kind::slow, "slow"}, {RadiusWait::Kind::notAnswering, "notAnswering"}}};

std::string_view rawValue(Question question) { return textOf(questionTexts, question); }
std::optional<Question> questionFromRaw(std::string_view text) { return valueOf(questionTexts, text); }
std::string_view title(Question question) { return textOf(questionTitles, question); }
std::string_view rawValue(Grade grade) { return textOf(gradeTexts, grade); }
std::optional<Grade> gradeFromRaw(std::string_view text) { return valueOf(gradeTexts, text); }
std::string_view rawValue(Evidence::Source source) { return textOf(sourceTexts, source); }
std::optional<Evidence::Source> evidenceSourceFromRaw(std::string_view text) { return valueOf(sourceTexts, text); }
std::string_view rawValue(RadiusWait::Kind kind) { return textOf(radiusKindTexts, kind); }
std::optional<RadiusWait::Kind> radiusWaitKindFromRaw(std::string_view text) {
    return valueOf(radiusKindTexts, text);
}

// Empty for a found check as well as for a passed one. encodeCheck therefore asks finding() first
// and takes what is left after both as passed.
std::optional<std::string> Check::untestedReason() const {
    if (const auto* untested = std::get_if<Untested>(&result)) return untested->reason;
    return std::nullopt;
}

// Returns a copy of the first entry for the question. An answer that exists but has no grade is
// still returned, so nullopt means that the report has no entry at all.
std::optional<Answer> HintReport::answer(Question question) const {
    for (const auto& a : answers)
        if (a.question == question) return a;
    return std::nullopt;
}

bool HintReport::isOtherCause(const Hint& hint) const {
    return hint.outcome != outcome && hint.outcome != Outcome::undecided && outcome != Outcome::undecided;
}

// Picks one line by priority: the short text of the first hint that is no note, then the questions
// graded poor, then a general sentence. With no such hint and with downlink and coverage poor, it
// gives "AP to client, Coverage poor without a finding".
std::string HintReport::headline() const {
    for (const auto& hint : hints)
        if (!hint.note) return hint.shortText;
    std::string poor;
    bool anyGraded = false;
    for (const auto& a : answers) {
        // An ungraded answer counts neither as poor nor as data, so a report holding only ungraded
        // answers ends at "Too little data".
        if (!a.grade) continue;
        anyGraded = true;
        if (*a.grade != Grade::poor) continue;
        if (!poor.empty()) poor += ", ";
        poor += title(a.question);
    }
    if (!poor.empty()) return poor + " poor without a finding";
    // The first loop has returned on any hint that is no note, so a list that isn't empty here
    // holds notes alone.
    if (anyGraded) return hints.empty() ? "Nothing abnormal found" : "No finding, only notes";
    return "Too little data";
}

std::vector<RuleName> HintReport::findings() const {
    std::vector<RuleName> rules;
    for (const auto& hint : hints)
        if (!hint.note) rules.push_back(hint.rule);
    // Sorting makes the result independent of the order of the hints, which differsInVerdict
    // relies on when it compares two of these lists element by element.
    std::sort(rules.begin(), rules.end());
    return rules;
}

// Wording, evidence, grades and times play no part. Findings a, b, a against a, a, b are no
// difference, but a, a, b against a, b is one.
bool HintReport::differsInVerdict(const HintReport& a, const HintReport& b) {
    return a.outcome != b.outcome || a.findings() != b.findings();
}

// Notes don't stand in the way, but one poor grade does, and so does the lack of any grade: a
// report with no graded answer is not clear, since nothing was judged good or fair.
bool HintReport::isClear() const {
    for (const auto& hint : hints)
        if (!hint.note) return false;
    bool anyGraded = false;
    for (const auto& a : answers) {
        if (!a.grade) continue;
        anyGraded = true;
        if (*a.grade == Grade::poor) return false;
    }
    return anyGraded;
}

// ---- reading -------------------------------------------------------------------------------

template <typename E, std::size_t N>
static E decodeEnum(const json& j, std::string_view path, const std::array<std::pair<E, std::string_view>, N>& table,
                    std::string_view what) {
    // The value must be a text before it is looked up, so a wrong type and an unknown text are
    // separate errors. The second reads, for example, not a grade: "Poor"; the caller's phrase
    // therefore brings its own article.
    const auto text = jsonpath::text(j, path);
    const auto value = valueOf(table, text);
    if (!value) fail(JSONDecodingError::Kind::dataCorrupted, path, fmt::format("not {}: \"{}\"", what, text));
    return *value;
}

static std::string requiredText(const json& j, std::string_view key, std::string_view path) {
    return jsonpath::text(jsonpath::required(j, key, path), child(path, key));
}

// Reads a required list by calling decode with each element and that element's own path. An empty
// list is fine, a missing key is not, and the first bad element ends the whole read, so no partial
// list is returned.
template <typename T, typename Decode>
static std::vector<T> decodeList(const json& j, std::string_view key, std::string_view path, Decode decode) {
    const auto& list = jsonpath::required(j, key, path);
    const auto listPath = child(path, key);
    // Must come before the loop: nlohmann::json reports size 1 for a text or number, and indexing
    // one raises the library's own error, which doesn't carry this path.
    if (!list.is_array()) fail(JSONDecodingError::Kind::typeMismatch, listPath, "expected a list");
    std::vector<T> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(decode(list[i], element(listPath, i)));
    return out;
}

static RuleName decodeRuleName(const json& j, std::string_view path) { return RuleName(jsonpath::text(j, path)); }

static TimeWindow decodeWindow(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    TimeWindow window;
    window.start = jsonpath::number(jsonpath::required(j, "start", path), child(path, "start"));
    window.end = jsonpath::number(jsonpath::required(j, "end", path), child(path, "end"));
    return window;
}

static std::optional<double> optionalNumber(const json& j, std::string_view key, std::string_view path) {
    const auto* value = jsonpath::optional(j, key);
    if (!value) return std::nullopt;
    return jsonpath::number(*value, child(path, key));
}

static Evidence decodeEvidence(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    Evidence e;
    e.metric = requiredText(j, "metric", path);
    e.value = requiredText(j, "value", path);
    if (const auto* threshold = jsonpath::optional(j, "threshold"))
        e.threshold = jsonpath::text(*threshold, child(path, "threshold"));
    e.source = decodeEnum(jsonpath::required(j, "source", path), child(path, "source"), sourceTexts,
                          "an evidence source");
    return e;
}

static RadiusWait decodeRadius(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    RadiusWait wait;
    wait.kind = decodeEnum(jsonpath::required(j, "kind", path), child(path, "kind"), radiusKindTexts,
                           "a RADIUS wait kind");
    wait.seconds = optionalNumber(j, "seconds", path);
    return wait;
}

static Hint decodeHint(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    Hint h;
    h.rule = decodeRuleName(jsonpath::required(j, "rule", path), child(path, "rule"));
    const auto& outcome = jsonpath::required(j, "outcome", path);
    // The outcome's from_json takes no path, so its error can't tell where in the document it
    // happened. It is caught and raised again with the same kind and the full path, its message
    // kept as the detail.
    try {
        from_json(outcome, h.outcome);
    } catch (const JSONDecodingError& error) {
        fail(error.kind(), child(path, "outcome"), error.what());
    }
    h.title = requiredText(j, "title", path);
    h.text = requiredText(j, "text", path);
    // The key is "short", while the field has another name because short is a C++ keyword.
    // encodeHint must use the same key.
    h.shortText = requiredText(j, "short", path);
    h.evidence = decodeList<Evidence>(j, "evidence", path, decodeEvidence);
    if (const auto* window = jsonpath::optional(j, "window")) h.window = decodeWindow(*window, child(path, "window"));
    h.windows = decodeList<TimeWindow>(j, "windows", path, decodeWindow);
    h.severity = optionalNumber(j, "severity", path);
    h.time = optionalNumber(j, "time", path);
    h.times = decodeList<double>(j, "times", path, [](const json& v, std::string_view p) { return jsonpath::number(v, p); });
    h.note = jsonpath::boolean(jsonpath::required(j, "note", path), child(path, "note"));
    if (const auto* radius = jsonpath::optional(j, "radius")) h.radius = decodeRadius(*radius, child(path, "radius"));
    return h;
}

// The result is an object whose single case key tells which alternative it holds: {"found": {"_0":
// hint}}, {"untested": {"_0": "reason"}} or {"passed": {}}. The order of the variant's
// alternatives doesn't affect this form.
static Check::Result decodeResult(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    const bool found = j.contains("found"), passed = j.contains("passed"), untested = j.contains("untested");
    // Counts the case keys by presence, whatever their values, so "found" set to null beside
    // "passed" makes two and fails. Other keys are not counted.
    if (int(found) + int(passed) + int(untested) != 1)
        fail(JSONDecodingError::Kind::typeMismatch, path, "Invalid number of keys found, expected one.");
    const char* key = found ? "found" : passed ? "passed" : "untested";
    const auto casePath = child(path, key);
    const auto& inner = jsonpath::object(j.at(key), casePath);
    // Passed carries no payload, so it has to return before "_0" is required. Its inner value has
    // still been checked to be an object.
    if (passed) return Check::Passed{};
    const auto& payload = jsonpath::required(inner, "_0", casePath);
    if (found) return decodeHint(payload, child(casePath, "_0"));
    return Check::Untested{jsonpath::text(payload, child(casePath, "_0"))};
}

static Question decodeQuestion(const json& j, std::string_view path) {
    return decodeEnum(j, path, questionTexts, "a question");
}

static Check decodeCheck(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    Check c;
    c.rule = decodeRuleName(jsonpath::required(j, "rule", path), child(path, "rule"));
    c.questions = decodeList<Question>(j, "questions", path, decodeQuestion);
    c.result = decodeResult(jsonpath::required(j, "result", path), child(path, "result"));
    return c;
}

static Answer decodeAnswer(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    Answer a;
    a.question = decodeQuestion(jsonpath::required(j, "question", path), child(path, "question"));
    // An absent grade stays empty and means the question was not graded, which headline() and
    // isClear() skip. A grade that is present but unknown fails instead of being taken as
    // ungraded.
    if (const auto* grade = jsonpath::optional(j, "grade"))
        a.grade = decodeEnum(*grade, child(path, "grade"), gradeTexts, "a grade");
    a.rules = decodeList<RuleName>(j, "rules", path, decodeRuleName);
    a.untested = decodeList<std::string>(j, "untested", path,
                                         [](const json& v, std::string_view p) { return jsonpath::text(v, p); });
    a.notes = decodeList<RuleName>(j, "notes", path, decodeRuleName);
    return a;
}

static HintReport decodeReport(const json& j, std::string_view path) {
    jsonpath::object(j, path);
    HintReport r;
    r.hints = decodeList<Hint>(j, "hints", path, decodeHint);
    const auto& outcome = jsonpath::required(j, "outcome", path);
    // The same rewrapping as in decodeHint, here for the report's own outcome, so that the path
    // tells it apart from the outcome of a hint.
    try {
        from_json(outcome, r.outcome);
    } catch (const JSONDecodingError& error) {
        fail(error.kind(), child(path, "outcome"), error.what());
    }
    r.reason = requiredText(j, "reason", path);
    if (const auto* window = jsonpath::optional(j, "window")) r.window = decodeWindow(*window, child(path, "window"));
    r.answers = decodeList<Answer>(j, "answers", path, decodeAnswer);
    r.checks = decodeList<Check>(j, "checks", path, decodeCheck);
    return r;
}

// ---- writing -------------------------------------------------------------------------------

static json encodeWindow(const TimeWindow& w, std::string_view path) {
    return json{{"start", jsonpath::finite(w.start, child(path, "start"))},
                {"end", jsonpath::finite(w.end, child(path, "end"))}};
}

// Takes no path, unlike the window and radius encoders: it writes only texts, so there is no
// number that could be refused.
static json encodeEvidence(const Evidence& e) {
    json j{{"metric", e.metric}, {"value", e.value}, {"source", std::string(rawValue(e.source))}};
    if (e.threshold) j["threshold"] = *e.threshold;
    return j;
}

static json encodeRadius(const RadiusWait& w, std::string_view path) {
    json j{{"kind", std::string(rawValue(w.kind))}};
    if (w.seconds) j["seconds"] = jsonpath::finite(*w.seconds, child(path, "seconds"));
    return j;
}

static json encodeHint(const Hint& h, std::string_view path) {
    json j = json::object();
    j["rule"] = h.rule.rawValue;
    j["outcome"] = std::string(rawValue(h.outcome));
    j["title"] = h.title;
    j["text"] = h.text;
    j["short"] = h.shortText;
    // Each list is set to an empty array before it is filled, because a key left out for an empty
    // list would make decodeList fail on reading.
    j["evidence"] = json::array();
    for (const auto& e : h.evidence) j["evidence"].push_back(encodeEvidence(e));
    if (h.window) j["window"] = encodeWindow(*h.window, child(path, "window"));
    j["windows"] = json::array();
    // Runs by index rather than by element because the index goes into the path, so an error for
    // the third window points to element 2 of "windows".
    for (std::size_t i = 0; i < h.windows.size(); ++i)
        j["windows"].push_back(encodeWindow(h.windows[i], element(child(path, "windows"), i)));
    if (h.severity) j["severity"] = jsonpath::finite(*h.severity, child(path, "severity"));
    if (h.time) j["time"] = jsonpath::finite(*h.time, child(path, "time"));
    j["times"] = json::array();
    for (std::size_t i = 0; i < h.times.size(); ++i)
        j["times"].push_back(jsonpath::finite(h.times[i], element(child(path, "times"), i)));
    j["note"] = h.note;
    if (h.radius) j["radius"] = encodeRadius(*h.radius, child(path, "radius"));
    return j;
}

static json encodeCheck(const Check& c, std::string_view path) {
    json questions = json::array();
    for (const auto q : c.questions) questions.push_back(std::string(rawValue(q)));
    json result;
    // Tests the alternatives in turn and writes the shape decodeResult expects. The path for a
    // finding goes through the case key and "_0", so a bad number in the hint is reported at its
    // real depth in the JSON.
    if (const auto* hint = c.finding())
        result = json{{"found", json{{"_0", encodeHint(*hint, child(path, "result.found._0"))}}}};
    else if (const auto reason = c.untestedReason())
        result = json{{"untested", json{{"_0", *reason}}}};
    else
        result = json{{"passed", json::object()}};
    return json{{"rule", c.rule.rawValue}, {"questions", std::move(questions)}, {"result", std::move(result)}};
}

static json encodeAnswer(const Answer& a) {
    json j = json::object();
    j["question"] = std::string(rawValue(a.question));
    if (a.grade) j["grade"] = std::string(rawValue(*a.grade));
    j["rules"] = json::array();
    for (const auto& r : a.rules) j["rules"].push_back(r.rawValue);
    // A vector of strings converts to a JSON array by itself, also when empty. The rule names
    // around it are written one by one to store their plain text.
    j["untested"] = a.untested;
    j["notes"] = json::array();
    for (const auto& r : a.notes) j["notes"].push_back(r.rawValue);
    return j;
}

void to_json(json& j, const RuleName& name) { j = name.rawValue; }
// The readers here start with an empty path, so errors name places relative to the value passed
// in. Each decodes a complete value before assigning it, so a failed read leaves the target as it
// was.
void from_json(const json& j, RuleName& name) { name = decodeRuleName(j, ""); }
void to_json(json& j, Question question) { j = std::string(rawValue(question)); }
void from_json(const json& j, Question& question) { question = decodeQuestion(j, ""); }
void to_json(json& j, Grade grade) { j = std::string(rawValue(grade)); }
void from_json(const json& j, Grade& grade) { grade = decodeEnum(j, "", gradeTexts, "a grade"); }
void to_json(json& j, const Evidence& evidence) { j = encodeEvidence(evidence); }
void from_json(const json& j, Evidence& evidence) { evidence = decodeEvidence(j, ""); }
void to_json(json& j, const RadiusWait& wait) { j = encodeRadius(wait, ""); }
void from_json(const json& j, RadiusWait& wait) { wait = decodeRadius(j, ""); }
void to_json(json& j, const Hint& hint) { j = encodeHint(hint, ""); }
void from_json(const json& j, Hint& hint) { hint = decodeHint(j, ""); }
void to_json(json& j, const Check& check) { j = encodeCheck(check, ""); }
void from_json(const json& j, Check& check) { check = decodeCheck(j, ""); }
void to_json(json& j, const Answer& answer) { j = encodeAnswer(answer); }
void from_json(const json& j, Answer& answer) { answer = decodeAnswer(j, ""); }

void to_json(json& j, const HintReport& report) {
    // Builds the report in a local value and moves it into j last, so a number that can't be
    // written leaves j unchanged.
    json out = json::object();
    out["hints"] = json::array();
    for (std::size_t i = 0; i < report.hints.size(); ++i)
        out["hints"].push_back(encodeHint(report.hints[i], element("hints", i)));
    out["outcome"] = std::string(rawValue(report.outcome));
    out["reason"] = report.reason;
    if (report.window) out["window"] = encodeWindow(*report.window, "window");
    out["answers"] = json::array();
    for (const auto& a : report.answers) out["answers"].push_back(encodeAnswer(a));
    out["checks"] = json::array();
    for (std::size_t i = 0; i < report.checks.size(); ++i)
        out["checks"].push_back(encodeCheck(report.checks[i], element("checks", i)));
    j = std::move(out);
}

void from_json(const json& j, HintReport& report) { report = decodeReport(j, ""); }

} // namespace veltrane
