/*
 * Turns the user's choice of judged window into numbers, gathers per-radio capture quality, and
 * answers the simple questions panes ask of a finished snapshot. A selection has two readings:
 * bounds() gives finite seconds from the session's start for display, window() gives absolute
 * times for judging. Radio quality is assembled from the analyzer and the metadata, with absent
 * sources left empty. The snapshot's own readers compute from its boxed members on each call and
 * change nothing, falling back to an empty value where a client link or metadata is absent.
 */
#include "snapshot/SessionSnapshot.hpp"

#include "snapshot/NamedAPs.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane {

// ---- the judged window ----

namespace {

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The seconds of a trailing selection; callers never make one that is not positive and finite.
double trailingLength(const WindowSelection::Trailing& trailing) {
    // The finite test comes first because plus infinity would pass the second; NaN, zero and
    // negative lengths end as 1 too.
    return std::isfinite(trailing.seconds) && trailing.seconds > 0 ? trailing.seconds : 1;
}

} // namespace

std::pair<double, double> WindowSelection::bounds(double elapsed, double duration) const {
    if (const auto* trailing = std::get_if<Trailing>(&value)) {
        const double length = trailingLength(*trailing);
        // Early in a session the range keeps its full length and runs past the present: 60 s
        // chosen at 30 s elapsed gives 0 to 60. At 100 s it gives 40 to 100.
        const double upper = std::max(finiteOr(elapsed, 0), length);
        return {upper - length, upper};
    }
    if (const auto* span = std::get_if<Span>(&value)) {
        const double lower = finiteOr(span->start, 0);
        // An end that is not finite becomes the lower bound, and the minimum then widens it. A
        // span from 10 to 10.2 gives 10 to 11, and so does one whose end lies before 10.
        const double upper = std::max(finiteOr(span->end, lower), lower + 1);
        return {lower, upper};
    }
    return {0, std::max(finiteOr(duration, 0), 1.0)};
}

// Unlike bounds(), a trailing window is cut at the session's start: with start 1000 and now 1030,
// the last 60 s give 1000 to 1030, not 970 to 1030.
std::optional<TimeWindow> WindowSelection::window(double start, double now) const {
    if (const auto* trailing = std::get_if<Trailing>(&value))
        return TimeWindow{std::max(start, now - trailingLength(*trailing)), now};
    if (const auto* span = std::get_if<Span>(&value)) return TimeWindow{start + span->start, start + span->end};
    return std::nullopt;
}

std::size_t WindowSelection::hashValue() const {
    const std::hash<double> number;
    // Seeding with the alternative's index lets the kinds differ even where their numbers agree;
    // the whole session has no numbers and hashes to its index alone.
    std::size_t hash = value.index();
    const auto mix = [&hash](std::size_t part) { hash ^= part + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2); };
    if (const auto* trailing = std::get_if<Trailing>(&value)) mix(number(trailing->seconds));
    if (const auto* span = std::get_if<Span>(&value)) {
        mix(number(span->start));
        mix(number(span->end));
    }
    return hash;
}

// ---- radio quality ----

std::optional<double> RadioQuality::dropFractionOf(std::optional<std::int64_t> received,
                                                   std::optional<std::int64_t> dropped,
                                                   std::optional<std::int64_t> interfaceDropped) {
    // Also keeps the division below from a zero divisor. With 1000 received, 20 dropped and no
    // interface count the result is 0.02.
    if (!received || *received <= 0) return std::nullopt;
    // As doubles, so that two counts near the integer range cannot overflow their sum.
    const double lost = static_cast<double>(dropped.value_or(0)) + static_cast<double>(interfaceDropped.value_or(0));
    return lost / static_cast<double>(*received);
}

