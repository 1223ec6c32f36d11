/*
 * Turns a finished report and its facts into one summary per question. readouts() walks the
 * questions, lets readout() pick the maker and then, except for the two link questions, tries
 * remade(), which repeats the work over the leading finding's window. pattern() is the shared
 * skeleton: grade and reasons come from the report, value and fallback note from the caller. Facts
 * built for a window stay in a cache that lives for one call. Details for connection and channel
 * come last, because a remade readout replaces the earlier one whole.
 */
#include "hints/engine/Readout.hpp"

#include "events/KeyHandshakes.hpp"
#include "hints/rules/RuleTable.hpp"
#include "host/IsolatedText.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace veltrane {

namespace {

// One table serves both directions, so a name written by rawValue is read back by basisFromRaw. A
// new Basis needs a row here, or its name comes out empty.
constexpr std::array<std::pair<Readout::Basis, std::string_view>, 3> basisTexts{{
    {Readout::Basis::delivery, "delivery"},
    {Readout::Basis::deliveryAndSentAgain, "deliveryAndSentAgain"},
    {Readout::Basis::sentAgain, "sentAgain"},
}};

// What five of the six readouts say while the client is to reconnect.
Readout waiting(Question question) {
    // The grade is empty yet untested is false: the question is pending, which differs from the
    // ungraded readouts of pattern(), where untested is true.
    return Readout(question, std::nullopt, "\u2013", "after the reconnect", std::nullopt, std::nullopt, {},
                   std::nullopt, false);
}

} // namespace

std::string_view Readout::rawValue(Basis basis) {
    for (const auto& [value, text] : basisTexts)
        if (value == basis) return text;
    return {};
}

std::optional<Readout::Basis> Readout::basisFromRaw(std::string_view text) {
    for (const auto& [value, raw] : basisTexts)
        if (raw == text) return value;
    return std::nullopt;
}

std::string Readout::gradeLabel() const {
    if (!grade) return "untested";
    // The qualification is needed: inside a member, plain rawValue finds Readout::rawValue, which
    // takes a Basis and hides the namespace's function for grades.
    std::string label(veltrane::rawValue(*grade));
    if (basis == Basis::sentAgain) label += ", by the frames sent again";
    return label;
}

Readout::Inputs Readout::Inputs::fromFacts(const HintFacts& facts, std::vector<ServingLink> links) {
    Inputs inputs;
    // Facts that name a serving AP decide alone: if they hold no signal, apSignal stays empty and
    // the links are not asked.
    if (facts.serving) {
        inputs.apSignal = facts.apSignal;
    } else if (!links.empty()) {
        const auto associated =
            std::find_if(links.begin(), links.end(), [](const ServingLink& link) { return link.association; });
        inputs.apSignal = associated != links.end() ? associated->signal : links.front().signal;
    }
    if (facts.mist) inputs.mistClientRSSI = facts.mist->clientRSSI;
    // Moved last, because the signal above is read out of links.
    inputs.links = std::move(links);
    return inputs;
}

Readout::ConnectionNote Readout::connectionNote(const std::vector<std::string>& untested,
                                                const std::vector<HintFacts::Disconnect>& disconnects) {
    if (untested.empty()) return {"login captured", std::nullopt};
    const std::string& reason = untested.front();
    // Only this exact text leads to the counting below; any other first reason becomes the note as
    // it stands, without a help line.
    if (reason != "reason encrypted (PMF)") return {reason, std::nullopt};
    std::vector<const HintFacts::Disconnect*> hidden;
    // Counts the disconnects whose reason is missing and that were not broadcast. The pointers
    // refer into the caller's vector and are used only within this call.
    for (const auto& disconnect : disconnects)
        if (!disconnect.reason && !disconnect.broadcast) hidden.push_back(&disconnect);
    if (hidden.empty()) return {reason, std::nullopt};
    if (hidden.size() == 1) {
        // One hidden disconnect names its sender: the note "disconnect by the AP" gets the help
        // "disconnect by the AP: reason encrypted (PMF)".
        std::string note = std::string("disconnect by the ") + (hidden.front()->fromClient ? "client" : "AP");
        return {note, note + ": " + reason};
    }
    // Here n is at least 2, so the plural always fits: three give "3 disconnects".
    const std::size_t n = hidden.size();
    return {fmt::format("{} disconnects", n), fmt::format("{} disconnects, reasons encrypted (PMF)", n)};
}

// ---- the maker ----

