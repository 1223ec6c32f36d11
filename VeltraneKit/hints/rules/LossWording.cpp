// The evidence rows, phrases and the join note the loss findings share, so that their metric
// names, thresholds and sources match from one rule to the next.

#include "hints/rules/Losses.hpp"

#include "host/Notation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace veltrane::HintEngine {

using Source = Evidence::Source;

// One decimal place for the evidence rows; the short texts call Notation::percent themselves with
// none.
static std::string percent(double x) { return Notation::percent(x, 1); }

static std::string count(std::size_t n) { return Notation::integer(static_cast<std::int64_t>(n)); }

// Only 1 takes the singular, so a count of 0 reads "0 other stations".
static std::string plural(std::string_view noun, std::int64_t n) { return std::string(noun) + (n == 1 ? "" : "s"); }

// Needed where a shared phrase opens a sentence: "the radio…" becomes "The radio…". The cast
// matters because toupper is undefined for a negative char.
static std::string capitalized(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Whole seconds from 1 s up, milliseconds below.
static std::string duration(double seconds) {
    // Tested first because NaN fails the comparison below and would end up in the millisecond
    // form.
    if (!std::isfinite(seconds)) return "\u2013";
    if (seconds >= 1) return Notation::fixed(seconds, 0) + " s";
    return Notation::milliseconds(seconds);
}

// The limit differs between the rules that quote this row, so the caller words it, for instance
// with sentAgainThreshold.
Evidence Losses::clientSentAgainEvidence(double share, std::optional<std::string> threshold) {
    return {"the client\u2019s frames sent again", percent(share), std::move(threshold), Source::sensor};
}

std::optional<Evidence> Losses::usualAPSentAgainEvidence(const Losses& losses) {
    // analyze sets downLevel only when the downlink was judged by its resent share, so a window
    // with plain low delivery gets no such row.
    if (!losses.downLevel) return std::nullopt;
    // The level was picked from the same source as the window's own share, so againByMist names
    // the source of both.
    return Evidence{"the AP\u2019s usual frames sent again", percent(*losses.downLevel), std::nullopt,
                    losses.againByMist ? Source::mist : Source::sensor};
}

std::optional<Evidence> Losses::usualClientSentAgainEvidence(const Losses& losses) {
    // The uplink's resent share comes from the capture alone, hence the fixed sensor source below.
    if (!losses.upLevel) return std::nullopt;
    return Evidence{"the client\u2019s usual frames sent again", percent(*losses.upLevel), std::nullopt,
                    Source::sensor};
}

std::vector<Evidence> Losses::othersEvidence(const HintFacts& facts, const Losses& losses,
                                             const HintConfiguration& configuration) {
    // Reads the facts, not losses.others: the row also appears when fewer than otherStations
    // stations were measured. It then has no threshold, because analyze sets othersThrough and
    // othersLost only for the kept stations.
    if (!facts.others) return {};
    const auto& successes = facts.others->successes;
    const auto m = median(successes);
    if (!m) return {};
    std::string value = "median " + percent(*m) + " of " + count(successes.size());
    // The first and last values are quoted as the range, so the list has to be in ascending order.
    // A single station has no range and gets the median alone.
    if (successes.size() > 1) value += ", " + percent(successes.front()) + " to " + percent(successes.back());
    const std::string stations = ", \u2265 " + Notation::integer(configuration.otherStations) + " stations";
    std::optional<std::string> threshold;
    // The limit quoted is the one the median met. A median between baLow and baGood sets neither
    // flag, and the row stands without a limit.
    if (losses.othersThrough)
        threshold = "\u2265 " + percent(configuration.baGood) + stations;
    else if (losses.othersLost)
        threshold = "< " + percent(configuration.baLow) + stations;
    std::vector<Evidence> rows{{"BA success uplink of the AP\u2019s other stations", value, threshold, Source::sensor}};

    const auto& client = facts.others->client;
    // 0.0005 is half of the 0.1% step that percent shows. A client at 0.9312 by one count and
    // 0.9314 by the other gets no second row; at 0.931 and 0.940 it does.
    if (client && facts.uplinkSuccess && std::fabs(*client - *facts.uplinkSuccess) >= 0.0005) {
        // othersThrough also required this figure to be below baLow, so the limit is quoted only
        // with that flag.
        rows.push_back({"BA success uplink as theirs is counted", percent(*client),
                        losses.othersThrough ? std::optional("< " + percent(configuration.baLow)) : std::nullopt,
                        Source::sensor});
    }
    return rows;
}

std::optional<Evidence> Losses::radioClientsSNREvidence(const Losses& losses, const HintFacts& facts,
                                                        const HintConfiguration& configuration) {
    if (!facts.radioClients) return std::nullopt;
    const auto& snr = facts.radioClients->snr;
    // A setting of 0 or less means no minimum. Testing the sign first also keeps a negative
    // setting from turning into a huge unsigned number. With a minimum of 5, three SNR values give
    // no row.
    if (configuration.radioClients > 0 && snr.size() < static_cast<std::uint64_t>(configuration.radioClients))
        return std::nullopt;
    const auto m = median(snr);
    if (!m) return std::nullopt;
    // The size counts the clients that carry an SNR, which can differ from radio.counted in the
    // row about resent frames.
    return Evidence{
        "SNR at the AP of its radio\u2019s other clients", "median " + Notation::dB(*m) + " of " + count(snr.size()),
        losses.radioSNRLow ? std::optional("< " + Notation::dB(configuration.mistSNRLow)) : std::nullopt, Source::mist};
}

std::vector<Evidence> Losses::radioClientsEvidence(const HintFacts& facts, const Losses& losses,
                                                   const HintConfiguration& configuration) {
    // The row below dereferences the median and the worst tenth without a check, so an empty list
    // has to leave here.
    if (!losses.radio || losses.radio->sentAgain.empty()) return {};
    const auto& radio = *losses.radio;
    const std::string clients = ", \u2265 " + Notation::integer(configuration.radioClients) + " clients";
    std::optional<std::string> threshold;
    // One limit serves both cases: radioLost means the median reached retransmitHigh, radioThrough
    // that it stayed under it while the client's own share stood out.
    if (losses.radioLost)
        threshold = "\u2265 " + percent(configuration.retransmitHigh) + clients;
    else if (losses.radioThrough)
        threshold = "< " + percent(configuration.retransmitHigh) + clients;
    std::vector<Evidence> rows{{"the AP\u2019s frames sent again to its radio\u2019s other clients",
                                "median " + percent(*radio.medianSentAgain()) + " of " +
                                    Notation::integer(radio.counted) + ", worst tenth " +
                                    percent(*radio.worstSentAgain()),
                                threshold, Source::mist}};
    // The client's own share is set beside the median only when it is what sets the client apart
    // from the others.
    if (losses.radioThrough && facts.mistSentAgain) {
        rows.push_back({"the AP\u2019s frames sent again to the client", percent(*facts.mistSentAgain),
                        "\u2265 median + " + percent(configuration.levelJump), Source::mist});
    }
    return rows;
}

std::optional<Evidence> Losses::clientAtSensorEvidence(const HintFacts& facts, const Losses& losses,
                                                       const HintConfiguration& configuration) {
    // When the signal is known it alone decides near, so a row that gets past this line shows a
    // value that missed the limit it quotes.
    if (losses.near || !facts.clientSignal) return std::nullopt;
    return Evidence{"client at the sensor", Notation::dBm(*facts.clientSignal),
                    "\u2265 " + Notation::dBm(configuration.clientNearSensor), Source::sensor};
}

static std::string_view word(HintFacts::Joins::Kind kind) {
    using Kind = HintFacts::Joins::Kind;
    // No default label, so that a compiler can warn when a new kind is not handled; the return
    // after the switch covers values outside the enumeration.
    switch (kind) {
    case Kind::login: return "login";
    case Kind::reconnect: return "reconnect";
    case Kind::roam: return "roam";
    }
    return "join";
}

std::optional<Losses::JoinNote> Losses::joinNote(const HintFacts& facts) {
    if (!facts.joins || facts.joins->kinds.empty()) return std::nullopt;
    const auto& joins = *facts.joins;
    const auto& kinds = joins.kinds;
    // Two roams read "the last of its 2 roams", but a login and a roam share only the general
    // word: "the last of its 2 joins". Reading front() relies on the empty check above.
    const bool alike = std::all_of(kinds.begin(), kinds.end(), [&](auto kind) { return kind == kinds.front(); });
    const std::string noun(alike ? word(kinds.front()) : "join");
    std::string subject = "the " + noun;
    std::string metric = "window after the " + noun;
    if (kinds.size() > 1) {
        subject = "the last of its " + count(kinds.size()) + " " + noun + "s";
        metric = "window after the last " + noun;
    }
    // Without a start only the window's end can be placed. With a start of 3 s and an end of 63 s
    // the sentence names the start, and the evidence gives both ends as a range.
    if (!joins.startsAfter) {
        const auto since = duration(joins.since);
        return JoinNote{"the window ends " + since + " after " + subject,
                        {metric, since, std::nullopt, Source::sensor}};
    }
    const auto starts = duration(*joins.startsAfter);
    return JoinNote{"the window starts " + starts + " after " + subject,
                    {metric, starts + " to " + duration(joins.since), std::nullopt, Source::sensor}};
}

std::string Losses::withJoinNote(const std::string& text, const HintFacts& facts) {
    // The empty test has to come first, since back() on an empty string is undefined.
    if (text.empty() || text.back() != '.') return text;
    const auto note = joinNote(facts);
    if (!note) return text;
    return text + " " + capitalized(note->sentence) + ".";
}

std::string Losses::otherStationsPhrase(const Losses& losses) {
    // Without kept stations the phrase says 0, so it suits only findings where losses.others is
    // set.
    const auto n = losses.others ? static_cast<std::int64_t>(losses.others->successes.size()) : 0;
    return "the AP\u2019s " + Notation::integer(n) + " other " + plural("station", n);
}

std::string Losses::otherClientsPhrase(const Losses& losses) {
    // Uses the counted clients, not the length of the sentAgain list, to agree with the number in
    // radioClientsEvidence.
    const std::int64_t n = losses.radio ? losses.radio->counted : 0;
    return "the radio\u2019s " + Notation::integer(n) + " other " + plural("client", n);
}

std::string Losses::radioSentence(const Losses& losses) {
    std::string m;
    // Without a kept radio or a median the number stays blank in the sentence. radioLost and
    // radioThrough are set only when both exist, so either flag is enough to call this.
    if (losses.radio)
        if (const auto median = losses.radio->medianSentAgain()) m = percent(*median);
    return ". " + capitalized(otherClientsPhrase(losses)) + " get the AP\u2019s frames sent again at a median of " + m +
           " (Mist). The cause is the AP\u2019s radio, or clients that doze.";
}

std::string Losses::sentAgainThreshold(std::optional<double> level, const HintConfiguration& configuration) {
    // With retransmitHigh 0.10 and levelJump 0.05, a usual level of 0.08 gives 13.0%. A level of
    // 0.02, or none, gives 10.0%.
    const double t = std::max(configuration.retransmitHigh, level ? *level + configuration.levelJump : 0.0);
    return "\u2265 " + percent(t);
}

std::string Losses::directionShortText(bool sentAgain, std::optional<double> share, double success) {
    // Each form ignores the other's argument: success is not read here, and a success of 0.92
    // gives 8% below.
    if (sentAgain) return Notation::percent(share.value_or(0), 0) + " sent again";
    return Notation::percent(1 - success, 0) + " unacknowledged";
}

} // namespace veltrane::HintEngine
