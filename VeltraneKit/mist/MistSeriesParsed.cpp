// The series prepared for reading, and the views of a moment or a window over it.

#include "mist/MistSeries.hpp"

#include <algorithm>
#include <iterator>

namespace veltrane {

using Parsed = MistSeries::Parsed;

// Turns a MistSeries into data arranged for reading, and answers what was known at a moment or
// within a window. The constructor draws events, stretches and radio minutes from the samples and
// builds the index last, from all of these. The index exists only when samples and AP reads stand
// in time order; with it the windowed view uses binary search, without it whole lists are given.
// Polls are named by their position in samples, which events and sentAgain share.
static double timeOf(double time) { return time; }
static double timeOf(const MistView::Disconnect& disconnect) { return disconnect.time; }
static double timeOf(const MistView::IPService& service) { return service.time; }

// Splits the pairs into three parallel arrays, so one position gives a value, its time and the
// poll that brought it. Sorting before the split keeps them aligned, and values of equal time stay
// in the order they came.
template <typename T>
Parsed::Timed<T> Parsed::Timed<T>::fromPairs(std::vector<std::pair<T, std::size_t>> pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return timeOf(a.first) < timeOf(b.first); });
    Timed timed;
    timed.values.reserve(pairs.size());
    timed.times.reserve(pairs.size());
    timed.polls.reserve(pairs.size());
    for (auto& [value, poll] : pairs) {
        timed.times.push_back(timeOf(value));
        timed.polls.push_back(poll);
        timed.values.push_back(std::move(value));
    }
    return timed;
}

// Takes the times from `from` to `to`, both included, then drops what later polls brought. known
// is a count, so 3 admits polls 0, 1 and 2. When to lies before from, nothing is selected.
template <typename T>
std::vector<T> Parsed::Timed<T>::select(double from, double to, std::size_t known) const {
    const auto lo = std::lower_bound(times.begin(), times.end(), from) - times.begin();
    const auto hi = std::upper_bound(times.begin(), times.end(), to) - times.begin();
    std::vector<T> selected;
    // A value an unknown poll brought stays unknown, however early it happened.
    for (auto i = lo; i < hi; ++i)
        if (polls[static_cast<std::size_t>(i)] < known) selected.push_back(values[static_cast<std::size_t>(i)]);
    return selected;
}

// The member templates are defined in this source file, so other translation units can link only
// to the types instantiated here.
template struct Parsed::Timed<double>;
template struct Parsed::Timed<MistView::Disconnect>;
template struct Parsed::Timed<MistView::IPService>;

// Any reading that counts as a stats poll for the index; the age alone does not.
static bool hasStats(const MistSample& sample) { return sample.hasReadings(); }

// Gives one entry per sample, empty where there is no stretch, so positions match samples. A
// stretch runs from the previous stats time to this one: samples at 100 and 160 with ages 10 and 5
// give 90 to 155.
static std::vector<std::optional<MistView::SentAgain>> sentAgainOf(const std::vector<MistSample>& samples) {
    std::vector<std::optional<MistView::SentAgain>> entries;
    entries.reserve(samples.size());
    std::optional<double> previous;
    for (const auto& sample : samples) {
        // A sample with neither readings nor an age does not tell when statistics were taken, so
        // it leaves previous alone and the next stretch reaches back across it.
        if (!hasStats(sample) && !sample.statsAge) {
            entries.emplace_back();
            continue;
        }
        const double statsTime = sample.time - sample.statsAge.value_or(0);
        if (previous && sample.txRetryFraction)
            entries.push_back(MistView::SentAgain{*previous, statsTime, *sample.txRetryFraction, sample.txPackets});
        else
            entries.emplace_back();
        previous = statsTime;
    }
    return entries;
}