Readout::Maker::Maker(HintReport report, HintFacts facts, Inputs inputs, const SessionAnalyzer& session,
                      const std::optional<MistSeries>& mistSeries, HintConfiguration c, ClockModel clock)
    : report_(std::move(report)), facts_(std::move(facts)), inputs_(std::move(inputs)), session_(session),
      mistSeries_(mistSeries), c_(c), clock_(std::move(clock)) {}

std::vector<Readout> Readout::Maker::readouts(HintReport report, HintFacts facts, Inputs inputs,
                                              const SessionAnalyzer& session,
                                              const std::optional<MistSeries>& mistSeries, HintConfiguration c,
                                              ClockModel clock) {
    // The temporary maker holds references to session and mistSeries, which is fine because it
    // dies at the end of this statement while the caller's arguments still live.
    return Maker(std::move(report), std::move(facts), std::move(inputs), session, mistSeries, c, std::move(clock))
        .readouts();
}

std::vector<Readout> Readout::Maker::readouts() const {
    std::vector<Readout> result;
    result.reserve(std::size(allQuestions));
    WindowCache cache;
    for (const Question question : allQuestions) {
        Readout readout = this->readout(question, cache);
        // The link makers look up the leading finding's window themselves and set it beside the
        // session's figures; a remake would replace those session figures with the window's own.
        const bool ownWindowStep = question != Question::downlink && question != Question::uplink;
        // remade() starts from inputs with awaitingReconnect false, so without this check a
        // window's readout would overwrite the waiting one.
        if (!inputs_.awaitingReconnect && ownWindowStep)
            if (auto again = remade(question, cache)) readout = std::move(*again);
        if (question == Question::connection) {
            readout.detail.reset();
            // Only the first link's SSID is shown. No link, or a link without an SSID, leaves the
            // detail empty, while an SSID that is present but empty reads "Hidden network".
            if (!inputs_.links.empty() && inputs_.links.front().ssid) {
                const std::string& ssid = *inputs_.links.front().ssid;
                // The SSID stands after the question's words wherever the detail is shown: isolated.
                readout.detail = ssid.empty() ? std::string("Hidden network") : isolated(ssid);
            }
        } else if (question == Question::channel) {
            readout.detail = channelDetail(inputs_.links);
        }
        result.push_back(std::move(readout));
    }
    return result;
}

Readout Readout::Maker::readout(Question question) const {
    WindowCache cache;
    return readout(question, cache);
}

Readout Readout::Maker::readout(Question question, WindowCache& cache) const {
    // Coverage passes through because coverageReadout() has its own answer for the time before the
    // reconnect.
    if (inputs_.awaitingReconnect && question != Question::coverage) return waiting(question);
    switch (question) {
    case Question::connection: return connectionReadout();
    case Question::downlink: return linkReadout(Direction::downlink, cache);
    case Question::uplink: return linkReadout(Direction::uplink, cache);
    case Question::coverage: return coverageReadout();
    case Question::roaming: return roamingReadout();
    case Question::channel: return channelReadout();
    }
    return waiting(question);
}

const HintFacts& Readout::Maker::windowFacts(const TimeWindow& window, WindowCache& cache) const {
    // Bound by reference on purpose: the returned facts must be the cached ones, not a copy that
    // ends with the loop. Adding to a list moves no element, so references handed out earlier hold
    // as long as the cache.
    for (const auto& [built, facts] : cache)
        if (built == window) return facts;
    cache.emplace_back(window, HintFacts::forWindow(session_, window, std::nullopt, mistSeries_, c_, clock_));
    return cache.back().second;
}

std::optional<Readout> Readout::Maker::remade(Question question, WindowCache& cache) const {
    const Hint* lead = leadingHint(question);
    if (!lead || !lead->window) return std::nullopt;
    // A copy, since the second maker owns its facts while the cache keeps these for other
    // questions with the same window.
    HintFacts facts = windowFacts(*lead->window, cache);
    Inputs inputs;
    // The window's own measurement wins and the span's fills a gap: with no AP signal in the
    // window and -60 dBm in the span, the readout uses -60 dBm. The Mist value below follows the
    // same rule.
    inputs.apSignal = facts.apSignal ? facts.apSignal : inputs_.apSignal;
    inputs.mistClientRSSI =
        facts.mist && facts.mist->clientRSSI ? facts.mist->clientRSSI : inputs_.mistClientRSSI;
    inputs.links = inputs_.links;
    // The report is passed on unchanged, so grade, leading finding and help stay the same; only
    // what is derived from facts and inputs can differ.
    const Maker second(report_, std::move(facts), std::move(inputs), session_, mistSeries_, c_, clock_);
    // Calls readout(), not readouts(), so the second maker does not remake again.
    Readout readout = second.readout(question);
    readout.window = lead->window;
    return readout;
}