std::optional<RadioQuality> RadioQuality::of(Radio radio, const SessionAnalyzer& analyzer,
                                             const std::optional<SessionMetadata>& metadata) {
    const FrameSummary* summary = analyzer.frames.find(radio);
    const auto stats = analyzer.captureStats();
    const auto statistics = stats.find(radio);
    std::optional<SessionMetadata::Tune> lock;
    if (metadata) {
        const auto& tunes = metadata->tunes;
        // Searching from the back finds the tune stored last for this radio, so the result relies
        // on the order of the list, not on any time in it.
        const auto last = std::find_if(tunes.rbegin(), tunes.rend(), [&](const auto& tune) { return tune.radio == radio; });
        if (last != tunes.rend()) lock = *last;
    }
    // Capture messages do not count here: a radio that has nothing but messages yields no quality.
    if (!summary && statistics == stats.end() && !lock) return std::nullopt;
    RadioQuality quality;
    quality.radio = radio;
    quality.frames = summary ? summary->frames : 0;
    if (statistics != stats.end()) {
        quality.received = statistics->second.received;
        quality.dropped = statistics->second.dropped;
        quality.interfaceDropped = statistics->second.interfaceDropped;
        quality.dropFraction = dropFractionOf(quality.received, quality.dropped, quality.interfaceDropped);
    }
    quality.lock = std::move(lock);
    if (const auto* messages = analyzer.captureMessages.find(radio))
        quality.messages = *messages;
    return quality;
}

std::vector<RadioQuality> SessionSnapshot::radioQualities(const SessionAnalyzer& analyzer,
                                                          const std::optional<SessionMetadata>& metadata) {
    std::vector<RadioQuality> qualities;
    // The order of this list is what puts capA before capB in the result.
    for (const Radio radio : {Radio::capA, Radio::capB})
        if (auto quality = RadioQuality::of(radio, analyzer, metadata)) qualities.push_back(std::move(*quality));
    return qualities;
}

// ---- the snapshot ----

SessionSnapshot::SessionSnapshot() : SessionSnapshot(SessionAnalyzer(std::nullopt, std::nullopt), nullptr, false) {}

SessionSnapshot::SessionSnapshot(SessionAnalyzer analyzer, std::shared_ptr<const Whole> whole, bool running)
    : SessionSnapshot(Indirect<SessionAnalyzer>(std::move(analyzer)), std::move(whole), running) {}

SessionSnapshot::SessionSnapshot(Indirect<SessionAnalyzer> analyzer, std::shared_ptr<const Whole> whole, bool running)
    : analyzer(std::move(analyzer)),
      hintConfiguration(HintConfiguration::defaults()),
      whole_(std::move(whole)),
      running_(running) {}

const ClockModel& SessionSnapshot::clockModel() const {
    // The function returns a reference, so the fallback must outlive the call; one static object
    // serves every snapshot without metadata.
    static const ClockModel none;
    // The star opens the box and yields the optional, which is then tested; the arrow reaches the
    // metadata inside it.
    return *metadata ? (*metadata)->clock : none;
}

std::optional<SessionMetadata::Client> SessionSnapshot::client() const {
    return *metadata ? (*metadata)->client() : std::nullopt;
}

std::optional<SessionMetadata::Client> SessionSnapshot::reference() const {
    return *metadata ? (*metadata)->reference() : std::nullopt;
}

// Without a window no separate judgement is held, and the snapshot's own facts already cover the
// whole session.
const HintFacts& SessionSnapshot::wholeFacts() const { return whole_ ? whole_->facts : *facts; }

const HintReport& SessionSnapshot::wholeReport() const { return whole_ ? whole_->report : *report; }

BlockAckCounts SessionSnapshot::blockAckCounts(Direction direction) const {
    if (!analyzer->client) return {};
    const auto counts = analyzer->client->blockAcks().counts(window);
    const auto found = counts.find(direction);
    return found == counts.end() ? BlockAckCounts{} : found->second;
}

bool SessionSnapshot::sameTimeAxis(const SessionSnapshot& other) const {
    // Exact comparison: any change of `now`, however small, makes the axes differ.
    return start == other.start && now == other.now && window == other.window && clockModel() == other.clockModel();
}

std::optional<double> SessionSnapshot::lastCounted() const {
    return analyzer->client ? analyzer->client->lastCounted() : std::nullopt;
}

// The qualification is needed: inside the class the plain name finds this member, which hides the
// free function.
std::vector<SessionMetadata::AP> SessionSnapshot::namedAPs() const { return veltrane::namedAPs(*metadata, *mist); }

} // namespace veltrane
