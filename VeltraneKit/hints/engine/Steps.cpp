/*
 * Turns a judged report and its facts into advice: what to do next, what the recording cannot
 * answer, and whether the capture may stop. StepReport::build first derives a few conditions
 * (traffic, missed login, distance, reconnecting), then adds the steps they call for, tidies each
 * step's questions and sorts the steps. It then words the limits from the remedies table and lists
 * the needs, each held or not. stopText, ready and missing only read those needs and the
 * measurement limit, so their answers agree with each other. The tables at the top turn step kinds
 * and ids into text and back.
 */
#include "hints/engine/Steps.hpp"

#include "hints/engine/Remedies.hpp"
#include "hints/rules/RuleNames.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "hints/rules/Wording.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace veltrane {

namespace {

// One table serves both directions, so a text written by rawValue is read back by stepKindFromRaw.
// operator_ has its underscore because operator is a keyword; the text goes without it.
constexpr std::array<std::pair<Step::Kind, std::string_view>, 3> kindTexts{{
    {Step::Kind::user, "user"},
    {Step::Kind::operator_, "operator"},
    {Step::Kind::nextSession, "nextSession"},
}};
// The size is spelled out: a row too many does not compile, but a row too few leaves an entry with
// an empty text. Change both together when an id is added.
constexpr std::array<std::pair<Step::ID, std::string_view>, 10> idTexts{{
    {Step::ID::usb3, "usb3"},
    {Step::ID::reconnectLinks, "reconnectLinks"},
    {Step::ID::wake, "wake"},
    {Step::ID::reconnect, "reconnect"},
    {Step::ID::traffic, "traffic"},
    {Step::ID::placement, "placement"},
    {Step::ID::beacons, "beacons"},
    {Step::ID::walk, "walk"},
    {Step::ID::reference, "reference"},
    {Step::ID::mist, "mist"},
}};

template <typename E, std::size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    // A value without a row gives an empty view rather than an error.
    for (const auto& [v, t] : table)
        if (v == value) return t;
    return {};
}

template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
    // The match is exact, including case: "usb3" gives an id, "USB3" gives nullopt.
    for (const auto& [v, t] : table)
        if (t == text) return v;
    return std::nullopt;
}

using Reasons = std::set<std::string, std::less<>>;

// The set owns its strings, and std::less<> lets it be asked with a string_view.
Reasons reasons(std::initializer_list<std::string_view> texts) {
    Reasons out;
    for (auto text : texts) out.emplace(text);
    return out;
}

// Repeated questions are kept here; inQuestionOrder removes them before the steps are sorted.
std::vector<Question> concatenated(std::vector<Question> a, const std::vector<Question>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The cases that occur in the list, in declaration order.
std::vector<Question> inQuestionOrder(const std::vector<Question>& questions) {
    std::vector<Question> out;
    // Walking allQuestions instead of the given list both orders and dedupes: a question listed
    // twice comes out once. One that allQuestions lacked would be dropped.
    for (auto question : allQuestions)
        if (std::find(questions.begin(), questions.end(), question) != questions.end()) out.push_back(question);
    return out;
}

// Counts notes and every outcome, unlike the undecided hints gathered in build.
bool anyHintOf(const std::vector<Hint>& hints, const RuleName& rule) {
    return std::any_of(hints.begin(), hints.end(), [&](const Hint& hint) { return hint.rule == rule; });
}

// An id that is not in allIDs gets the list's length and so sorts after the known ones.
std::size_t position(Step::ID id) {
    return static_cast<std::size_t>(std::find(Step::allIDs.begin(), Step::allIDs.end(), id) - Step::allIDs.begin());
}

// Sensor repairs first, later sessions last; then more questions first, operators before users
// and the declaration order of the ids.
auto sortKey(const Step& step) {
    // Smaller tuples come first, so the question count is negated: 3 questions give -3 and go
    // before 1 question at -1. The cast must come before the minus, as negating an unsigned size
    // would wrap around.
    return std::make_tuple(step.measurement ? 0 : 1, step.kind == Step::Kind::nextSession ? 1 : 0,
                           -static_cast<std::ptrdiff_t>(step.questions.size()),
                           step.kind == Step::Kind::operator_ ? 0 : 1, position(step.id));
}

// The wording is singular for fewer than two ports; each stick is named by its radio's raw value.
std::string usb3Text(const std::vector<SessionAnalyzer::SlowPort>& ports) {
    std::vector<std::string> owners;
    for (const auto& port : ports) owners.push_back(std::string(rawValue(port.radio)) + "\u2019s");
    return "Stop, move " + naturalList(owners) +
           (ports.size() < 2 ? " stick to a blue USB 3 port" : " sticks to the blue USB 3 ports") + " and start again.";
}

constexpr std::string_view turnWiFiOffAndOn = "Have the user turn Wi-Fi off and on.";
constexpr std::string_view whileTurningWiFi = "the user turns Wi-Fi off and on while the sensor records";

} // namespace

