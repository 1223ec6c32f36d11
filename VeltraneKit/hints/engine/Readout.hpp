#pragma once

// The short summary of each of the six questions beside a finished report: a grade, a main value,
// a one-clause note and help lines, made from the report's answers and findings and from the facts
// of the judged span. Where a question's leading finding has a window of its own, the readout is
// made again over that window's facts. Pure functions of their arguments; a report is never changed.

#include "analysis/Direction.hpp"
#include "decode/base/BaseValues.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"
#include "mist/MistSeries.hpp"
#include "sensor/ClockModel.hpp"
#include "session/SessionAnalyzer.hpp"
#include "session/replay/ServingLink.hpp"

#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

struct Readout {
    // What a link readout's grade rests on.
    enum class Basis { delivery, deliveryAndSentAgain, sentAgain };
    // The case names.
    static std::string_view rawValue(Basis basis);
    // Exactly the three case names; any other text (a capitalised one too) gives none.
    static std::optional<Basis> basisFromRaw(std::string_view text);

    // What the maker takes beside the facts.
    struct Inputs {
        std::optional<double> apSignal;       ///< dBm, the serving AP at the sensor
        std::optional<double> mistClientRSSI; ///< dBm, the client at the AP as Mist reports it
        std::vector<ServingLink> links;
        // The client must reconnect before the link can be judged.
        bool awaitingReconnect = false;

        // The defaults of a window's facts: the facts' AP signal when they name a serving AP, else
        // the signal of the first associated link (of the first link when none is).
        static Inputs fromFacts(const HintFacts& facts, std::vector<ServingLink> links);
        Inputs awaiting(bool value) const {
            Inputs copy = *this;
            copy.awaitingReconnect = value;
            return copy;
        }

        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    struct ConnectionNote {
        std::string note;
        std::optional<std::string> help;
        friend bool operator==(const ConnectionNote&, const ConnectionNote&) = default;
    };

    // The maker of one judged span's readouts. The report, facts and inputs are its own; the
    // session and the Mist series must outlive it.
    class Maker {
    public:
        Maker(HintReport report, HintFacts facts, Inputs inputs, const SessionAnalyzer& session,
              const std::optional<MistSeries>& mistSeries, HintConfiguration c, ClockModel clock);
        // A temporary series would dangle.
        Maker(HintReport, HintFacts, Inputs, const SessionAnalyzer&, const std::optional<MistSeries>&&,
              HintConfiguration, ClockModel) = delete;

        // Six readouts, one per question in question order, the leading findings' windows remade.
        std::vector<Readout> readouts() const;
        static std::vector<Readout> readouts(HintReport report, HintFacts facts, Inputs inputs,
                                             const SessionAnalyzer& session,
                                             const std::optional<MistSeries>& mistSeries, HintConfiguration c,
                                             ClockModel clock);
        // One question's readout over this maker's facts alone, without the question's detail.
        Readout readout(Question question) const;

        // The first finding of the answer's first rule (of its first note rule); none without.
        const Hint* leadingHint(Question question) const;
        const Hint* noteHint(Question question) const;
        // "Rule not yet confirmed in a recording." and the answer's untested reasons.
        std::vector<std::string> help(Question question) const;

        Readout connectionReadout() const;
        Readout linkReadout(Direction direction) const;
        // The share sent again that makes the direction fair, of these facts.
        std::optional<double> highSentAgain(const HintFacts& facts, Direction direction) const;
        Readout coverageReadout() const;
        Readout roamingReadout() const;
        Readout channelReadout() const;

        const HintReport& report() const { return report_; }
        const HintFacts& facts() const { return facts_; }
        const Inputs& inputs() const { return inputs_; }

    private:
        // The facts of the findings' windows built so far in one call: findings of several
        // questions often share a window, and a build costs as much as judging one.
        using WindowCache = std::list<std::pair<TimeWindow, HintFacts>>; // references stay valid
        // The facts of a finding's window, built as a judged window's are, without a current view.
        const HintFacts& windowFacts(const TimeWindow& window, WindowCache& cache) const;
        Readout readout(Question question, WindowCache& cache) const;
        Readout linkReadout(Direction direction, WindowCache& cache) const;
        // The readout of a question whose leading finding has a window, made over that window.
        std::optional<Readout> remade(Question question, WindowCache& cache) const;
        // Grade, value, note, help and untested as every question's maker sets them.
        Readout pattern(Question question, std::string ownValue, std::string fallbackNote) const;

        HintReport report_;
        HintFacts facts_;
        Inputs inputs_;
        const SessionAnalyzer& session_;
        const std::optional<MistSeries>& mistSeries_;
        HintConfiguration c_;
        ClockModel clock_;
    };

    Question question = Question::connection;
    std::optional<Grade> grade;  ///< none when nothing graded the question
    std::optional<std::string> detail;
    std::string value = "\u2013";
    std::string note;
    std::optional<Grade> noteGrade; ///< the link readouts only
    std::optional<Basis> basis;     ///< the link readouts only
    std::vector<std::string> help;
    std::optional<TimeWindow> window; ///< a finding's window the readout was made over
    bool untested = false;

    Readout() = default;
    Readout(Question question, std::optional<Grade> grade, std::optional<std::string> detail, std::string value,
            std::string note, std::optional<Grade> noteGrade, std::optional<Basis> basis,
            std::vector<std::string> help, std::optional<TimeWindow> window, bool untested)
        : question(question), grade(grade), detail(std::move(detail)), value(std::move(value)), note(std::move(note)),
          noteGrade(noteGrade), basis(basis), help(std::move(help)), window(window), untested(untested) {}
    // Without a detail.
    Readout(Question question, std::optional<Grade> grade, std::string value, std::string note,
            std::optional<Grade> noteGrade, std::optional<Basis> basis, std::vector<std::string> help,
            std::optional<TimeWindow> window, bool untested)
        : Readout(question, grade, std::nullopt, std::move(value), std::move(note), noteGrade, basis,
                  std::move(help), window, untested) {}

    // "untested", or "good", "fair", "poor", with ", by the frames sent again" on that basis.
    std::string gradeLabel() const;

    // The note of the connection readout when no finding names it, with the help line that
    // explains a note about disconnects whose reasons were encrypted.
    static ConnectionNote connectionNote(const std::vector<std::string>& untested,
                                         const std::vector<HintFacts::Disconnect>& disconnects);
    // The bands of the links' channels, with the width when there is one channel.
    static std::optional<std::string> channelDetail(const std::vector<ServingLink>& links);

    friend bool operator==(const Readout&, const Readout&) = default;
};

} // namespace veltrane
