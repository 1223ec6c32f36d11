// The words of the facts: what the report, the readouts and the views print of them.

#include "hints/facts/HintFacts.hpp"

#include "host/Notation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

// One outcome with its short label and its heading. The views point to string literals, so `label`
// and `heading` can hand them out without copying.
struct OutcomeWords {
    Outcome outcome;
    std::string_view label;
    std::string_view heading;
};

// `undecided` must stay last, because `wordsOf` falls back on the last row. A new outcome needs a
// row here and a larger array size.
constexpr std::array<OutcomeWords, 6> outcomeWords{{
    {Outcome::apSide, "AP side", "On the AP side"},
    {Outcome::clientSide, "client side", "On the client side"},
    {Outcome::rfEnvironment, "RF environment", "In the radio environment"},
    {Outcome::upstream, "upstream / not Wi-Fi", "Beyond the Wi-Fi"},
    {Outcome::measurementLimit, "measurement limit", "Measurement not reliable"},
    {Outcome::undecided, "undecided", "No clear cause"},
}};

const OutcomeWords& wordsOf(Outcome outcome) {
    for (const auto& words : outcomeWords)
        if (words.outcome == outcome) return words;
    // Reached only for an outcome without a row, which then reads as undecided.
    return outcomeWords.back();
}

// "%.0f ms" of the seconds with the house minus sign; "–" when not finite.
std::string wholeMilliseconds(double seconds) {
    if (!std::isfinite(seconds)) return "\u2013";
    std::string out;
    // The number is formatted first and its hyphen swapped afterwards, so 0.0426 s gives "43 ms"
    // and -0.012 s gives 12 ms behind the house minus sign.
    for (const char c : fmt::format("{:.0f} ms", seconds * 1000)) {
        if (c == '-') out += Notation::minusSign;
        else out += c;
    }
    return out;
}

} // namespace

std::string_view label(Outcome outcome) { return wordsOf(outcome).label; }
std::string_view heading(Outcome outcome) { return wordsOf(outcome).heading; }

// The first reason that holds wins, so the order of the tests is a ranking: with the Mac asleep
// and the client off the network, the text names the Mac. None means that no such reason applies.
std::optional<std::string> HintFacts::untestedReason() const {
    if (clientSearched || sensorAway) return "client not seen";
    if (macAsleep) return "the Mac asleep";
    if (radioDeaf) return "a radio of the sensor deaf";
    if (clientAbsent) return "client off the network";
    if (awaitingWindow) return "waiting for a full window of traffic";
    return std::nullopt;
}

// Describes the other stations' uplink. With no station measured it returns early, so the median
// is read only when there is at least one success value.
std::string othersUplinkText(std::optional<double> uplinkSuccess, const HintFacts::Others& others) {
    const auto n = others.successes.size();
    const auto q = others.quiet;
    if (n == 0)
        return fmt::format("The AP\u2019s {} other station{} too little traffic.", q, q == 1 ? " has" : "s have");
    auto text = fmt::format("Uplink of the AP\u2019s {} other station{}: median {}", n, n == 1 ? "" : "s",
                            Notation::percent(*others.medianSuccess(), 1));
    // With a single station the lowest and the highest would only repeat the median.
    if (n > 1)
        text += fmt::format(", {} to {}", Notation::percent(*others.lowestSuccess(), 1),
                            Notation::percent(*others.highestSuccess(), 1));
    if (q > 0) text += fmt::format(", and {} more with too little traffic", q);
    text += ".";
    // The client's own figure is added only when it differs from `uplinkSuccess` by at least
    // 0.0005, which is 0.05 of a percentage point. Thus 0.912 against 0.9123 adds nothing, while
    // 0.912 against 0.914 adds the sentence.
    if (uplinkSuccess && others.client && std::abs(*uplinkSuccess - *others.client) >= 0.0005)
        text += fmt::format(" The client\u2019s, counted the same way: {}.", Notation::percent(*others.client, 1));
    return text;
}