// Joins readings per channel, since those of several channels may be interleaved. One channel seen
// at 1000, 1060 and 1200 gives 940 to 1000, 1000 to 1060 and 1140 to 1200: the gap of 60 is
// joined, the gap of 140 is not.
static std::vector<MistView::RadioMinute> radioMinutesOf(const std::vector<MistSample>& samples) {
    // A gap longer than this starts a minute of its own.
    constexpr double joinedWithin = 90;
    constexpr double minute = 60;
    std::vector<MistView::RadioMinute> minutes;
    std::map<std::int64_t, double> lastReading;
    for (const auto& sample : samples) {
        if (!sample.radioSeen || !sample.radioChannel || !sample.utilAll) continue;
        const double seen = *sample.radioSeen;
        const auto last = lastReading.find(*sample.radioChannel);
        // Several polls can carry the same radio reading; a seen time no later than the channel's
        // last would give an empty or backward stretch.
        if (last != lastReading.end() && !(seen > last->second)) continue;
        const double from =
            last != lastReading.end() && seen - last->second <= joinedWithin ? last->second : seen - minute;
        lastReading[*sample.radioChannel] = seen;
        minutes.push_back({from, seen, *sample.radioChannel, MistView::RadioLoad{*sample.utilAll, sample.shares}});
    }
    return minutes;
}

// Negating >= makes a NaN beside another time count as out of order; equal times pass.
template <typename T, typename Time>
static bool inOrder(const std::vector<T>& items, Time time) {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!(time(items[i]) >= time(items[i - 1]))) return false;
    return true;
}

// Records the ends for binary search and the greatest length, which tells overlapping where its
// scan may stop. ends is appended to, so it has to come in empty.
template <typename T>
static void sortByEnd(std::vector<T>& items, std::vector<double>& ends, double& longest) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.to < b.to; });
    ends.reserve(items.size());
    longest = 0;
    for (const auto& item : items) {
        ends.push_back(item.to);
        longest = std::max(longest, item.to - item.from);
    }
}

// Stores for every poll what was known up to and including it, so a window query needs one lookup
// instead of a walk from the start. Gives no index when samples or AP reads run backward, as the
// binary searches rely on that order.
static std::optional<Parsed::Index> indexOf(const Parsed& parsed) {
    const auto& samples = parsed.samples;
    if (!inOrder(samples, [](const MistSample& s) { return s.time; })) return std::nullopt;
    if (!inOrder(parsed.apReads, [](const MistAPRead& r) { return r.time; })) return std::nullopt;

    Parsed::Index index;
    index.times.reserve(samples.size());
    index.lastStats.reserve(samples.size());
    index.eventsSoFar.reserve(samples.size());
    index.bssidsSoFar.reserve(samples.size());
    std::optional<std::size_t> last;
    bool any = false;
    std::set<MACAddress> seen;
    std::vector<std::pair<MistView::Disconnect, std::size_t>> disconnects;
    std::vector<std::pair<MistView::IPService, std::size_t>> services;
    std::vector<std::pair<double, std::size_t>> timeouts;
    std::vector<std::pair<double, std::size_t>> rejects;
    std::vector<std::pair<double, std::size_t>> reauths;
    for (std::size_t poll = 0; poll < samples.size(); ++poll) {
        const auto& events = parsed.events[poll];
        index.times.push_back(samples[poll].time);
        if (hasStats(samples[poll])) last = poll;
        if (!events.empty()) any = true;
        for (const auto& event : events)
            if (event.bssid) seen.insert(*event.bssid);
        index.lastStats.push_back(last);
        index.eventsSoFar.push_back(any);
        index.bssidsSoFar.push_back(seen);

        // Each value keeps the number of its poll, because an event can be older than the poll
        // that brought it; select needs that number to hide what was not yet known.
        for (const auto& event : events)
            if (auto disconnect = MistView::disconnect(event)) disconnects.emplace_back(std::move(*disconnect), poll);
        auto pollServices = MistView::collectIPServices(events);
        for (auto& service : pollServices) services.emplace_back(std::move(service), poll);
        for (const double time : MistView::collectRadiusTimeouts(events)) timeouts.emplace_back(time, poll);
        for (const double time : MistView::collectRadiusRejects(events)) rejects.emplace_back(time, poll);
        for (const double time : MistView::collectReauthFailures(events)) reauths.emplace_back(time, poll);
    }
    index.disconnects = Parsed::Timed<MistView::Disconnect>::fromPairs(std::move(disconnects));
    index.ipServices = Parsed::Timed<MistView::IPService>::fromPairs(std::move(services));
    index.radiusTimeouts = Parsed::Timed<double>::fromPairs(std::move(timeouts));
    index.radiusRejects = Parsed::Timed<double>::fromPairs(std::move(rejects));
    index.reauthFailures = Parsed::Timed<double>::fromPairs(std::move(reauths));

    for (const auto& entry : parsed.sentAgain)
        if (entry) index.sentAgain.push_back(*entry);
    sortByEnd(index.sentAgain, index.sentAgainEnds, index.longestCount);
    index.minutes = parsed.radioMinutes;
    sortByEnd(index.minutes, index.minuteEnds, index.longestMinute);

    index.readTimes.reserve(parsed.apReads.size());
    for (std::size_t i = 0; i < parsed.apReads.size(); ++i) {
        index.readTimes.push_back(parsed.apReads[i].time);
        index.firstRead.emplace(parsed.apReads[i].mac, i);
    }
    return index;
}

