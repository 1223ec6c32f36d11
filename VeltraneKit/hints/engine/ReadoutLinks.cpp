/*
 * Makes the downlink and uplink readouts. linkReadout() starts from the span's delivery and share
 * sent again, lets the leading finding replace value and note, and then adds the carried rate,
 * help lines and the basis of the grade. Figures from a finding's window come through the shared
 * cache, and the span's figure is kept beside them as "session". shownSentAgain() decides whether
 * a share may be shown at all, and the note, its grade and the basis depend on that answer.
 */
#include "hints/engine/Readout.hpp"

#include "host/Notation.hpp"
#include "hints/rules/RuleNames.hpp"

#include <fmt/format.h>

namespace veltrane {

namespace {

// The share of a direction's frames sent again as the readout may show it: the retry bit where
// the sensor captured enough of the direction, else (downlink only) Mist's count.
struct Shown {
    double share = 0;
    bool mist = false;

    std::string text() const { return (mist ? "Mist: " : "") + Notation::percent(share, 0) + " sent again"; }
};

std::optional<Shown> shownSentAgain(const HintFacts& facts, Direction direction, const HintConfiguration& c) {
    if (direction == Direction::uplink) {
        // The uplink has no substitute source: delivery, a capture share at or above the limit and
        // a retry fraction must all be present. The negated comparison also turns away a NaN
        // capture share.
        if (!facts.uplinkSuccess || !facts.uplinkCaptureShare || !(*facts.uplinkCaptureShare >= c.retransmitCaptureShare)
            || !facts.uplinkRetryFraction)
            return std::nullopt;
        return Shown{*facts.uplinkRetryFraction, false};
    }
    if (!facts.downlinkSuccess) return std::nullopt;
    const auto& capture = facts.downlinkCaptureShare;
    // Once enough was captured, Mist's count is not consulted, even if the retry fraction is
    // missing.
    if (capture && *capture >= c.retransmitCaptureShare) {
        if (!facts.downlinkRetryFraction) return std::nullopt;
        return Shown{*facts.downlinkRetryFraction, false};
    }
    // A missing capture share counts as 0. With a limit of 0.5, a capture of 0.2 and a Mist count
    // of 0.12, the result is 0.12 marked as Mist's.
    if (c.retransmitCaptureShare > capture.value_or(0) && facts.mistSentAgain) return Shown{*facts.mistSentAgain, true};
    return std::nullopt;
}

// Returns a reference into facts, so the facts must outlive its use.
const std::optional<double>& success(const HintFacts& facts, Direction direction) {
    return direction == Direction::downlink ? facts.downlinkSuccess : facts.uplinkSuccess;
}

std::string delivered(double share) { return Notation::percent(share, 1) + " delivered"; }

// "Carried at layer 2 12.3 Mbit/s in 20% of the airtime, 61.5 Mbit/s on the air, 40% of the
// frames’ rate. 30% of the channel was free."
std::optional<std::string> carriedLine(const HintFacts& facts, Direction direction, const HintConfiguration& c) {
    const auto& carried = facts.carried(direction);
    if (!carried) return std::nullopt;
    std::string line = "Carried at layer 2 " + facts.airtimeText(direction, std::nullopt, true, c).value_or("");
    // The airtime is a divisor below, so zero or none ends the sentence after the carried rate.
    if (carried->airtime && *carried->airtime > 0) {
        line += ", " + Notation::decimal(carried->mbps / *carried->airtime, 1) + " Mbit/s on the air";
        if (const auto fraction = facts.carriedFraction(direction))
            line += ", " + Notation::percent(*fraction, 0) + " of the frames\u2019 rate";
    }
    line += ".";
    if (facts.qbssUtilization) {
        double busy = *facts.qbssUtilization;
        const double own = facts.clientAirtimeShare.value_or(0);
        // The client's own airtime is part of the busy time, so the larger figure counts: QBSS
        // 0.25 with own 0.30 gives 70% free, not 75%.
        if (own > busy) busy = own;
        double free = 1 - busy;
        if (free < 0) free = 0;
        line += " " + Notation::percent(free, 0) + " of the channel was free.";
    }
    return line;
}

} // namespace

std::optional<double> Readout::Maker::highSentAgain(const HintFacts& facts, Direction direction) const {
    return direction == Direction::downlink ? facts.retransmitHigh(c_) : facts.uplinkRetransmitHigh(c_);
}

Readout Readout::Maker::linkReadout(Direction direction) const {
    WindowCache cache;
    return linkReadout(direction, cache);
}

Readout Readout::Maker::linkReadout(Direction direction, WindowCache& cache) const {
    const Question question = direction == Direction::downlink ? Question::downlink : Question::uplink;
    const HintFacts& f = facts_;
    const auto& own = success(f, direction);
    const auto shown = shownSentAgain(f, direction, c_);
    Readout readout = pattern(question, own ? delivered(*own) : std::string("\u2013"), shown ? shown->text() : "");

    // The leading finding's window, or the span's fair share, may say more than the span's value.
    const Hint* lead = leadingHint(question);
    // Set only when the window supplied the value. It points into the cache, whose list elements
    // stay in place.
    const HintFacts* windowed = nullptr;
    if (lead && lead->window) {
        const HintFacts& w = windowFacts(*lead->window, cache);
        // A share sent again that reaches fair goes before delivery. If the window has neither,
        // the span's value and note stay and readout.window remains empty.
        if (const auto fair = highSentAgain(w, direction)) {
            const auto shownW = shownSentAgain(w, direction, c_);
            readout.value = Notation::percent(*fair, 1);
            readout.note = std::string(shownW && shownW->mist ? "Mist: " : "") + "sent again";
            // Sets the window against the span: 12.3% in the window and 4% overall read "12.3%"
            // with the note "sent again, session 4%".
            if (shown) readout.note += ", session " + Notation::percent(shown->share, 0);
            readout.window = lead->window;
            windowed = &w;
        } else if (const auto& windowSuccess = success(w, direction)) {
            readout.value = delivered(*windowSuccess);
            readout.note = "session " + (own ? Notation::percent(*own, 1) : std::string("\u2013"));
            readout.window = lead->window;
            windowed = &w;
        }
    } else if (lead) {
        if (const auto fair = highSentAgain(f, direction)) {
            readout.value = Notation::percent(*fair, 1);
            readout.note = std::string(shown && shown->mist ? "Mist: " : "") + "sent again";
            // The share has just taken the place of delivery as the value, so delivery moves into
            // the note.
            if (own) readout.note += ", " + delivered(*own);
        }
    } else if (const Hint* note = noteHint(question)) {
        const RuleName& ownLoss = direction == Direction::downlink ? RuleNames::downlinkLoss : RuleNames::uplinkLoss;
        // For a loss finding of this direction or of both, the note shows the measured share
        // instead of the title, and title and text go to the top of the help. Other note findings
        // keep their title as note.
        if (note->rule == RuleNames::twoWayLoss || note->rule == ownLoss) {
            if (shown) readout.note = shown->text();
            readout.help.insert(readout.help.begin(), note->title + ": " + note->text);
        }
    }

    // Rate, carried line and tail losses follow the facts behind the shown value; radio clients
    // and the basis below stay with the span.
    const HintFacts& t = windowed ? *windowed : f;
    if (const auto& carried = t.carried(direction)) {
        // "about" marks a rate for which less than the minimum share was decoded.
        readout.detail = (c_.minimumCaptureShare > carried->decoded ? "about " : "") + Notation::rate(carried->mbps);
        if (auto line = carriedLine(t, direction, c_)) readout.help.push_back(std::move(*line));
    }
    if (const auto tail = t.tailLost.find(direction); tail != t.tailLost.end())
        readout.help.push_back(Notation::count(tail->second.count, "MPDU") + " lost at the end of an A-MPDU, "
                               + Notation::percent(tail->second.share, 1)
                               + " of those the Block Acks settled. BA success leaves them out.");

    // The note is graded only while it is exactly the share's text; a title or a window's note
    // gets no grade. The limit itself already counts as fair.
    if (shown && readout.note == shown->text() && shown->share >= c_.retransmitHigh) readout.noteGrade = Grade::fair;

    if (direction == Direction::downlink && f.radioClients) readout.help.push_back(radioClientsText(*f.radioClients));

    // A leading finding explains the grade by itself, so the basis is stated only without one.
    if (readout.grade && !lead) {
        if (shown) {
            // Grades delivery again without the share: if that alone is good but the answer is
            // fair, the frames sent again made the difference, and gradeLabel() says so.
            if (c_.deliveryGrade(own, std::nullopt) == Grade::good && readout.grade == Grade::fair) {
                readout.basis = Basis::sentAgain;
                readout.help.push_back("Delivery alone is Good. The frames sent again, "
                                       + Notation::percent(shown->share, 0) + ", make it Fair from "
                                       + Notation::percent(c_.retransmitHigh, 0) + ".");
            } else {
                readout.basis = Basis::deliveryAndSentAgain;
                readout.help.emplace_back("Graded on delivery and the frames sent again.");
            }
        } else {
            readout.basis = Basis::delivery;
            // Mist's count can stand in for the downlink only, so only that direction's line ends
            // in "or Mist".
            const auto& capture = direction == Direction::downlink ? f.downlinkCaptureShare : f.uplinkCaptureShare;
            if (!capture)
                readout.help.emplace_back("Graded on delivery alone.");
            else
                readout.help.push_back(fmt::format(
                    "Graded on delivery alone. Only {} of the {} was captured, and grading the frames sent again "
                    "needs {}{}.",
                    Notation::percent(*capture, 0), direction == Direction::downlink ? "downlink" : "uplink",
                    Notation::percent(c_.retransmitCaptureShare, 0), direction == Direction::downlink ? " or Mist" : ""));
        }
    }
    return readout;
}

} // namespace veltrane