std::string_view rawValue(Step::Kind kind) { return textOf(kindTexts, kind); }
std::optional<Step::Kind> stepKindFromRaw(std::string_view text) { return valueOf(kindTexts, text); }
std::string_view rawValue(Step::ID id) { return textOf(idTexts, id); }
std::optional<Step::ID> stepIDFromRaw(std::string_view text) { return valueOf(idTexts, text); }

std::string Step::nextVisitLine(bool bold) const {
    std::string head = lack;
    // Only a lower-case ASCII first letter is raised: "a login" becomes "A login", while "Mist"
    // stays. This must precede the bold marks, after which the first character would be an
    // asterisk.
    if (!head.empty() && head[0] >= 'a' && head[0] <= 'z') head[0] = static_cast<char>(head[0] - 'a' + 'A');
    if (bold) head = "**" + head + "**";
    return head + ": " + nextVisit + ".";
}

// Findings about joining the network. With no connection and no traffic, one of them makes build
// treat the login as missed, which drops the request for traffic.
const std::set<RuleName>& StepReport::joinRules() {
    using namespace RuleNames;
    static const std::set<RuleName> rules{credentials,      cachedKey,          loginKeys,
                                          saeKeys,          m3Missed,           saeConfig,
                                          saeCompatibility, associationRefused, associationIncompatible,
                                          joinUnanswered};
    return rules;
}

const std::set<RuleName>& StepReport::downlinkRules() {
    static const std::set<RuleName> rules{RuleNames::downlinkLoss, RuleNames::twoWayLoss, RuleNames::lowMCS};
    return rules;
}

const std::set<RuleName>& StepReport::uplinkRules() {
    static const std::set<RuleName> rules{RuleNames::uplinkLoss};
    return rules;
}

// An answer is taken once however many of its reasons match, and the result follows the order of
// the answers.
std::vector<Question> StepReport::untestedQuestions(const std::set<std::string, std::less<>>& reasons,
                                                    const std::vector<Answer>& answers) {
    std::vector<Question> out;
    for (const auto& answer : answers)
        if (std::any_of(answer.untested.begin(), answer.untested.end(),
                        [&](const std::string& reason) { return reasons.contains(reason); }))
            out.push_back(answer.question);
    return out;
}