// The order of steps matters: the stretches and minutes are read from the copied samples, and
// indexOf needs them together with events and apReads, so it comes last.
Parsed::Parsed(const MistSeries& series) : samples(series.samples) {
    events.reserve(samples.size());
    for (const auto& sample : samples) {
        auto& read = events.emplace_back();
        read.reserve(sample.events.size());
        for (const auto& event : sample.events) read.emplace_back(event);
    }
    sentAgain = sentAgainOf(samples);
    radioMinutes = radioMinutesOf(samples);
    apReads = series.apReads.value_or(std::vector<MistAPRead>{});
    siteRadios = series.siteRadios;
    apEvents = series.apEvents.value_or(std::vector<MistAPEvent>{});
    std::stable_sort(apEvents.begin(), apEvents.end(),
                     [](const MistAPEvent& a, const MistAPEvent& b) { return a.time < b.time; });
    if (series.radioClients)
        for (const auto& read : *series.radioClients)
            if (read.to) radioClients.push_back(read);
    std::stable_sort(radioClients.begin(), radioClients.end(),
                     [](const MistRadioClients& a, const MistRadioClients& b) { return *a.to < *b.to; });
    clientLimit = MistClientLimit::collect(series.wlanReads);
    index = indexOf(*this);
}

// ---- views ----

static void takeReadings(MistView& view, const MistSample& sample) {
    view.clientRSSI = sample.clientRSSI;
    view.clientSNR = sample.clientSNR;
    view.utilNonWiFi = sample.utilNonWiFi;
    view.noiseFloor = sample.noiseFloor;
}

