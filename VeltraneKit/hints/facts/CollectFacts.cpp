// The facts of one window: the window's Mist view and context, the fact builders in the order in
// which later ones read what earlier ones wrote, and the Mist facts of the window itself.

#include "hints/facts/HintFacts.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "hints/facts/History.hpp"

#include <algorithm>

namespace veltrane {

namespace {

// Reads of one AP are compared across at least this span, s.
constexpr double readSpan = MistAPRead::compareSpan;
// Restarts closer than this are one restart read twice, s.
constexpr double restartSpan = 120;

const MLOMapping* mappingOf(const SessionAnalyzer& session) {
    return session.client && session.client->mlo() ? &*session.client->mlo() : nullptr;
}

double macTime(const ClockModel& clock, double sensorTime) {
    return sensorTime - clock.offsetAtSensorTime(sensorTime).value_or(0);
}

} // namespace

bool HintFacts::describes(const MistAPRead& read, MACAddress bssid, const BSSTable& table, const MLOMapping* mapping) {
    return readDescribes(read, bssid, table.entries, mapping ? &mapping->links : nullptr);
}

std::optional<std::vector<MistView::IPService>> HintFacts::collectIPServices(const MistView* view,
                                                                            const std::optional<TimeWindow>& window,
                                                                            const ClockModel& clock, double first,
                                                                            double last) {
    if (!view) return std::nullopt;
    std::vector<MistView::IPService> kept;
    // Each window of a long session reads every service Mist logged: only those kept are copied.
    for (const auto& service : view->ipServices) {
        const double time = clock.sensorTime(service.time);
        bool keep = false;
        if (window) {
            keep = window->contains(time);
        } else if (time >= first) {
            // An event reported late still belongs to the session when its association did.
            keep = service.sinceAssociation ? time - *service.sinceAssociation <= last : time <= last;
        }
        if (!keep) continue;
        kept.push_back(service);
        kept.back().time = time;
    }
    return kept;
}

std::optional<std::vector<MistAPRead>> HintFacts::collectAPReads(const MistView* view,
                                                                 const std::optional<TimeWindow>& window,
                                                                 const ClockModel& clock,
                                                                 std::optional<MACAddress> serving,
                                                                 const SessionAnalyzer& session,
                                                                 const MLOMapping* mapping) {
    if (!view) return std::nullopt;
    const auto& reads = view->apReads;
    const auto matches = [&](const MistAPRead& read) {
        return !serving || describes(read, *serving, session.table, mapping);
    };
    std::vector<MistAPRead> result;
    if (!window) {
        // Counted first: a long session's reads are many, and each holds lists of its own to move.
        result.reserve(static_cast<std::size_t>(std::count_if(reads.begin(), reads.end(), matches)));
        std::copy_if(reads.begin(), reads.end(), std::back_inserter(result), matches);
        return result;
    }
    const double end = macTime(clock, window->end);
    std::optional<std::size_t> current;
    for (std::size_t k = reads.size(); k-- > 0;)
        if (reads[k].time <= end && matches(reads[k])) {
            current = k;
            break;
        }
    if (!current) {
        const auto first = std::find_if(reads.begin(), reads.end(), matches);
        if (first != reads.end()) result.push_back(*first);
        return result;
    }
    const MistAPRead& read = reads[*current];
    std::optional<std::size_t> earlier;
    for (std::size_t k = *current; k-- > 0;)
        if (reads[k].mac == read.mac && reads[k].time <= read.time - readSpan) {
            earlier = k;
            break;
        }
    // Without a read old enough to compare with, the oldest read of the AP is the best there is.
    if (!earlier)
        for (std::size_t k = 0; k < *current; ++k)
            if (reads[k].mac == read.mac) {
                earlier = k;
                break;
            }
    if (earlier) result.push_back(reads[*earlier]);
    result.push_back(read);
    return result;
}

std::vector<MistAPRead::Restart> HintFacts::collectAPRestarts(const MistView* view,
                                                              const std::optional<TimeWindow>& window,
                                                              const ClockModel& clock, const SessionAnalyzer& session,
                                                              double first, double last,
                                                              const MLOMapping* mapping, const History* history) {
    if (!view || !session.client) return {};
    const TimeWindow span = window ? *window : TimeWindow{first, last};
    const LinkHistory* linkHistory = history && history->client ? &*history->client : nullptr;
    std::vector<MistAPRead::Restart> restarts;
    for (const auto& read : view->apReads) {
        if (!read.uptime) continue;
        const double time = clock.sensorTime(read.lastSeen.value_or(read.time) - *read.uptime);
        if (!span.contains(time)) continue;
        const auto* change = LinkHistory::servingAt(*session.client, linkHistory, time);
        if (!change) continue;
        if (!describes(read, change->bssid, session.table, mapping)) continue;
        restarts.push_back({time, *read.uptime, read.mac});
    }
    std::stable_sort(restarts.begin(), restarts.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    std::vector<MistAPRead::Restart> kept;
    for (const auto& restart : restarts)
        if (kept.empty() || restart.time >= kept.back().time + restartSpan) kept.push_back(restart);
    return kept;
}

namespace {

// The BSSID serving the client at the window's end, else the first it was seen served by.
std::optional<MACAddress> servingAtEnd(const SessionAnalyzer& session, const TimeWindow& window,
                                       const HintFacts::History& history) {
    if (!session.client) return std::nullopt;
    const auto* linkHistory = history.client ? &*history.client : nullptr;
    if (const auto* change = HintFacts::LinkHistory::servingAt(*session.client, linkHistory, window.end))
        return change->bssid;
    return history.client ? history.client->firstServing : std::nullopt;
}

std::shared_ptr<const MistView> shared(std::optional<MistView> view) {
    return view ? std::make_shared<const MistView>(std::move(*view)) : nullptr;
}

// The window's Mist view: the caller's as it is, else read from the prepared series.
std::shared_ptr<const MistView> windowView(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                           std::shared_ptr<const MistView> view,
                                           const std::optional<MistSeries>& series, const ClockModel& clock,
                                           const HintFacts::History& history) {
    if (view) return view;
    std::optional<MistSeries::Parsed> own;
    const MistSeries::Parsed* parsed = history.mist.get();
    // The History's prepared series comes with its view over every poll.
    if (parsed && !window) return history.mistEveryPoll;
    if (!parsed && series) parsed = &own.emplace(*series);
    if (!parsed) return nullptr;
    if (!window) {
        auto every = parsed->view(std::nullopt);
        if (every) every->clientLimit = parsed->clientLimit;
        return shared(std::move(every));
    }
    // Mist stamps what it saw some seconds away from the frames behind it: the view reaches 10 s
    // beyond both ends of the window, as the polls up to the window's end knew it.
    const double start = macTime(clock, window->start) - 10;
    const double end = macTime(clock, window->end);
    std::optional<std::vector<std::size_t>> servingReads;
    if (const auto bssid = servingAtEnd(session, *window, history)) {
        auto& named = servingReads.emplace();
        for (const auto index : HintFacts::History::reads(*bssid, session, history))
            named.push_back(static_cast<std::size_t>(index));
    }
    auto made = parsed->view(start, end + 10, end, servingReads);
    // The facts of a History without the series read their AP events from the view, within 600 s
    // of the window: those fetched by the window's end, as the view over the polls so far holds them.
    if (made && own) made->apEvents = own->apEventsKnownAt(end);
    return shared(std::move(made));
}

// Whether the serving AP is one of the Mist site's; none when Mist cannot tell.
std::optional<bool> siteAPOf(const std::optional<MistSeries>& series, const HintFacts::History& history,
                             std::optional<MACAddress> serving, const MistView* view,
                             const SessionAnalyzer& session, const MLOMapping* mapping) {
    const std::vector<MACAddress>* radios = series && series->siteRadios ? &*series->siteRadios : nullptr;
    if (!radios && history.mist && history.mist->siteRadios) radios = &*history.mist->siteRadios;
    if (!radios || !serving) return std::nullopt;
    if (MistAPRead::radioAddressMatches(*serving, *radios)) return true;
    if (!view) return false;
    if (view->bssids.contains(*serving)) return true;
    return std::any_of(view->apReads.begin(), view->apReads.end(), [&](const MistAPRead& read) {
        return HintFacts::describes(read, *serving, session.table, mapping);
    });
}

} // namespace

HintFacts HintFacts::collect(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                             const std::optional<MistView>& view, const std::optional<MistSeries>& series,
                             const HintConfiguration& configuration, const ClockModel& clock,
                             std::shared_ptr<const History> history, WindowSignalSums* signalSums,
                             WindowTotals* windowTotals) {
    return collect(session, window, shared(view), series, configuration, clock, std::move(history), signalSums,
                   windowTotals);
}

HintFacts HintFacts::collect(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                             std::shared_ptr<const MistView> view, const std::optional<MistSeries>& series,
                             const HintConfiguration& configuration, const ClockModel& clock,
                             std::shared_ptr<const History> history, WindowSignalSums* signalSums,
                             WindowTotals* windowTotals) {
    if (!history) history = std::make_shared<const History>(History::collect(session, series));
    HintFacts facts;
    auto chosen = windowView(session, window, std::move(view), series, clock, *history);
    Context context = Context::collect(session, window, chosen, configuration, clock, history, windowTotals);
    context.signalSums = signalSums;
    facts.window = window;
    // Later builders read what earlier ones wrote: the order is part of the facts.
    facts.collectDelivery(context);
    facts.collectServing(context);
    collectAccessCategories(context, facts);
    facts.collectConnection(context);
    facts.collectBands(context);
    collectLogin(context, facts);
    collectRoams(context, facts);
    if (session.reference) facts.reference = Reference::collect(*session.reference, context);
    facts.collectOthers(context);
    facts.collectGroupData(context);

    // The series the History shares when it is the one given, else a copy of it.
    if (series)
        facts.mistSeries = history->mistSeries.get() == &*series ? history->mistSeries
                                                                 : std::make_shared<const MistSeries>(*series);
    facts.ipServices = collectIPServices(chosen.get(), window, clock, context.first, context.last);
    const auto serving = facts.serving ? MACAddress::parse(*facts.serving) : std::nullopt;
    const MLOMapping* mapping = mappingOf(session);
    facts.siteAP = siteAPOf(series, *history, serving, chosen.get(), session, mapping);
    facts.apReads = collectAPReads(chosen.get(), window, clock, serving, session, mapping);
    facts.apRestarts = collectAPRestarts(chosen.get(), window, clock, session, context.first, context.last, mapping,
                                         history.get());
    facts.mist = std::move(chosen);
    return facts;
}

HintFacts HintFacts::collect(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                             const std::optional<MistView>& view, const HintConfiguration& configuration,
                             const ClockModel& clock, std::shared_ptr<const History> history,
                             WindowSignalSums* signalSums, WindowTotals* windowTotals) {
    return collect(session, window, view, std::nullopt, configuration, clock, std::move(history), signalSums,
                   windowTotals);
}

HintFacts HintFacts::forWindow(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                               const std::optional<MistView>& view, const std::optional<MistSeries>& series,
                               const HintConfiguration& configuration, const ClockModel& clock) {
    std::shared_ptr<const History> collected;
    return forWindow(session, window, view, series, configuration, clock, collected);
}

// A fresh History, collect and finish, handing the History back in `collected`.
static HintFacts collectAndFinish(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                  std::shared_ptr<const MistView> view, const std::optional<MistSeries>& series,
                                  const HintConfiguration& configuration, const ClockModel& clock,
                                  std::shared_ptr<const HintFacts::History>& collected,
                                  const HintFacts::PreparedMist* prepared, const HintFacts::History* earlier) {
    collected =
        std::make_shared<const HintFacts::History>(HintFacts::History::collect(session, series, earlier, prepared));
    HintFacts facts = HintFacts::collect(session, window, std::move(view), series, configuration, clock, collected);
    facts.finish(session, *collected, configuration, clock);
    return facts;
}

HintFacts HintFacts::forWindow(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                               const std::optional<MistView>& view, const std::optional<MistSeries>& series,
                               const HintConfiguration& configuration, const ClockModel& clock,
                               std::shared_ptr<const History>& collected, const PreparedMist* prepared,
                               const History* earlier) {
    return collectAndFinish(session, window, shared(view), series, configuration, clock, collected, prepared, earlier);
}

HintFacts HintFacts::forWindow(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                               const std::optional<MistView>& view, const HintConfiguration& configuration,
                               const ClockModel& clock) {
    return forWindow(session, window, view, std::nullopt, configuration, clock);
}

HintFacts HintFacts::collectWithMist(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                     const std::optional<MistSeries>& series, const HintConfiguration& configuration,
                                     const ClockModel& clock) {
    std::shared_ptr<const History> collected;
    return collectWithMist(session, window, series, configuration, clock, collected);
}

HintFacts HintFacts::collectWithMist(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                     const std::optional<MistSeries>& series, const HintConfiguration& configuration,
                                     const ClockModel& clock, std::shared_ptr<const History>& collected,
                                     const PreparedMist* prepared, const History* earlier) {
    if (window && series) {
        const PreparedMist own = prepared ? PreparedMist{} : PreparedMist::of(*series);
        // The window's facts share the view over every poll rather than copy it.
        const auto& every = (prepared ? *prepared : own).everyPoll;
        return collectAndFinish(session, window, every, std::nullopt, configuration, clock, collected, nullptr,
                                earlier);
    }
    return forWindow(session, window, std::nullopt, series, configuration, clock, collected, prepared, earlier);
}

HintFacts HintFacts::collectWithMist(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                     const HintConfiguration& configuration, const ClockModel& clock) {
    return collectWithMist(session, window, std::nullopt, configuration, clock);
}

} // namespace veltrane