// The questions are appended for each matching hint, so two hints of one rule list them twice. A
// rule without an entry in the map adds nothing.
std::vector<Question> StepReport::ruleQuestions(const std::set<RuleName>& rules, const std::vector<Hint>& hints,
                                                const QuestionMap& questions) {
    std::vector<Question> out;
    for (const auto& hint : hints) {
        if (!rules.contains(hint.rule)) continue;
        if (auto it = questions.find(hint.rule); it != questions.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// Delegates to the copy or move constructor with what build returns, so build can fill a plain
// StepReport from its default state.
StepReport::StepReport(const HintReport& report, const HintFacts& facts, const StepContext& context,
                       const HintConfiguration& configuration)
    : StepReport(build(report, facts, context, configuration)) {}

StepReport StepReport::build(const HintReport& report, const HintFacts& facts, const StepContext& context,
                             const HintConfiguration& configuration) {
    namespace R = UntestedReason;

    QuestionMap questionMap;
    // emplace keeps the first entry, so if a rule has several checks, the questions of the first
    // one count.
    for (const auto& check : report.checks) questionMap.emplace(check.rule, check.questions);

    std::vector<Hint> undecided;
    // Notes are left out: only real findings that stayed undecided call for the traffic,
    // placement, reference or Mist steps.
    for (const auto& hint : report.hints)
        if (!hint.note && hint.outcome == Outcome::undecided) undecided.push_back(hint);

    std::set<RuleName> lossRules = downlinkRules();
    lossRules.insert(uplinkRules().begin(), uplinkRules().end());
    const auto lossQuestions = ruleQuestions(lossRules, undecided, questionMap);

    const bool noTraffic = !facts.downlinkSuccess && !facts.uplinkSuccess;
    // A client that fails to join cannot carry traffic, so asking the user for a call or download
    // would be pointless. This flag suppresses the traffic step and the traffic need.
    const bool loginMissed = !facts.connected && noTraffic &&
                             std::any_of(report.hints.begin(), report.hints.end(), [](const Hint& hint) {
                                 return !hint.note && joinRules().contains(hint.rule);
                             });
    // A finished recording is judged by its overall signal, a running one by the recent signal, so
    // that moving the sensor shows while recording.
    const std::optional<double> signal = context.finished ? facts.clientSignal : context.recentClientSignal;
    const bool fullWindow = context.finished || facts.captureSpan >= configuration.windowLength;
    // With a signal, the threshold alone decides and equality counts as near: were it -60, -61
    // would be away and -60 not. Without one, only an unknown place counts as away.
    const bool away = signal ? *signal < configuration.clientNearSensor : facts.place == CapturePlace::unknown;
    const Hint* limitFinding = nullptr;
    // The first limit in report order wins. notHeard is passed over because it leads to the
    // reconnect step through the flag below.
    for (const auto& hint : report.hints)
        if (hint.outcome == Outcome::measurementLimit && hint.rule != RuleNames::notHeard) {
            limitFinding = &hint;
            break;
        }
    const bool reconnecting = context.awaitingReconnect || anyHintOf(report.hints, RuleNames::notHeard);

    auto questionsOf = [&](std::initializer_list<std::string_view> texts) {
        return untestedQuestions(reasons(texts), report.answers);
    };

    StepReport out;
    auto& steps = out.steps;
    // The returned reference points into the vector and is valid only until the next add, so use
    // it at once, as the USB step does.
    auto add = [&](Step::ID id, Step::Kind kind, std::string text, std::string lack, std::string nextVisit,
                   std::vector<Question> questions, bool optional = false) -> Step& {
        steps.push_back(Step{id, kind, std::move(text), std::move(lack), std::move(nextVisit), std::move(questions),
                             optional, false});
        return steps.back();
    };

    // Marked as a measurement step, so it sorts before all others even though it names no
    // question.
    if (anyHintOf(report.hints, RuleNames::usbPort))
        add(Step::ID::usb3, Step::Kind::operator_, usb3Text(facts.slowPorts), "a capture through USB 3",
            "the sticks in the blue USB 3 ports for a client on 5 or 6 GHz", {})
            .measurement = true;

    // While the client is not heard or a reconnect is awaited, this is the only step besides USB
    // 3; the others depend on frames that are not there yet.
    if (reconnecting) {
        add(Step::ID::reconnectLinks, Step::Kind::user, std::string(turnWiFiOffAndOn), "the client\u2019s frames",
            std::string(whileTurningWiFi), {});
    } else {
        // Waits for a full window or the end of the recording, since a client unseen in the first
        // moments may still appear.
        if (!facts.serving && fullWindow)
            add(Step::ID::wake, Step::Kind::user, "Have the user wake the device and use it.",
                "the client\u2019s frames", "the device in use while the sensor records", questionsOf({R::clientNotSeen}));

        {
            // The profile and Mist reasons count only where the context says that a reconnect
            // could fill them.
            Reasons reconnectReasons = reasons({R::noLoginCaptured, R::clientACKsNotCaptured});
            if (context.profileMissing) reconnectReasons.emplace(R::clientBandsUnknown);
            if (context.fromMist) reconnectReasons.emplace(R::noDHCPOrDNS);
            auto questions = untestedQuestions(reconnectReasons, report.answers);
            std::vector<std::string> lacks;
            if (!facts.loginCaptured) lacks.emplace_back("a login");
            if (context.profileMissing) lacks.emplace_back("the client\u2019s profile");
            if (!questionsOf({R::clientACKsNotCaptured}).empty())
                lacks.emplace_back("the client\u2019s ACKs in a 4-way handshake");
            if (context.fromMist && !questionsOf({R::noDHCPOrDNS}).empty())
                lacks.emplace_back("Mist\u2019s DHCP and DNS");
            // The step needs something to name as lacking, and either a question it would answer
            // or a missing profile. A missing profile alone does not do when the login was missed.
            if (!lacks.empty() && (!questions.empty() || (context.profileMissing && !loginMissed))) {
                // Must be read before the questions are moved into the step below. With no
                // question to answer, the step is optional.
                const bool optional = questions.empty();
                add(Step::ID::reconnect, Step::Kind::user, std::string(turnWiFiOffAndOn), naturalList(lacks),
                    std::string(whileTurningWiFi), std::move(questions), optional);
            }
        }

        // Either direction missing is enough; the text then asks for both ways, for the client's
        // side or for the AP's side.
        if (!loginMissed && (!facts.downlinkSuccess || !facts.uplinkSuccess)) {
            std::string text, lack;
            if (noTraffic) {
                text = "Have the user start what goes wrong, such as a call or a download.";
                lack = "traffic both ways";
            } else if (!facts.uplinkSuccess) {
                text = "Have the user start traffic from the client, such as a call or an upload.";
                lack = "traffic from the client";
            } else {
                text = "Have the user start traffic from the AP, such as a call or a download.";
                lack = "traffic from the AP";
            }
            // The same question may come from both lists; the later clean-up leaves it once.
            add(Step::ID::traffic, Step::Kind::user, std::move(text), std::move(lack),
                "the user does what goes wrong, a call or a download, while the sensor records",
                concatenated(questionsOf({R::tooLittleTraffic}), lossQuestions));
        }

        // Needs a measured signal, because the text quotes it. A client away only by its unknown
        // place falls to the next branch.
        if (away && signal) {
            auto questions = concatenated(questionsOf({R::clientAway}), lossQuestions);
            // A step with no question of its own still helps these two, and an empty list would
            // sort it last among its peers.
            if (questions.empty()) questions = {Question::coverage, Question::roaming};
            add(Step::ID::placement, Step::Kind::operator_, "Move the sensor next to the client.",
                "the client next to the sensor (" + Notation::dBm(*signal) + " at it)",
                "the sensor within a meter of the client", std::move(questions));
        } else if (std::any_of(report.checks.begin(), report.checks.end(), [](const Check& check) {
                       const auto* untested = std::get_if<Check::Untested>(&check.result);
                       return check.rule == RuleNames::weakerRoam && untested && untested->reason == R::clientAway;
                   })) {
            // The client may be near now and yet have been away at its roams, so the advice is
            // about the walk and stays optional.
            add(Step::ID::placement, Step::Kind::operator_, "Keep the sensor next to the client on the walk.",
                "the client next to the sensor at its roams", "the sensor carried along with the client on the walk",
                {Question::roaming}, true);
        }

        // Asked only if the AP is known and the capture source can carry a signal at all;
        // otherwise moving the sensor would change nothing.
        if (facts.serving && !facts.apSignal && !facts.sourceLimits.contains(CaptureSource::Limit::signal) &&
            fullWindow)
            add(Step::ID::beacons, Step::Kind::operator_, "Move the sensor next to the client, away from the Mac.",
                "the AP\u2019s beacons at the sensor", "the sensor next to the client, clear of the Mac",
                questionsOf({R::apNotHeard, R::fewBeacons}));

        // Both are needed: an open question about roaming, and a roam known to have happened out
        // of the sensor's hearing.
        if (auto questions = questionsOf({R::noRoam, R::notSeenBySensor});
            !questions.empty() && !facts.unseenRoams.empty())
            add(Step::ID::walk, Step::Kind::user,
                "Put capB on the AP the client goes to (Change capB\u2026) and walk again.", "a roam the sensor saw",
                "for a problem on the move, the walk to where it goes wrong, with capB on the AP the client goes to",
                std::move(questions), true);

        // A reference client helps only with undecided downlink findings, and not when one is
        // already on the client's AP.
        if (auto questions = ruleQuestions(downlinkRules(), undecided, questionMap);
            !questions.empty() && !facts.referenceOnClientAP()) {
            std::string text;
            if (!context.referenceIsThisMac)
                text = context.referenceGiven ? "Put your own device on the client\u2019s AP, with a download."
                                              : "Next session: compare with your own device on this AP.";
            else if (facts.serving && facts.reference && facts.reference->serving &&
                     *facts.reference->serving == *facts.serving)
                text = "Give this Mac traffic by setting its flow in Settings.";
            else
                text = "Put this Mac on the client\u2019s AP.";
            // A reference at hand makes this a step for now; without one it waits for the next
            // session and sorts behind the present steps.
            add(Step::ID::reference, context.referenceGiven ? Step::Kind::operator_ : Step::Kind::nextSession,
                std::move(text), "a reference client on the client\u2019s AP",
                "Compare with your own device on the client\u2019s AP, with traffic of its own", std::move(questions),
                true);
        }

        // Left out when Mist data is already there or the session came from Mist.
        if (auto questions = ruleQuestions(uplinkRules(), undecided, questionMap);
            !questions.empty() && !facts.mist && !context.fromMist)
            add(Step::ID::mist, Step::Kind::nextSession, "Next session: find the client in Mist.", "Mist",
                "the client found in Mist, with the Mist token in Settings", std::move(questions), true);
    }

    // Must run before the sort, whose key counts questions: coverage listed twice would count as 2
    // and lift the step too high.
    for (auto& step : steps) step.questions = inQuestionOrder(step.questions);
    // No id is added twice, so the id's position at the end of the key settles ties and the order
    // does not depend on std::sort being unstable.
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return sortKey(a) < sortKey(b); });

    // Limits: every untested reason of the answers, then those of checks that grade no question.
    std::vector<std::pair<std::string_view, std::optional<Question>>> pairs;
    // The pairs hold views into the report's reasons, which stay alive for the whole of build.
    for (const auto& answer : report.answers)
        for (const auto& reason : answer.untested) pairs.emplace_back(reason, answer.question);
    for (const auto& check : report.checks)
        if (const auto* untested = std::get_if<Check::Untested>(&check.result); untested && check.questions.empty())
            pairs.emplace_back(untested->reason, std::nullopt);
    const auto& table = HintEngine::remedies();
    for (const auto& [reason, question] : pairs) {
        if (reason == R::noMist) continue;
        const auto it = table.find(reason);
        // Reasons without a remedy, such as macAsleep, end here and show no limit.
        if (it == table.end()) continue;
        std::string_view text;
        // A limit row gives its own text. A step row gives none, except that unknown client bands
        // become a limit once the profile is known, since reconnecting would then add nothing.
        if (const auto* limit = it->second.limitText())
            text = *limit;
        else if (reason == R::clientBandsUnknown && !context.profileMissing)
            text = HintEngine::noOtherBandLimit;
        else
            continue;
        // Each reason gets one limit, which collects the questions of all answers that name it.
        auto known = std::find_if(out.limits.begin(), out.limits.end(),
                                  [&](const StepLimit& limit) { return limit.reason == reason; });
        if (known == out.limits.end()) {
            out.limits.push_back(StepLimit{std::string(reason), std::string(text), {}});
            // push_back may move the vector's storage, so the iterator is taken anew.
            known = out.limits.end() - 1;
        }
        if (question) known->questions.push_back(*question);
    }

    // Exactly one traffic need is listed unless the login was missed: both ways, held or missing,
    // or just the direction that is missing.
    if (!loginMissed) {
        if (facts.downlinkSuccess && facts.uplinkSuccess)
            out.needs.push_back({"traffic both ways", true});
        else if (noTraffic)
            out.needs.push_back({"traffic both ways", false});
        else if (!facts.downlinkSuccess)
            out.needs.push_back({"traffic from the AP", false});
        else
            out.needs.push_back({"traffic from the client", false});
    }
    // An earlier login does not count while a reconnect is awaited, so the report is not ready to
    // stop before the client is heard again.
    out.needs.push_back({"a login", facts.loginCaptured && !reconnecting});
    if (context.fromMist) out.needs.push_back({"Mist", facts.mist != nullptr});
    out.needs.push_back({"the client next to the sensor", !away});

    if (limitFinding) out.measurementLimit = limitFinding->title;
    return out;
}

std::string StepReport::stopText(bool finished, bool upToHere, const std::vector<Need>& needs,
                                 const std::optional<std::string>& measurementLimit) {
    const std::string subject = upToHere ? "Up to here, the recording" : "The recording";
    std::vector<std::string> all, missing;
    // All names are kept beside the missing ones, because the sentence for a complete recording
    // lists everything it holds.
    for (const auto& need : needs) {
        all.push_back(need.name);
        if (!need.held) missing.push_back(need.name);
    }
    const std::string missingText = naturalList(missing);
    // A measurement limit goes first even when every need is held. Without one, a missing login
    // reads "The recording lacks a login." when finished and "Not ready to stop: still missing a
    // login." while running.
    if (measurementLimit) {
        if (finished)
            return subject + " is a measurement limit: " + *measurementLimit +
                   (missingText.empty() ? "" : ". It also lacks " + missingText) + ".";
        return "Not ready to stop: " + *measurementLimit + ", a measurement limit" +
               (missingText.empty() ? "" : ". Still missing " + missingText) + ".";
    }
    if (finished)
        return missingText.empty() ? subject + " holds " + naturalList(all) + "."
                                   : subject + " lacks " + missingText + ".";
    return missingText.empty() ? "Ready to stop: " + naturalList(all) + "."
                               : "Not ready to stop: still missing " + missingText + ".";
}

std::string StepReport::stopText(bool finished, bool upToHere) const {
    return stopText(finished, upToHere, needs, measurementLimit);
}

// True in just the case where stopText would say "Ready to stop" for a running capture: no
// measurement limit and no need open.
bool StepReport::ready() const {
    return !measurementLimit && std::all_of(needs.begin(), needs.end(), [](const Need& need) { return need.held; });
}

// Keeps the order of the needs and leaves out the measurement limit, so an empty list alone does
// not mean ready.
std::vector<std::string> StepReport::missing() const {
    std::vector<std::string> out;
    for (const auto& need : needs)
        if (!need.held) out.push_back(need.name);
    return out;
}

std::string StepReport::missingText() const { return naturalList(missing()); }

} // namespace veltrane