// Without a time everything is known. With one, later polls are dropped, and the readings come
// from the last remaining poll in stored order that has any. AP reads and AP events alone do not
// make a view.
std::optional<MistView> Parsed::view(std::optional<double> time) const {
    std::vector<std::size_t> known;
    for (std::size_t poll = 0; poll < samples.size(); ++poll)
        if (!time || samples[poll].time <= *time) known.push_back(poll);
    std::vector<MistClientEvent> knownEvents;
    for (const auto poll : known) knownEvents.insert(knownEvents.end(), events[poll].begin(), events[poll].end());

    const auto stats = std::find_if(known.rbegin(), known.rend(), [this](std::size_t poll) { return hasStats(samples[poll]); });
    if (stats == known.rend() && knownEvents.empty()) return std::nullopt;

    MistView view;
    if (stats != known.rend()) {
        takeReadings(view, samples[*stats]);
        if (known.size() == samples.size() || index) {
            // All known, or a prefix of a series in time order: the prepared stretches are the same.
            for (const auto poll : known)
                if (sentAgain[poll]) view.sentAgain.push_back(*sentAgain[poll]);
        } else {
            // Out of time order a later poll may stand before an earlier one; the stretches of what
            // was known must not start at its stats time.
            std::vector<MistSample> knownSamples;
            knownSamples.reserve(known.size());
            for (const auto poll : known) knownSamples.push_back(samples[poll]);
            for (const auto& entry : sentAgainOf(knownSamples))
                if (entry) view.sentAgain.push_back(*entry);
        }
    }
    for (const auto& event : knownEvents)
        if (event.type) view.eventTypes.push_back(*event.type);
    view.disconnects = MistView::collectDisconnects(knownEvents);
    view.ipServices = MistView::collectIPServices(knownEvents);
    view.radiusTimeouts = MistView::collectRadiusTimeouts(knownEvents);
    view.radiusRejects = MistView::collectRadiusRejects(knownEvents);
    view.reauthFailures = MistView::collectReauthFailures(knownEvents);
    for (const auto& event : knownEvents)
        if (event.bssid) view.bssids.insert(*event.bssid);
    for (const auto& read : apReads)
        if (!time || read.time <= *time) view.apReads.push_back(read);
    view.apEvents = apEventsKnownAt(time);
    view.clientLimit = clientLimit;
    return view;
}

// Readings and BSSIDs go by knownAt alone, while the event lists are also cut to the window.
// Without an index the result is everything known at knownAt, uncut. With one, sentAgain and
// eventTypes are not filled; sentAgainIn gives a window's stretches.
std::optional<MistView> Parsed::view(double from, double to, double knownAt,
                                     const std::optional<std::vector<std::size_t>>& servingReads) const {
    if (!index) return view(knownAt);
    // k counts the polls taken at or before knownAt: times 10, 20, 30 and knownAt 25 give 2, so
    // the state stands at position 1. Zero must return early, or k - 1 would wrap.
    const auto k = static_cast<std::size_t>(std::upper_bound(index->times.begin(), index->times.end(), knownAt)
                                            - index->times.begin());
    if (k == 0) return std::nullopt;
    const auto& stats = index->lastStats[k - 1];
    if (!stats && !index->eventsSoFar[k - 1]) return std::nullopt;

    MistView view;
    if (stats) takeReadings(view, samples[*stats]);
    view.disconnects = index->disconnects.select(from, to, k);
    view.ipServices = index->ipServices.select(from, to, k);
    view.radiusTimeouts = index->radiusTimeouts.select(from, to, k);
    view.radiusRejects = index->radiusRejects.select(from, to, k);
    view.reauthFailures = index->reauthFailures.select(from, to, k);
    view.bssids = index->bssidsSoFar[k - 1];
    view.apReads = windowAPReads(from, knownAt, servingReads);
    // The window's own, as its other lists are: a scan keeps every window's view, and each holding
    // every AP event so far held a long session's events over again for every window of it.
    for (const auto& event : apEvents)
        if (event.time >= from && event.time <= to && event.seen <= knownAt) view.apEvents.push_back(event);
    view.clientLimit = clientLimit;
    return view;
}