// Builds one sentence whose parts depend on what was measured. The full stop is left off `first`
// because the SNR part may follow; each return adds its own.
std::string radioClientsText(const HintFacts::RadioClients& clients) {
    auto first = fmt::format("Mist, the AP\u2019s radio: {} other client{}, {} with traffic", clients.clients,
                             clients.clients == 1 ? "" : "s", clients.counted);
    if (!clients.sentAgain.empty())
        first += fmt::format(", the AP\u2019s frames to them sent again median {}, worst tenth {}",
                             Notation::percent(*clients.medianSentAgain(), 1),
                             Notation::percent(*clients.worstSentAgain(), 1));
    if (clients.snr.empty()) return first + ".";
    return fmt::format("{}; SNR at the AP median {:.0f} dB, worst tenth {:.0f} dB.", first, *clients.medianSNR(),
                       *clients.worstSNR());
}

std::optional<std::string> HintFacts::sequenceGapText() const {
    if (!sequenceGapFraction) return std::nullopt;
    return Notation::percent(*sequenceGapFraction, 1) +
           " of the data frames sent missed by their sequence numbers "
           "(frames the sensor did not decode, or UL OFDMA, which a sniffer does not decode)";
}

const std::optional<HintFacts::Carried>& HintFacts::carried(Direction direction) const {
    return direction == Direction::downlink ? downlinkCarried : uplinkCarried;
}

// Gives nothing without a record for the direction. The rate is marked "about" when the decoded
// share falls short of `minimumCaptureShare`: with a minimum of 0.5, a share of 0.3 is marked and
// 0.5 is not.
std::optional<std::string> HintFacts::airtimeText(Direction direction, std::optional<std::string_view> word,
                                                  bool withAirtime, const HintConfiguration& configuration) const {
    const auto& record = carried(direction);
    if (!record) return std::nullopt;
    std::string text = configuration.minimumCaptureShare > record->decoded ? "about " : "";
    text += Notation::rate(record->mbps);
    if (word) text += fmt::format(" {}", *word);
    if (withAirtime && record->airtime)
        text += fmt::format(" in {} of the airtime", Notation::percent(*record->airtime, 0));
    return text;
}

// Joins the downlink and uplink texts, in that order, leaving out a direction without a record. If
// both are missing there is no text at all, even when the channel's utilisation is known.
std::optional<std::string> HintFacts::carriedEvidence(const HintConfiguration& configuration) const {
    std::vector<std::string> parts;
    for (const auto& [direction, word] : {std::pair{Direction::downlink, "down"}, std::pair{Direction::uplink, "up"}})
        if (auto part = airtimeText(direction, word, true, configuration)) parts.push_back(std::move(*part));
    if (parts.empty()) return std::nullopt;
    auto text = fmt::format("{}", fmt::join(parts, ", "));
    // `channelFree` has a value whenever `qbssUtilization` has one, which is what allows it to be
    // read unchecked here.
    if (qbssUtilization) text += fmt::format(", with {} of the channel free", Notation::percent(*channelFree(), 0));
    return text;
}

std::string HintFacts::RoamFact::waitText() const {
    std::vector<std::string> parts;
    // Waits of zero are left out, so 0.012 s for the client, none for the AP and 0.25 s for the
    // server read "the client 12 ms, RADIUS 250 ms". Without a positive wait the text is empty.
    for (const auto& [name, wait] : {std::pair{"the client", waitClient}, std::pair{"the AP", waitAP},
                                     std::pair{"RADIUS", waitServer}})
        if (wait > 0) parts.push_back(fmt::format("{} {}", name, wholeMilliseconds(wait)));
    return fmt::format("{}", fmt::join(parts, ", "));
}

std::optional<std::string> HintFacts::RoamFact::signalChangeText() const {
    if (!signalChange) return std::nullopt;
    if (*signalChange == 0) return "the same signal";
    // The direction is carried by the word, so the number loses its sign: a change of -6 is
    // written as 6 dB and "weaker". An infinite change shows a dash for the number.
    const double magnitude = std::abs(*signalChange);
    const auto number = std::isfinite(magnitude) ? Notation::decimal(magnitude, 1) + " dB" : std::string("\u2013");
    return number + (*signalChange > 0 ? " stronger" : " weaker");
}