// ---- shared by every question ----

namespace {

const Hint* firstHintOf(const std::vector<Hint>& hints, const std::vector<RuleName>& rules) {
    // Only the first rule counts: with rules A and B and a finding of B alone, the result is null.
    // A pointer returned refers into the given hints and lives as long as they do.
    if (rules.empty()) return nullptr;
    const auto it = std::find_if(hints.begin(), hints.end(), [&](const Hint& hint) { return hint.rule == rules.front(); });
    return it == hints.end() ? nullptr : &*it;
}

const Answer* answerOf(const HintReport& report, Question question) {
    const auto it = std::find_if(report.answers.begin(), report.answers.end(),
                                 [&](const Answer& answer) { return answer.question == question; });
    return it == report.answers.end() ? nullptr : &*it;
}

} // namespace

const Hint* Readout::Maker::leadingHint(Question question) const {
    // Null has three causes: no answer for the question, an answer without rules, or no finding of
    // its first rule.
    const Answer* answer = answerOf(report_, question);
    return answer ? firstHintOf(report_.hints, answer->rules) : nullptr;
}

const Hint* Readout::Maker::noteHint(Question question) const {
    const Answer* answer = answerOf(report_, question);
    return answer ? firstHintOf(report_.hints, answer->notes) : nullptr;
}

std::vector<std::string> Readout::Maker::help(Question question) const {
    std::vector<std::string> lines;
    if (const Hint* lead = leadingHint(question); lead && HintEngine::isUnconfirmed(*lead))
        lines.emplace_back("Rule not yet confirmed in a recording.");
    // The reasons are listed even when the answer has a grade; "a" and "b" give "Untested: a; b".
    if (const Answer* answer = answerOf(report_, question); answer && !answer->untested.empty())
        lines.push_back(fmt::format("Untested: {}", fmt::join(answer->untested, "; ")));
    return lines;
}

Readout Readout::Maker::pattern(Question question, std::string ownValue, std::string fallbackNote) const {
    const Answer* answer = answerOf(report_, question);
    Readout readout;
    readout.question = question;
    if (answer) readout.grade = answer->grade;
    // The caller's value appears only beside a grade; a maker that wants it without one must set
    // it again afterwards, as coverage and roaming do.
    readout.value = readout.grade ? std::move(ownValue) : std::string("\u2013");
    // The note takes the first that exists: the leading finding's title, the note finding's title,
    // the first untested reason if there is no grade, then the caller's fallback.
    if (const Hint* lead = leadingHint(question))
        readout.note = lead->title;
    else if (const Hint* note = noteHint(question))
        readout.note = note->title;
    else if (!readout.grade && answer && !answer->untested.empty())
        readout.note = answer->untested.front();
    else
        readout.note = std::move(fallbackNote);
    readout.help = help(question);
    readout.untested = !readout.grade;
    return readout;
}

// ---- the connection ----

Readout Readout::Maker::connectionReadout() const {
    const auto& disconnects = facts_.disconnects;
    std::string label;
    // A known security name wins over the disconnects. "Not connected" needs a last disconnect
    // that was not broadcast and has no rejoin after it.
    if (const auto name = AKM::securityName(facts_.akm))
        label = *name;
    else if (!disconnects.empty() && !disconnects.back().broadcast && !disconnects.back().rejoinAfter)
        label = "Not connected";
    else
        label = "Connected";

    const Answer* answer = answerOf(report_, Question::connection);
    const auto connection = connectionNote(answer ? answer->untested : std::vector<std::string>{}, disconnects);
    Readout readout = pattern(Question::connection, std::move(label), connection.note);
    // The help line belongs to the fallback note, so it is added only if pattern() kept that note.
    // An ungraded answer shows the raw reason "reason encrypted (PMF)" instead, and its help then
    // stays as it was.
    if (connection.help && readout.note == connection.note) readout.help.insert(readout.help.begin(), *connection.help);

    // A pending rejoin suspends the judgement, but a poor grade stands. An empty grade also
    // differs from poor and so enters here, which clears its untested mark; value and help are
    // kept.
    if (!disconnects.empty() && disconnects.back().awaitingRejoin && readout.grade != Grade::poor) {
        readout.grade.reset();
        readout.untested = false;
        readout.note = "waiting for the rejoin";
    }
    return readout;
}

} // namespace veltrane