// Gives the reads from the window's start up to knownAt, plus an anchor read and an older read of
// the same AP to compare it with; both may lie before the window. The set of positions removes
// duplicates and keeps time order.
std::vector<MistAPRead> Parsed::windowAPReads(double from, double knownAt,
                                              const std::optional<std::vector<std::size_t>>& servingReads) const {
    std::vector<MistAPRead> reads;
    if (!index) {
        for (const auto& read : apReads)
            if (read.time <= knownAt) reads.push_back(read);
        return reads;
    }
    const auto& times = index->readTimes;
    const auto n = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), knownAt) - times.begin());
    const auto f = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), from) - times.begin());
    std::set<std::size_t> chosen;
    for (auto i = f; i < n; ++i) chosen.insert(i);

    std::optional<std::size_t> anchor;
    if (servingReads) {
        // servingReads must hold ascending positions in apReads. The last one below n is the
        // newest serving read already known: 2, 5 and 9 with n = 7 give 5. If none is below n
        // there is no anchor.
        const auto below = std::lower_bound(servingReads->begin(), servingReads->end(), n);
        if (below != servingReads->begin()) anchor = *std::prev(below);
    } else if (n > 0) {
        anchor = n - 1;
    }
    if (anchor && *anchor < apReads.size()) {
        const auto a = *anchor;
        chosen.insert(a);
        const auto& mac = apReads[a].mac;
        // m counts the reads at least compareSpan older than the anchor. Walking backward from
        // there, the first match is the newest one old enough; min with a keeps the anchor from
        // being compared with itself.
        const auto m = static_cast<std::size_t>(
            std::upper_bound(times.begin(), times.end(), times[a] - MistAPRead::compareSpan) - times.begin());
        bool found = false;
        for (auto i = std::min(a, m); i-- > 0;) {
            if (apReads[i].mac == mac) {
                chosen.insert(i);
                found = true;
                break;
            }
        }
        // With no read that old, the AP's earliest one serves if it precedes the anchor, giving a
        // shorter comparison rather than none.
        if (!found) {
            const auto first = index->firstRead.find(mac);
            if (first != index->firstRead.end() && first->second < a) chosen.insert(first->second);
        }
    }
    reads.reserve(chosen.size());
    for (const auto i : chosen) reads.push_back(apReads[i]);
    return reads;
}

// Goes by seen, not time: an event of time 100 seen at 160 is missing from what was known at 130.
std::vector<MistAPEvent> Parsed::apEventsKnownAt(std::optional<double> knownAt) const {
    if (!knownAt) return apEvents;
    std::vector<MistAPEvent> known;
    for (const auto& event : apEvents)
        if (event.seen <= *knownAt) known.push_back(event);
    return known;
}

template <typename T>
static std::vector<T> overlapping(const std::vector<T>& items, const std::vector<double>& ends, double longest,
                                  double from, double to) {
    // With longest 60 and a window of 100 to 200, ends above 100 and below 260 are scanned; a
    // stretch of 190 to 250 is kept, one of 210 to 255 is not. Stretches that merely touch the
    // window are left out.
    std::vector<T> found;
    // No entry is longer than `longest`, so none ending later can reach back into the window.
    for (auto i = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), from) - ends.begin());
         i < items.size() && items[i].to < to + longest; ++i)
        if (items[i].from < to) found.push_back(items[i]);
    return found;
}

// Without an index the whole list comes back, so a caller cannot count on every stretch
// overlapping the window. With one, the order is by end.
std::vector<MistView::SentAgain> Parsed::sentAgainIn(double from, double to) const {
    if (index) return overlapping(index->sentAgain, index->sentAgainEnds, index->longestCount, from, to);
    std::vector<MistView::SentAgain> all;
    for (const auto& entry : sentAgain)
        if (entry) all.push_back(*entry);
    return all;
}

std::vector<MistView::RadioMinute> Parsed::radioMinutesIn(double from, double to) const {
    if (index) return overlapping(index->minutes, index->minuteEnds, index->longestMinute, from, to);
    return radioMinutes;
}

// An empty ap is compared like a value and does not stand for every AP. Reads lacking a start are
// skipped, and touching the window's edge is no overlap.
std::vector<MistRadioClients> Parsed::radioClientsIn(std::optional<MACAddress> ap, double from, double to) const {
    std::vector<MistRadioClients> found;
    for (const auto& read : radioClients)
        if (read.from && read.to && read.ap == ap && *read.from < to && *read.to > from) found.push_back(read);
    return found;
}

} // namespace veltrane