// Divides the rate reached while on the air by the median rate. 60 Mbps in 0.2 of the airtime is
// 300 Mbps on the air, and against a median of 600 that gives 0.5. The result is capped at 1.
std::optional<double> HintFacts::carriedFraction(Direction direction) const {
    const auto& record = carried(direction);
    const auto rate = direction == Direction::downlink
                          ? (downlinkRates() ? downlinkRates()->median : std::nullopt)
                          : uplinkMedianRate();
    // The tests are written as "not above zero" so that they turn away values that are not numbers
    // as well as zero, which would otherwise be divided by.
    if (!record || !record->airtime || !rate || !(*record->airtime > 0) || !(*rate > 0)) return std::nullopt;
    return std::min(1.0, record->mbps / *record->airtime / *rate);
}

// Takes the larger of the reported utilisation and the client's own airtime as busy, since the
// channel is at least as busy as the client alone makes it. With 0.3 reported and 0.45 for the
// client, 0.55 is free.
std::optional<double> HintFacts::channelFree() const {
    if (!qbssUtilization) return std::nullopt;
    if (!clientAirtimeShare && *qbssUtilization <= 0) return 1.0;
    double busy = *qbssUtilization;
    if (clientAirtimeShare && *clientAirtimeShare > busy) busy = *clientAirtimeShare;
    const double free = 1 - busy;
    // A busy share above 1, or one that is not a number, counts as no free channel.
    if (std::isnan(free) || free < 0) return 0.0;
    return free;
}

std::optional<double> HintFacts::othersBusy() const {
    if (!qbssUtilization) return std::nullopt;
    // An unknown client share counts as zero, which leaves the whole utilisation to the others.
    // With 0.5 in use and 0.2 by the client, 0.3 remains; a client share above the utilisation
    // gives 0.
    const double others = *qbssUtilization - clientAirtimeShare.value_or(0);
    return others < 0 ? 0.0 : others;
}

// Chooses the source by how much of the downlink was captured. With a threshold of 0.8, a share of
// 0.9 uses the captured retry fraction and 0.4 uses Mist's figure, as does an unknown share. A
// sufficient share without a retry fraction gives none and does not turn to Mist.
std::optional<double> HintFacts::retransmitMeasure(const HintConfiguration& configuration) const {
    if (!downlinkSuccess) return std::nullopt;
    const double trusted = configuration.retransmitCaptureShare;
    if (downlinkCaptureShare && *downlinkCaptureShare >= trusted && downlinkRetryFraction) return downlinkRetryFraction;
    if ((downlinkCaptureShare && *downlinkCaptureShare < trusted) || (!downlinkCaptureShare && trusted > 0))
        return mistSentAgain;
    return std::nullopt;
}

// Reports the measure only when it reaches `retransmitHigh` while the downlink success is still at
// least `baLow`; below that, this returns none however high the retransmissions are.
std::optional<double> HintFacts::retransmitHigh(const HintConfiguration& configuration) const {
    if (!downlinkSuccess || !(*downlinkSuccess >= configuration.baLow)) return std::nullopt;
    const auto measure = retransmitMeasure(configuration);
    if (!measure || !(*measure >= configuration.retransmitHigh)) return std::nullopt;
    return measure;
}

// Has no second source, unlike the downlink: with the capture share unknown or too low there is no
// value.
std::optional<double> HintFacts::uplinkRetransmitMeasure(const HintConfiguration& configuration) const {
    if (!uplinkSuccess || !uplinkCaptureShare || !(*uplinkCaptureShare >= configuration.retransmitCaptureShare))
        return std::nullopt;
    return uplinkRetryFraction;
}

// Repeats the capture test of `uplinkRetransmitMeasure` and adds the success and height limits. A
// change to that test belongs in both, or this could return a value the measure withholds.
std::optional<double> HintFacts::uplinkRetransmitHigh(const HintConfiguration& configuration) const {
    if (!uplinkSuccess || !(*uplinkSuccess >= configuration.baLow)) return std::nullopt;
    if (!uplinkCaptureShare || !(*uplinkCaptureShare >= configuration.retransmitCaptureShare)) return std::nullopt;
    if (!uplinkRetryFraction || !(*uplinkRetryFraction >= configuration.retransmitHigh)) return std::nullopt;
    return uplinkRetryFraction;
}

} // namespace veltrane
