/*
 * Condenses an analysed session into a History for judging hints: sums, sorted time indexes and
 * failure lists for the client and reference links, then roams, band stays, utilization and Mist
 * reads for the whole session. History::collect calls LinkHistory::collect for both links, handing
 * over the earlier collection so that bucket sums resume where nothing has changed. The lookup
 * methods take a list together with an optional history; they use an index when its recorded size
 * fits the list and otherwise walk the list for the same answer. Context::collect then sets a
 * History against one window and picks the totals and the range of events to look at. Searches and
 * walks report their steps to JudgingWork.
 */
#include "hints/facts/History.hpp"

#include "analysis/BucketMap.hpp"
#include "analysis/LinkMetricsQueries.hpp"
#include "hints/base/JudgingWork.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

namespace veltrane {

namespace {

using Authentication = Event::Kind::Authentication;

// The algorithm number that 802.11 assigns to SAE in Authentication frames.
constexpr std::int64_t sae = 3;

// Statuses of an SAE frame that do not mean the exchange failed: success, the anti-clogging
// token request, and the two hash-to-element variants of success.
bool saeNotFailing(std::int64_t status) { return status == 0 || status == 76 || status == 126 || status == 127; }

// Null stands both for an event of another kind and for an authentication with another algorithm,
// so callers settle kind and algorithm in one test.
const Authentication* saeFrame(const Event& event) {
    const auto* auth = event.kind.as<Authentication>();
    if (!auth || auth->algorithm != sae) return nullptr;
    return auth;
}

// The index when it was made from a list of `size` entries, else null.
template <typename Index>
const Index* indexOfSize(const std::shared_ptr<const Index>& index, std::size_t size) {
    // Length is the sole check, so the index has to come from the same link's list. A list that
    // has grown since gets null, which sends the caller to its plain walk.
    return index && index->size == size ? index.get() : nullptr;
}

// The entry of a TimeOrder's `times` at `index`, as an index into the list it was made of.
std::size_t entryAt(const TimeOrder& order, std::size_t index) {
    // An order found to be ascending keeps no positions, so they must not be read then. For list
    // times 5, not-a-number, 3 the sorted times are 3, 5 and the positions 2, 0: index 0 leads to
    // list entry 2.
    return order.inOrder ? index : order.positions[index];
}

template <typename List, typename Time>
bool ascending(const List& list, Time time) {
    // Starts at the second entry, so an empty or one-entry list counts as ascending, and so do
    // equal neighbours.
    for (std::size_t i = 1; i < list.size(); ++i)
        if (time(list[i]) < time(list[i - 1])) return false;
    return true;
}

// First and last frame over the radios; `both` keeps only radios that have a first and a last time.
std::pair<double, double> frameSpan(const PerRadio<FrameSummary>& frames, bool both) {
    // With `both` false a radio may widen one end alone: one that has a first time but no last
    // still counts toward the first. With `both` true that radio is skipped altogether.
    std::optional<double> first;
    std::optional<double> last;
    for (const auto& slot : frames.slots) {
        if (!slot) continue;
        if (both && !(slot->firstTime && slot->lastTime)) continue;
        if (slot->firstTime && (!first || *slot->firstTime < *first)) first = slot->firstTime;
        if (slot->lastTime && (!last || *slot->lastTime > *last)) last = slot->lastTime;
    }
    // When no radio contributes, the ends come back as 0 and not as absent.
    return {first.value_or(0), last.value_or(0)};
}

// Compares every start instead of taking the last roam, so the answer does not rest on the order
// of the tracker's list. A tracker without roams gives nothing.
std::optional<double> latestRoamStart(const RoamTracker& tracker) {
    std::optional<double> latest;
    for (const auto& roam : tracker.allRoams())
        if (!latest || roam.start > *latest) latest = roam.start;
    return latest;
}

// Nothing comes back both for a BSSID missing from the table and for one whose channel is not
// known yet; callers treat the two alike.
std::optional<Band> bandOf(const std::map<MACAddress, BSSEntry>& entries, MACAddress bssid) {
    const auto entry = entries.find(bssid);
    if (entry == entries.end() || !entry->second.channel) return std::nullopt;
    return entry->second.channel->band;
}

// A stay opens at a change to a 2.4 GHz BSSID and closes at the next change to a BSSID known to be
// on another band. Changes to 2.4 GHz at 10 and 20 and to 5 GHz at 35 give one stay from 10 to 35
// with 5 GHz as the band gone back to. The last stay has no end while the client is still there.
std::vector<HintFacts::History::BandStretch> findBandStays(const LinkAnalyzer& client,
                                                            const std::map<MACAddress, BSSEntry>& entries) {
    using Source = ConnectionTracker::ServingChange::Source;
    std::vector<HintFacts::History::BandStretch> stays;
    const auto& changes = client.connection().servingChanges;
    for (std::size_t position = 0; position < changes.size(); ++position) {
        const auto& change = changes[position];
        const auto band = bandOf(entries, change.bssid);
        // A BSSID of unknown band neither opens nor closes a stay; an open one runs on across it.
        if (!band) continue;
        const bool open = !stays.empty() && !stays.back().end;
        if (*band == Band::ghz24 && !open) {
            // A first change learnt from data or from a search shows the client already there, so
            // its time is not that of an arrival. Later changes, and a first one from another
            // source, count as seen.
            const bool unseen = position == 0 && (change.source == Source::data || change.source == Source::search);
            stays.push_back({change.from, !unseen, std::nullopt, std::nullopt});
        } else if (*band != Band::ghz24 && open) {
            stays.back().end = change.from;
            stays.back().back = *band;
        }
    }
    return stays;
}

// Whether two buckets are the very same box, which holds the counts it had when summed.
constexpr auto sameBox = [](const auto& a, const auto& b) { return a.sharesBoxWith(b); };

// How many of the marks (the bucket index of each, ascending) lie before `parted`, a bucket at or
// before the first that changed since they were summed: all of them when none did.
std::size_t marksBefore(const std::vector<std::int64_t>& marks, std::optional<std::int64_t> parted) {
    // A mark at `parted` itself is left out too, because its total includes that bucket. Marks at
    // 63, 127 and 191 with `parted` 130 give 2; with `parted` 127 they give 1.
    if (!parted) return marks.size();
    return std::size_t(std::lower_bound(marks.begin(), marks.end(), *parted) - marks.begin());
}

// A profile is enough by itself. Without one, a requested address must appear among the
// transmitters with a count above zero; being listed with zero does not count.
bool addressHeard(const LinkAnalyzer& link) {
    if (!link.profiles().empty()) return true;
    const auto& transmitters = *link.summary().transmitters;
    return std::any_of(link.state().requested.begin(), link.state().requested.end(), [&](MACAddress address) {
        const auto found = transmitters.find(address);
        return found != transmitters.end() && found->second > 0;
    });
}

} // namespace

// ---- one link ----

std::vector<HintFacts::LinkHistory::SAEFailure> HintFacts::LinkHistory::findSAEFailures(
    const ChunkedList<Event>& events) {
    // A 77 is dropped when some accepted confirm came later: when the latest one did.
    std::optional<double> lastAccepted;
    std::vector<SAEFailure> failures;
    for (const auto& event : events) {
        // Statuses the client sent are passed over: the list holds what the other side answered.
        if (event.fromClient) continue;
        const auto* auth = saeFrame(event);
        if (!auth || !auth->status) continue;
        // A time that is not a number is kept out because, taken first, it would survive every
        // later std::max and make the comparison below false for all failures.
        if (auth->sequence == 2 && *auth->status == 0 && !std::isnan(event.time))
            lastAccepted = lastAccepted ? std::max(*lastAccepted, event.time) : event.time;
        if (!saeNotFailing(*auth->status)) failures.push_back({event.time, *auth->status});
    }
    // This runs after the whole pass because the accepting confirm can come after the failure.
    // With the latest accepted confirm at 6, a 77 at 5 is dropped, while a 77 at 6 or 7 stays.
    // Failures with other statuses stay whatever follows.
    std::erase_if(failures, [&](const SAEFailure& failure) {
        return failure.status == 77 && lastAccepted && *lastAccepted > failure.time;
    });
    return failures;
}

// Follows one outstanding confirm from the client at a time. It becomes a failure when the client
// deauthenticates, disassociates or starts over with a new commit, or when the other side answers
// with a failing status. It is settled without failure by an accepted confirm or by the client's
// association request. Confirm at 4, repeated at 5, then a deauthentication at 9 gives one
// failure, at 4.
std::vector<double> HintFacts::LinkHistory::findSAEConfirmFailures(const ChunkedList<Event>& events) {
    std::vector<double> failures;
    // A flag beside the time rather than an optional: the compiler cannot follow an optional
    // through the lambda and warns of an uninitialized read.
    bool pending = false;
    double pendingTime = 0;
    const auto record = [&] {
        // Does nothing to the list when no confirm is outstanding, so the branches below can call
        // it on every deauthentication or commit without checking first.
        if (pending) failures.push_back(pendingTime);
        pending = false;
    };
    for (const auto& event : events) {
        if (event.fromClient) {
            if (event.kind.is<Event::Kind::Deauthentication>() || event.kind.is<Event::Kind::Disassociation>()) {
                record();
            } else if (event.kind.is<Event::Kind::AssociationRequest>()) {
                // A client that goes on to associate has got past the SAE exchange, so the confirm
                // is dropped without being recorded.
                pending = false;
            } else if (const auto* auth = saeFrame(event)) {
                // Repeats of an outstanding confirm leave its time alone: a failure carries the
                // time of the first one.
                if (auth->sequence == 2 && !pending) {
                    pending = true;
                    pendingTime = event.time;
                }
                else if (auth->sequence == 1) record();
            }
        } else if (const auto* auth = saeFrame(event); auth && pending) {
            // A frame without a status is read as status 0.
            if (saeNotFailing(auth->status.value_or(0))) {
                // A commit that does not fail leaves the confirm outstanding, since it does not
                // answer it; an accepted confirm does.
                if (auth->sequence == 2) pending = false;
            } else {
                record();
            }
        }
    }
    // A confirm still unanswered when the events end is not reported, as nothing has shown it to
    // have failed.
    return failures;
}

const ConnectionTracker::ServingChange* HintFacts::LinkHistory::servingAt(const LinkAnalyzer& link,
                                                                         const LinkHistory* history, double time) {
    // Finds the last change at or before `time`, or null when the first change is later. The
    // result points into the link's own list, so it must not outlive that list or a change to it.
    const auto& changes = link.connection().servingChanges;
    if (history && history->serving && history->serving->size() == changes.size()) {
        std::int64_t probes = 0;
        const auto position = history->serving->lastAtOrBefore(time, &probes);
        JudgingWork::count(probes);
        return position ? &changes[*position] : nullptr;
    }
    // The test decrements before the body runs, which lets the unsigned index cover entry 0 and
    // skips the loop for an empty list.
    for (std::size_t i = changes.size(); i-- > 0;) {
        JudgingWork::count();
        if (changes[i].from <= time) return &changes[i];
    }
    return nullptr;
}

std::optional<double> HintFacts::LinkHistory::newestTrafficChange(const LinkAnalyzer& link, const LinkHistory* history,
                                                                  MACAddress bssid) {
    // Newest means last in the list, not greatest time; the map and the backward walk agree on
    // that.
    const auto& changes = link.trafficChanges();
    if (history && history->trafficChanges == changes.size()) {
        JudgingWork::count();
        const auto found = history->newestTrafficTo.find(bssid);
        // With the count of changes matching, a BSSID missing from the map has had no traffic
        // change, so there is no need to walk.
        if (found == history->newestTrafficTo.end()) return std::nullopt;
        return found->second;
    }
    for (std::size_t i = changes.size(); i-- > 0;) {
        JudgingWork::count();
        if (changes[i].bssid == bssid) return changes[i].time;
    }
    return std::nullopt;
}

const SignalStats* HintFacts::LinkHistory::summedSignal(const LinkInterval& interval) {
    const auto uplink = interval.directions.find(Direction::uplink);
    // An uplink entry without signal samples is treated like no uplink at all, so collect does not
    // take it for a change since the last mark.
    if (uplink == interval.directions.end() || uplink->second.signal.count < 1) return nullptr;
    return &uplink->second.signal;
}

HintFacts::LinkHistory HintFacts::LinkHistory::collect(const LinkAnalyzer& link) { return collect(link, nullptr); }

const AccessCategoryCountsByDirection* HintFacts::LinkHistory::accessWholeOf(const AccessCategoryTracker& tracker) const {
    // Hands out the stored sum while the tracker still holds the very buckets that were summed, at
    // the same interval. After a change the answer is null and the caller has to sum for itself.
    // The pointer belongs to this history.
    if (!accessWhole || summedAccessInterval != tracker.interval || !summedAccess.sameCopyAs(tracker.buckets))
        return nullptr;
    return accessWhole.get();
}

const HintFacts::LinkHistory::Totals* HintFacts::LinkHistory::wholeTotalOf(const LinkMetrics& metrics) const {
    // The interval is compared as well as the buckets, since a bucket index stands for a different
    // stretch of time once the interval differs.
    if (!wholeTotal || summedInterval != metrics.configuration.interval || !summedBuckets.sameCopyAs(metrics.buckets))
        return nullptr;
    return wholeTotal.get();
}

// The lists drawn from events and the time indexes are built anew on each call. The bucket sums,
// for metrics and for access categories, are what resumes from `earlier`; with a null `earlier`
// they start at the first bucket.
HintFacts::LinkHistory HintFacts::LinkHistory::collect(const LinkAnalyzer& link, const LinkHistory* earlier) {
    LinkHistory history;
    const auto& events = link.events();
    history.handshakes = link.keyHandshakes();
    history.exchanges = link.eapExchanges();
    history.saeFailures = findSAEFailures(events);
    history.saeConfirmFailures = findSAEConfirmFailures(events);
    history.lastProtectedData = link.lastProtectedData();
    history.protectedSeconds = link.protectedSeconds();
    const auto& changes = link.connection().servingChanges;
    if (!changes.empty()) history.firstServing = changes[0].bssid;
    for (const auto& event : events) {
        // Joins hold a time for each client Authentication or AssociationRequest, not one for each
        // attempt: an SAE join with a commit, a confirm and an association request adds three.
        if (!event.fromClient) continue;
        if (event.kind.is<Event::Kind::Authentication>() || event.kind.is<Event::Kind::AssociationRequest>())
            history.joins.push_back(event.time);
        if (const auto* request = event.kind.as<Event::Kind::AssociationRequest>())
            history.requests.push_back({event.time, request->akm});
        if (const auto* mode = event.kind.as<Event::Kind::OperatingMode>())
            history.operatingModes.push_back({event.time, mode->mode});
    }
    // Sorted by time so that readers need not rely on the order of the events. The two lists below
    // use a stable sort, so entries with equal times keep their event order and the later one
    // stays last.
    std::sort(history.joins.begin(), history.joins.end());
    std::stable_sort(history.operatingModes.begin(), history.operatingModes.end(),
                     [](const ModeChange& a, const ModeChange& b) { return a.time < b.time; });
    std::stable_sort(history.requests.begin(), history.requests.end(),
                     [](const Request& a, const Request& b) { return a.time < b.time; });
    history.blockAcks = link.blockAcks().whole;
    // Walked in place: a copy of every interval's counts would cost more than the History itself.
    const LinkMetrics& metrics = link.metrics();
    const double interval = metrics.configuration.interval;
    // A mark is a snapshot of the running totals taken after every `stride` buckets. It lets a
    // later collection resume there rather than at the first bucket.
    constexpr std::size_t stride = SignalMarks::stride;
    auto& marks = history.uplinkSignalSoFar;
    // The uplink signal total of one key from the session's start, with a flag for whether it has
    // grown since the last mark. Keys that did not grow get no entry at that mark, so a key's list
    // can skip marks and its last entry at or before a bucket still holds.
    struct Running {
        SignalStats total;
        bool sinceMark = false;
    };
    std::map<std::int64_t, Running> running;
    Totals whole;
    auto bucket = metrics.buckets.begin();
    std::size_t position = 0; // of `bucket` among the buckets
    // Earlier marks carry over only at the same interval, where equal bucket indexes mean equal
    // stretches of time.
    if (earlier && earlier->summedInterval == interval && interval > 0) {
        // The leading buckets that are the very boxes summed before: reading their counts again
        // would only walk memory long out of cache to the same totals.
        const auto parted = metrics.buckets.changedSince(earlier->summedBuckets, sameBox);
        // The earlier marks within the buckets both share hold as they are; summing resumes after
        // the last of them, as the buckets after it may have changed or be gone (an older copy).
        const auto& before = earlier->uplinkSignalSoFar;
        const std::size_t kept = marksBefore(before.buckets, parted);
        bucket = metrics.buckets.begin();
        if (kept > 0) {
            marks.buckets.assign(before.buckets.begin(), before.buckets.begin() + std::ptrdiff_t(kept));
            const std::int64_t last = marks.buckets.back();
            const auto upToLast = [&](const SignalMarks::Total& total) { return total.bucket <= last; };
            for (const auto& [key, totals] : before.totals) {
                // A key's totals ascend by bucket, so a binary search finds where to cut them. A
                // key first heard after the last kept mark has nothing before the cut and is left
                // to the summing below.
                const auto end = std::partition_point(totals.begin(), totals.end(), upToLast);
                if (end == totals.begin()) continue;
                auto& taken = marks.totals[key];
                taken.assign(totals.begin(), end);
                // Each stored total counts from the session's start, so the last one taken is the
                // whole running state of its key.
                running[key].total = taken.back().stats;
            }
            // Steps past the marked bucket itself, whose counts are already in the kept totals;
            // reading it again would count it twice.
            bucket = metrics.buckets.lower_bound(last);
            if (bucket != metrics.buckets.end() && bucket->first == last) ++bucket;
            // The position must go on as if all the buckets had been walked, so that new marks
            // fall where a full sum would put them. If `stride` were 4, two kept marks would cover
            // positions 0 to 7 and the next mark would come after position 11.
            position = kept * stride;
            // If the earlier history has fewer total snapshots than marks kept, nothing is copied
            // here, and the length check below starts the sum over.
            if (earlier->totalsAtMarks.size() >= kept) {
                history.totalsAtMarks.assign(earlier->totalsAtMarks.begin(),
                                             earlier->totalsAtMarks.begin() + std::ptrdiff_t(kept));
                whole = *history.totalsAtMarks.back();
            }
        }
    }
    // Without the earlier sums up to the last kept mark the whole session is summed again.
    if (history.totalsAtMarks.size() != marks.buckets.size()) {
        // Everything the resume may have filled is reset together. A leftover in `running` or
        // `whole` would be added to again by the sum from the first bucket.
        bucket = metrics.buckets.begin();
        position = 0;
        marks = {};
        running.clear();
        history.totalsAtMarks.clear();
        whole.clear();
    }
    // The buckets are stored beside their sums for two uses: wholeTotalOf recognises them by it,
    // and the next collection finds the first bucket that differs.
    history.summedBuckets = metrics.buckets;
    history.summedInterval = interval;
    for (; bucket != metrics.buckets.end(); ++bucket, ++position) {
        const auto& [index, links] = *bucket;
        for (const auto& [key, counts] : *links) {
            // The total takes in every key, including those whose uplink has no signal and which
            // are skipped just below.
            add(whole[key], counts);
            const SignalStats* signal = summedSignal(counts);
            if (!signal) continue;
            auto& total = running[key];
            total.total.add(*signal);
            total.sinceMark = true;
        }
        // Buckets after the last full stride get no mark. They are in the whole total but are
        // summed again by the next collection.
        if ((position + 1) % stride != 0) continue;
        marks.buckets.push_back(index);
        // Pushed in step with the mark's bucket index; the equal lengths of the two lists are what
        // the check above relies on. The copy is needed because `whole` goes on growing.
        history.totalsAtMarks.push_back(std::make_shared<const Totals>(whole));
        for (auto& [key, total] : running) {
            if (!total.sinceMark) continue;
            marks.totals[key].push_back({index, total.total});
            total.sinceMark = false;
        }
    }
    // The running total is given up here, so nothing below may read `whole`.
    history.wholeTotal = std::make_shared<const Totals>(std::move(whole));

    // The access categories' counts likewise, from the earlier sum's last mark within the buckets
    // both share.
    const AccessCategoryTracker& access = link.accessCategories();
    // This local is the running sum and hides nothing in `history`, whose member of the same name
    // is set from it once the loop is done.
    AccessCategoryCountsByDirection accessWhole;
    auto accessBucket = access.buckets.begin();
    std::size_t accessPosition = 0;
    if (earlier && earlier->accessWhole && earlier->summedAccessInterval == access.interval) {
        const auto parted = access.buckets.changedSince(earlier->summedAccess, sameBox);
        // The snapshots and their bucket indexes are parallel lists. If their lengths differ, no
        // mark is kept and the sum starts at the first bucket.
        const std::size_t kept = earlier->accessMarkBuckets.size() == earlier->accessAtMarks.size()
                                     ? marksBefore(earlier->accessMarkBuckets, parted)
                                     : 0;
        history.accessAtMarks.assign(earlier->accessAtMarks.begin(), earlier->accessAtMarks.begin() + std::ptrdiff_t(kept));
        history.accessMarkBuckets.assign(earlier->accessMarkBuckets.begin(),
                                         earlier->accessMarkBuckets.begin() + std::ptrdiff_t(kept));
        if (kept > 0) {
            // The snapshot is copied and then grown, as the earlier history may still share the
            // original.
            accessWhole = *history.accessAtMarks.back();
            accessPosition = kept * stride;
            accessBucket = access.buckets.after(history.accessMarkBuckets.back());
        }
    }
    for (; accessBucket != access.buckets.end(); ++accessBucket, ++accessPosition) {
        for (const auto& [direction, categories] : *accessBucket->second)
            for (const auto& [category, counts] : categories) accessWhole[direction][category] += counts;
        // Position counts from 0, hence the added 1: the first mark comes after bucket number
        // `stride`, the same rule as for the metrics above.
        if ((accessPosition + 1) % stride == 0) {
            history.accessAtMarks.push_back(std::make_shared<const AccessCategoryCountsByDirection>(accessWhole));
            history.accessMarkBuckets.push_back(accessBucket->first);
        }
    }
    history.summedAccess = access.buckets;
    history.summedAccessInterval = access.interval;
    history.accessWhole = std::make_shared<const AccessCategoryCountsByDirection>(std::move(accessWhole));
    // Context::collect finds a window's events by binary search when this holds, and otherwise
    // leaves all events as candidates.
    history.eventsInOrder = ascending(events, [](const Event& event) { return event.time; });
    history.positions = std::make_shared<const EventPositions>(events, link.profiles(), *link.reauthRequests().requests);
    history.serving = std::make_shared<const ConnectionTracker::ServingTimeline>(changes);
    JudgingWork::count(std::int64_t(changes.size()));
    const auto& traffic = link.trafficChanges();
    // The count is the stamp by which newestTrafficChange tells whether the map still covers the
    // link's list.
    history.trafficChanges = traffic.size();
    // A later entry overwrites an earlier one for the same BSSID, leaving what a walk from the end
    // would meet first.
    for (const auto& change : traffic) history.newestTrafficTo[change.bssid] = change.time;
    JudgingWork::count(std::int64_t(traffic.size()));
    history.wakesInOrder = ascending(*link.blockAcks().wakes, [](const WakeBurst& wake) { return wake.time; });
    history.indexLogin();
    history.indexConnection(link.connection());
    history.indexProfiles(link.profiles());
    history.indexSilences(link.silence().stretches());
    return history;
}

// ---- the link's silences ----

void HintFacts::LinkHistory::indexSilences(const std::vector<ClientSilence::Stretch>& stretches) {
    // The size recorded is that of the full list while the index holds one entry fewer: for five
    // stretches the size is 5 and the index covers the first four. Without the test for an empty
    // list, the subtraction would wrap round.
    auto index = std::make_shared<SilenceIndex>();
    index->size = stretches.size();
    if (!stretches.empty())
        index->since = TimeOrder::of(std::span(stretches).first(stretches.size() - 1),
                                     [](const ClientSilence::Stretch& stretch) { return stretch.since; });
    silenceIndex = std::move(index);
}

const HintFacts::LinkHistory::SilenceIndex* HintFacts::LinkHistory::silencesIndexed(
    const std::vector<ClientSilence::Stretch>& stretches) const {
    return indexOfSize(silenceIndex, stretches.size());
}

void HintFacts::LinkHistory::eachSilenceIn(const std::vector<ClientSilence::Stretch>& stretches,
                                           const LinkHistory* history, const TimeWindow& window,
                                           const std::function<void(const ClientSilence::Stretch&)>& visit) {
    const auto* index = history ? history->silencesIndexed(stretches) : nullptr;
    const auto since = [](const ClientSilence::Stretch& stretch) { return stretch.since; };
    // The index leaves out the last stretch, which may still be open: it is looked at here.
    eachInWindow(stretches, index ? &index->since : nullptr, since, std::optional(window), visit);
    // With an index the last stretch has not been looked at yet. Without one the list was passed
    // with no index to leave anything out, so a visit here would hand the stretch over twice.
    if (index && !stretches.empty() && window.contains(stretches.back().since)) visit(stretches.back());
}

// ---- the link's profiles ----

void HintFacts::LinkHistory::indexProfiles(const std::vector<ClientProfile>& profiles) {
    // Builds two searches: one over the times of all profiles, and one over those with a power
    // capability. `powered` maps the second back to the list: if profiles 1 and 3 have the
    // capability it holds 1, 3, and a hit at entry 1 means profile 3.
    auto index = std::make_shared<ProfileIndex>();
    index->size = profiles.size();
    std::vector<double> times;
    std::vector<double> poweredTimes;
    times.reserve(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const double time = profiles[i].time;
        times.push_back(time);
        if (!profiles[i].powerCapability) continue;
        // The last such profile is remembered by position because poweredNotAfter accepts a time
        // that is not a number, which the search by time does not answer for.
        if (std::isnan(time)) index->lastPoweredNotANumber = i;
        index->powered.push_back(i);
        poweredTimes.push_back(time);
    }
    JudgingWork::count(std::int64_t(profiles.size()));
    index->times = TimeSearch(std::move(times));
    index->poweredTimes = TimeSearch(std::move(poweredTimes));
    profileIndex = std::move(index);
}

const HintFacts::LinkHistory::ProfileIndex* HintFacts::LinkHistory::profilesIndexed(
    const std::vector<ClientProfile>& profiles) const {
    return indexOfSize(profileIndex, profiles.size());
}

const ClientProfile* HintFacts::LinkHistory::profileAtOrBefore(const std::vector<ClientProfile>& profiles,
                                                               const LinkHistory* history, double time) {
    // The answer is the last profile in list order that passes, not the one with the closest time.
    // For times 1, 9, 4 and a `time` of 5 it is the third; for a `time` of 3 it is the first. A
    // time that is not a number fails the test.
    const auto atOrBefore = [&](double at) { return at <= time; };
    if (const auto* index = history ? history->profilesIndexed(profiles) : nullptr) {
        std::int64_t probes = 0;
        const auto found = index->times.lastBefore(profiles.size(), atOrBefore, &probes);
        JudgingWork::count(probes);
        return found ? &profiles[*found] : nullptr;
    }
    for (auto it = profiles.rbegin(); it != profiles.rend(); ++it) {
        JudgingWork::count();
        if (atOrBefore(it->time)) return &*it;
    }
    return nullptr;
}

const ClientProfile* HintFacts::LinkHistory::poweredNotAfter(const std::vector<ClientProfile>& profiles,
                                                             const LinkHistory* history, double time) {
    // Written as a negated comparison, so a profile whose time is not a number passes, unlike in
    // profileAtOrBefore. Rewriting it as `at <= time` would change which profile is found.
    const auto notAfter = [&](double at) { return !(at > time); };
    if (const auto* index = history ? history->profilesIndexed(profiles) : nullptr) {
        std::int64_t probes = 0;
        auto found = index->poweredTimes.lastBefore(index->powered.size(), notAfter, &probes);
        JudgingWork::count(probes);
        std::optional<std::size_t> position;
        if (found) position = index->powered[*found];
        // The greater list position wins, as a walk from the end would meet it first. If the
        // search finds profile 2 and profile 4 has a time that is not a number, the answer is
        // profile 4.
        if (const auto nan = index->lastPoweredNotANumber; nan && (!position || *nan > *position)) position = nan;
        return position ? &profiles[*position] : nullptr;
    }
    for (auto it = profiles.rbegin(); it != profiles.rend(); ++it) {
        JudgingWork::count();
        if (notAfter(it->time) && it->powerCapability) return &*it;
    }
    return nullptr;
}

// ---- the tracker's joins and absences ----

namespace {

// What one absence adds to the time absent in a window, none when it does not overlap it: an open
// absence runs to the window's end. Both the walk and the index's answers add through it.
std::optional<double> absentPart(const ConnectionTracker::Absence& absence, const TimeWindow& window) {
    // For a window from 20 to 50, an absence from 10 to 30 adds 10, and an open one from 40 is
    // taken to end at 50 and adds 10 as well.
    const double end = absence.end.value_or(window.end);
    // Both comparisons are strict, so an absence that ends just as the window starts, or starts
    // just as it ends, gives none.
    if (!(absence.start < window.end && end > window.start)) return std::nullopt;
    // The floor at 0 keeps an absence whose end lies before its start from taking time off the
    // sum: from 30 to 25 in a window from 20 to 50 would otherwise add -5.
    return std::max(0.0, std::min(window.end, end) - std::max(absence.start, window.start));
}

} // namespace

// Both indexes leave out the last entry of their list but record the full size. The last entry can
// still be filled in without the list growing, and the size check would not notice that.
void HintFacts::LinkHistory::indexConnection(const ConnectionTracker& tracker) {
    const auto& joins = tracker.joins;
    auto joined = std::make_shared<JoinIndex>();
    joined->size = joins.size();
    std::vector<double> done;
    for (std::size_t i = 0; i + 1 < joins.size(); ++i) {
        const auto& join = joins[i];
        // The index holds the joins that are done and have no end.
        if (!join.done || join.end) continue;
        // Listed separately because TimeOrder drops times that are not numbers. The position is
        // still added to `joins` below, which keeps `joins` and `done` in step.
        if (std::isnan(*join.done)) joined->doneNotANumber.push_back(i);
        joined->joins.push_back(i);
        done.push_back(*join.done);
    }
    JudgingWork::count(std::int64_t(joins.size()));
    joined->done = TimeOrder(std::move(done));
    joinIndex = std::move(joined);

    const auto& absences = tracker.absences;
    auto away = std::make_shared<AbsenceIndex>();
    away->size = absences.size();
    std::vector<double> starts;
    for (std::size_t i = 0; i + 1 < absences.size(); ++i) {
        const auto& absence = absences[i];
        // An absence without an end cannot go into the search by end, so absentIn puts these to
        // the test for every window.
        if (!absence.end) {
            away->open.push_back(i);
            continue;
        }
        away->absences.push_back(i);
        starts.push_back(absence.start);
    }
    JudgingWork::count(std::int64_t(absences.size()));
    away->starts = TimeOrder(std::move(starts));
    std::vector<double> ends;
    ends.reserve(away->starts.times.size());
    // The ends are laid out in the order of the sorted starts, so one index serves both. For
    // closed absences starting at 40 and then 10, entry 0 of `ends` is the end of the second. An
    // absence whose start is not a number drops out here, and absentPart would give none for it
    // too.
    for (std::size_t k = 0; k < away->starts.times.size(); ++k)
        ends.push_back(*absences[away->absences[entryAt(away->starts, k)]].end);
    JudgingWork::count(std::int64_t(ends.size()));
    away->ends = TimeSearch(std::move(ends));
    absenceIndex = std::move(away);
}

const HintFacts::LinkHistory::JoinIndex* HintFacts::LinkHistory::joinsIndexed(
    const ChunkedList<ConnectionTracker::Join>& list) const {
    return indexOfSize(joinIndex, list.size());
}

const HintFacts::LinkHistory::AbsenceIndex* HintFacts::LinkHistory::absencesIndexed(
    const ChunkedList<ConnectionTracker::Absence>& list) const {
    return indexOfSize(absenceIndex, list.size());
}

std::optional<double> HintFacts::LinkHistory::absentIn(const ChunkedList<ConnectionTracker::Absence>& absences,
                                                       const LinkHistory* history, const TimeWindow& window) {
    // `any` is kept apart from the sum so that an overlap adding 0 still gives 0, while no overlap
    // gives nothing.
    double absent = 0;
    bool any = false;
    const auto add = [&](const ConnectionTracker::Absence& absence) {
        const auto part = absentPart(absence, window);
        if (!part) return;
        any = true;
        absent += *part;
    };
    const auto* index = history ? history->absencesIndexed(absences) : nullptr;
    if (!index) {
        for (const auto& absence : absences) {
            JudgingWork::count();
            add(absence);
        }
        return any ? std::optional(absent) : std::nullopt;
    }
    // The closed absences starting before the window's end lead the index; of those, the tree of
    // their ends gives the ones ending after its start.
    std::int64_t probes = 0;
    const auto& starts = index->starts.times;
    // Entries before `upper` start before the window ends; no later entry can overlap it.
    const auto upper = std::size_t(std::partition_point(starts.begin(), starts.end(), [&](double start) {
                                       ++probes;
                                       return start < window.end;
                                   }) - starts.begin());
    const TimeSearch::Test endsAfterStart = [&](double end) { return end > window.start; };
    std::vector<std::size_t> chosen;
    const auto choose = [&](std::size_t k) { chosen.push_back(index->absences[entryAt(index->starts, k)]); };
    const auto& ends = index->ends;
    // When the ends ascend along with the starts, every entry from the first match up to `upper`
    // overlaps, and no further test is needed.
    if (ends.inOrder()) {
        for (std::size_t k = ends.firstFrom(0, endsAfterStart, &probes); k < upper; ++k) choose(k);
    } else {
        // Otherwise the search jumps from match to match. With starts 0, 10, 20, ends 5, 40, 25
        // and a window from 30 to 50, it picks entry 1 and passes over the other two.
        for (std::size_t k = ends.firstFrom(0, endsAfterStart, &probes); k < upper;
             k = ends.firstFrom(k + 1, endsAfterStart, &probes))
            choose(k);
    }
    // The open absences and the last one are added untested, as absentPart turns down those that
    // miss the window. indexConnection stopped short of the last entry, so it is in neither list
    // and is not counted twice.
    chosen.insert(chosen.end(), index->open.begin(), index->open.end());
    if (!absences.empty()) chosen.push_back(absences.size() - 1);
    JudgingWork::count(probes + std::int64_t(chosen.size()));
    // Summed in list order, as the walk adds them.
    std::sort(chosen.begin(), chosen.end());
    for (const auto position : chosen) add(absences[position]);
    return any ? std::optional(absent) : std::nullopt;
}

// ---- bands ----

HintFacts::Bands HintFacts::bands(const LinkAnalyzer& client, const std::map<MACAddress, BSSEntry>& entries) {
    // Keeps two sets apart: the bands of BSSIDs that served the client, looked up in the table,
    // and the bands the client's own profiles point to.
    Bands bands;
    for (const auto& span : client.servingSpans())
        for (const auto bssid : span.bssids)
            if (const auto band = bandOf(entries, bssid)) bands.servingBands.insert(*band);
    for (const auto& profile : client.profiles()) {
        if (profile.band) bands.clientBands.insert(*profile.band);
        if (profile.sixGHz) bands.clientBands.insert(Band::ghz6);
        const auto& he = profile.elements.heCapabilities;
        // Wide HE channels are taken as a sign of 5 GHz, as is a supported channel range whose
        // first channel is 32 or above. A range starting at 1 does not count, however far it
        // reaches.
        const bool wideHE = he && (he->supports40And80MHz || he->supports160MHz);
        const bool fiveGHzChannels = std::any_of(profile.supportedChannels.begin(), profile.supportedChannels.end(),
                                                 [](const ChannelRange& range) { return range.first >= 32; });
        if (wideHE || fiveGHzChannels) bands.clientBands.insert(Band::ghz5);
    }
    return bands;
}

// ---- Mist reads ----

bool readDescribes(const MistAPRead& read, MACAddress bssid, const std::map<MACAddress, BSSEntry>& entries,
                   const std::vector<MLOMapping::Link>* links) {
    // Matches are tried from the most direct on: the same address, the same MLD, both addresses
    // among the client's links, and last the read's radio addresses.
    const auto mldOf = [&](MACAddress address) -> std::optional<MACAddress> {
        const auto entry = entries.find(address);
        return entry == entries.end() ? std::nullopt : entry->second.mld;
    };
    const auto onLinks = [&](MACAddress address) {
        return links && std::any_of(links->begin(), links->end(),
                                    [&](const MLOMapping::Link& link) { return link.ap == address; });
    };
    const auto bssidMLD = mldOf(bssid);
    for (const auto& candidate : {read.bssid, read.mac}) {
        if (!candidate) continue;
        if (*candidate == bssid) return true;
        // The test of `bssidMLD` comes first because two unknown MLDs compare equal, and two
        // unrelated addresses would then match.
        if (bssidMLD && mldOf(*candidate) == bssidMLD) return true;
        // Both addresses must be on the links: it is their sharing one multi-link association that
        // ties the read to the BSSID.
        if (onLinks(*candidate) && onLinks(bssid)) return true;
    }
    return MistAPRead::radioAddressMatches(bssid, read.radios);
}

std::vector<std::int64_t> HintFacts::History::readsDescribing(MACAddress bssid, const std::vector<MistAPRead>& reads,
                                                              const SessionAnalyzer& session,
                                                              const std::vector<MLOMapping::Link>* links) {
    // Gives ascending positions in `reads`, not copies, so the result holds for that list alone.
    std::vector<std::int64_t> indexes;
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (readDescribes(reads[i], bssid, session.table.entries, links)) indexes.push_back(std::int64_t(i));
    return indexes;
}

std::vector<std::int64_t> HintFacts::History::reads(MACAddress bssid, const SessionAnalyzer& session,
                                                    const History& history) {
    const auto cached = history.readsServing.find(bssid);
    // An empty list stored for a BSSID is an answer too: the reads were scanned and none matched,
    // so there is no second scan.
    if (cached != history.readsServing.end()) return cached->second;
    if (!history.mist) return {};
    const auto* links = session.client && session.client->mlo() ? &session.client->mlo()->links : nullptr;
    return readsDescribing(bssid, history.mist->apReads, session, links);
}

// ---- the History ----

HintFacts::History HintFacts::History::collect(const SessionAnalyzer& session) {
    return collect(session, std::nullopt);
}

HintFacts::History HintFacts::History::collect(const SessionAnalyzer& session,
                                               const std::optional<MistSeries>& series) {
    return collect(session, series, nullptr);
}

HintFacts::History HintFacts::History::collect(const SessionAnalyzer& session,
                                               const std::optional<MistSeries>& series, const History* earlier) {
    return collect(session, series, earlier, nullptr);
}

HintFacts::PreparedMist HintFacts::PreparedMist::of(const MistSeries& series) {
    // Parses the series once, so that collections given this preparation can share the result.
    // `series` is not set here, so a History that prepares for itself ends up without
    // `mistSeries`.
    PreparedMist prepared;
    auto parsed = std::make_shared<const MistSeries::Parsed>(series);
    if (auto every = parsed->view(std::nullopt)) {
        // The limit is copied over from the parsed series, as the view is handed on by itself.
        every->clientLimit = parsed->clientLimit;
        prepared.everyPoll = std::make_shared<const MistView>(std::move(*every));
    }
    prepared.parsed = std::move(parsed);
    return prepared;
}

HintFacts::History HintFacts::History::collect(const SessionAnalyzer& session,
                                               const std::optional<MistSeries>& series, const History* earlier,
                                               const PreparedMist* prepared) {
    // Passed on as a pointer to the caller's object, not a copy, because the next overload
    // compares its address with that of the prepared series.
    return collect(session, series ? &*series : nullptr, earlier, prepared);
}

HintFacts::History HintFacts::History::collect(const SessionAnalyzer& session, const MistSeries* series,
                                               const History* earlier, const PreparedMist* prepared) {
    History history;
    // Picks the client or the reference link of the earlier history by member pointer. Null, when
    // there is no earlier history or it lacked that link, makes LinkHistory::collect sum from the
    // start.
    const auto earlierOf = [&](const std::optional<LinkHistory> History::*link) -> const LinkHistory* {
        return earlier && (earlier->*link) ? &*(earlier->*link) : nullptr;
    };
    if (session.client) history.client = LinkHistory::collect(*session.client, earlierOf(&History::client));
    if (session.reference)
        history.reference = LinkHistory::collect(*session.reference, earlierOf(&History::reference));
    if (session.client) {
        auto both = bands(*session.client, session.table.entries);
        // Serving bands and the profiles' bands become one set here; a band found in both is held
        // once.
        history.clientBands = std::move(both.servingBands);
        history.clientBands.merge(both.clientBands);
    }
    // Context::entry falls back on these entries for a BSSID that the session's table does not
    // hold.
    history.tableEntries = session.table.entries;
    // Counts radios with just one of the two times as well, while Context::collect asks for both,
    // so the two spans can differ.
    std::tie(history.first, history.last) = frameSpan(session.frames, false);
    history.slowPorts = session.slowPorts();
    for (const auto& starts : session.captureStarts.slots) {
        if (!starts) continue;
        if (std::any_of(starts->begin(), starts->end(), [](const CaptureStart& start) { return start.usbSpeed; }))
            history.usbSpeedKnown = true;
    }
    history.clientAddressHeard = session.client && addressHeard(*session.client);
    history.lastRoam = latestRoamStart(session.clientRoams);
    history.clientRoamIndex = std::make_shared<const RoamIndex>(session.clientRoams);
    history.lastReferenceRoam = latestRoamStart(session.referenceRoams);
    if (session.client) history.bandStays = findBandStays(*session.client, session.table.entries);
    if (const auto bssid = session.client ? session.client->servingBSSID() : std::nullopt) {
        if (const auto found = session.table.entries.find(*bssid); found != session.table.entries.end()) {
            const auto& seconds = found->second.utilizationBySecond;
            History::Utilization summed{*bssid, seconds, {}};
            const auto& was = earlier ? earlier->servingUtilization : std::nullopt;
            auto from = seconds.begin();
            // The earlier total can be carried over only for the same BSSID; after a roam the sum
            // starts at the first second.
            if (was && was->bssid == *bssid) {
                // The earlier total less the seconds from one at or before the first that changed,
                // which are summed as they are now: integer sums, the same as summing every second
                // again.
                const auto parted = seconds.changedSince(was->seconds, std::equal_to<>{});
                summed.total = was->total;
                // If the earlier sum covered seconds 1 to 5 and the first change is at 4, the old
                // 4 and 5 come off and the present seconds from 4 on are added. With no change
                // there is nothing to take off or add.
                from = parted ? seconds.lower_bound(*parted) : seconds.end();
                if (parted)
                    for (auto it = was->seconds.lower_bound(*parted); it != was->seconds.end(); ++it) {
                        summed.total.count -= it->second.count;
                        summed.total.sum -= it->second.sum;
                    }
            }
            for (; from != seconds.end(); ++from) summed.total.add(from->second);
            history.servingUtilization = std::move(summed);
        }
    }
    if (series) {
        // Prepares the series here only when the caller brought no preparation. `shared` may refer
        // to this local, which is fine because the history takes shared pointers from it and not
        // the reference.
        const PreparedMist own = prepared ? PreparedMist{} : PreparedMist::of(*series);
        const PreparedMist& shared = prepared ? *prepared : own;
        history.mist = shared.parsed;
        history.mistEveryPoll = shared.everyPoll;
        // Shared only as the very series given: a preparation of an equal copy is not it.
        if (shared.series.get() == series) history.mistSeries = shared.series;
    }

    // Copied from the fields set above, so this block has to stay after them.
    auto& beyond = history.beyond;
    beyond.slowPorts = history.slowPorts;
    beyond.usbSpeedKnown = history.usbSpeedKnown;
    beyond.clientAddressHeard = history.clientAddressHeard;
    beyond.clientBands = history.clientBands;
    beyond.lastRoam = history.lastRoam;
    beyond.lastReferenceRoam = history.lastReferenceRoam;
    beyond.bandStays = history.bandStays;
    beyond.unseenRoams = session.unseenRoams();
    beyond.searches = session.searches;
    beyond.sleeps = std::int64_t(session.sleeps.size());
    beyond.deaf = std::int64_t(session.deaf.size());
    if (history.client) {
        beyond.joins = std::int64_t(history.client->joins.size());
        // Counts completed handshakes, whereas the joins above are counted as listed.
        beyond.handshakes = std::count_if(history.client->handshakes.begin(), history.client->handshakes.end(),
                                          [](const KeyHandshake& handshake) { return handshake.completed(); });
    }
    if (session.client) beyond.stretches = session.client->silence().stretches();
    if (series) {
        beyond.polls = std::int64_t(series->samples.size());
        beyond.clientLimit = series->clientLimit();
    }

    // Matching reads to a BSSID scans every read: done here once for each BSSID that served the
    // client, so that a window only matches reads for a BSSID that never served it.
    if (session.client && series && series->apReads && !series->apReads->empty()) {
        const auto* links = session.client->mlo() ? &session.client->mlo()->links : nullptr;
        for (const auto& span : session.client->servingSpans())
            for (const auto bssid : span.bssids)
                if (!history.readsServing.contains(bssid))
                    history.readsServing.emplace(bssid, readsDescribing(bssid, *series->apReads, session, links));
    }
    return history;
}

// Members are initialised in the order the class declares them, so `roams` must be declared before
// `starts` and `refused`, which are built from it.
HintFacts::History::RoamIndex::RoamIndex(const RoamTracker& tracker)
    : roams(tracker.allRoams()), starts(TimeOrder::of(roams, [](const Roam& roam) { return roam.start; })),
      refused(roams) {
    for (const Roam& roam : roams)
        if (roam.outcome.kind == Roam::Outcome::Case::refused && !std::isnan(roam.start))
            refusedStarts_.emplace_back(roam.start, roam.outcome.status);
    // refusedWithin searches these by halves and needs them ascending. Starts that are not numbers
    // were left out, as they would upset the sort and could not pass its time test.
    std::stable_sort(refusedStarts_.begin(), refusedStarts_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool HintFacts::History::RoamIndex::refusedWithin(double time, std::int64_t status, double within) const {
    // Over ascending starts both tests are monotone, the first failing and then holding, the
    // second holding and then failing, so the roams that pass both lie in one stretch; written as
    // a walk over every roam would write them, so that the additions round alike.
    std::int64_t probes = 0;
    // With refusals at 10, 20 and 30, a `within` of 5 and a `time` of 22, the first search stops
    // at 20 and the second at 30, so the refusal at 20 alone is compared by status. Both edges
    // count: a start equal to `time`, and one exactly `within` before it.
    const auto near = std::partition_point(refusedStarts_.begin(), refusedStarts_.end(), [&](const auto& roam) {
        ++probes;
        return !(time <= roam.first + within);
    });
    // Searching on from `near` keeps the stretch from running backwards; it is empty when the
    // refusal at `near` starts after `time`.
    const auto after = std::partition_point(near, refusedStarts_.end(), [&](const auto& roam) {
        ++probes;
        return roam.first <= time;
    });
    JudgingWork::count(probes);
    return std::any_of(near, after, [&](const auto& roam) {
        JudgingWork::count();
        return roam.second == status;
    });
}

const HintFacts::History::RoamIndex& HintFacts::History::RoamIndex::of(const Context& context,
                                                                        std::optional<RoamIndex>& own) {
    // The result refers either into the history or into `own`, so the caller has to keep both
    // alive while using it. Nothing is built when the history's index fits.
    if (const auto* index = context.history->clientRoams(context.session.clientRoams)) return *index;
    return own.emplace(context.session.clientRoams);
}

std::optional<double> HintFacts::History::wholeUtilization(const BSSEntry& entry) const {
    // The stored sum answers for one BSSID and for the very seconds it was made from; for another
    // entry, or after a change, the entry works it out itself.
    if (!servingUtilization || servingUtilization->bssid != entry.bssid ||
        !servingUtilization->seconds.sameCopyAs(entry.utilizationBySecond))
        return entry.utilization(std::nullopt);
    const UtilizationStats& stats = servingUtilization->total;
    // Without samples there is no mean to give, so the answer is absent and not 0.
    if (stats.count < 1) return std::nullopt;
    return stats.mean();
}

const HintFacts::History::RoamIndex* HintFacts::History::clientRoams(const RoamTracker& tracker) const {
    const auto* index = clientRoamIndex.get();
    // The index was built over allRoams, so a pending roam is counted with the finished ones:
    // three finished and one pending must match an index of four.
    if (!index || index->roams.size() != tracker.roams.size() + (tracker.pending ? 1 : 0)) return nullptr;
    return index;
}

// ---- the Context ----

HintFacts::Context HintFacts::Context::collect(const SessionAnalyzer& session, std::optional<TimeWindow> window,
                                               std::shared_ptr<const MistView> mist,
                                               const HintConfiguration& configuration,
                                               const ClockModel& clock, std::shared_ptr<const History> history,
                                               WindowTotals* windowTotals) {
    // A caller without a history gets one collected here, with no Mist series and no earlier sums
    // to resume from.
    if (!history) history = std::make_shared<const History>(History::collect(session));
    // `history` is moved from here, so everything below goes through `context.history`.
    Context context{session, window, std::move(mist), configuration, clock, std::move(history), {}, {}, {}, {}, 0, 0};
    context.windowTotals = windowTotals;
    if (session.client) {
        // The whole session's totals, summed by the History as it was collected or extended.
        const auto* whole = !window && context.history->client
                                ? context.history->client->wholeTotalOf(session.client->metrics())
                                : nullptr;
        // Three sources, tried in turn: the history's whole total when there is no window and its
        // buckets still match, the shared window totals when they were given along with a window,
        // and otherwise a fresh sum.
        context.total = whole                   ? *whole
                        : windowTotals && window ? windowTotals->over(session.client->metrics(), *window)
                                                 : totals(session.client->metrics(), window);
        context.events = session.client->events();
    }
    // The History's positions when they are those of this list (the History was made from this
    // session); otherwise made here.
    if (const auto& client = context.history->client;
        client && client->positions && client->positions->size() == context.events.size())
        context.eventPositions = client->positions;
    else
        context.eventPositions = std::make_shared<const EventPositions>(context.events);
    const auto& events = context.events;
    // A half-open range of event indexes that starts as the full list. It is narrowed only for
    // events in time order, since in a mixed list the matches need not lie together.
    context.candidates = {0, events.size()};
    const auto& client = context.history->client;
    if (window && client && client->eventsInOrder) {
        const auto lower = std::partition_point(events.begin(), events.end(),
                                                [&](const Event& event) { return event.time < window->start; });
        // Events at either edge of the window count. For times 1, 3, 3, 7 and a window from 3 to 5
        // the range is 1 to 3, the two events at 3.
        const auto upper = std::partition_point(events.begin(), events.end(),
                                                [&](const Event& event) { return event.time <= window->end; });
        const auto lowerIndex = std::size_t(lower - events.begin());
        const auto upperIndex = std::size_t(upper - events.begin());
        // A window that starts after it ends would put the upper index first: from 5 to 2 over the
        // same times gives 3 and 1. Taking the greater makes that the empty range 3 to 3.
        context.candidates = {lowerIndex, std::max(lowerIndex, upperIndex)};
    }
    std::tie(context.first, context.last) = frameSpan(session.frames, true);
    return context;
}

const std::optional<HintFacts::LinkHistory>& HintFacts::Context::linkHistory(const LinkAnalyzer& link) const {
    // Compares client addresses rather than object identity, so a copy of the client's link is
    // recognised too. A link with other addresses gets the reference's history.
    const bool isClient = session.client && session.client->clientAddresses() == link.clientAddresses();
    return isClient ? history->client : history->reference;
}

std::optional<MACAddress> HintFacts::Context::servingBSSID(const std::optional<LinkAnalyzer>& link) const {
    if (!link) return std::nullopt;
    return servingBSSID(*link);
}

std::optional<MACAddress> HintFacts::Context::servingBSSID(const LinkAnalyzer& link) const {
    // Without a window this is the link's current BSSID; with one it is the BSSID serving at the
    // window's end. If the window ends before the first change, the first BSSID that served stands
    // in.
    if (!window) return link.servingBSSID();
    const auto& linkHistory = this->linkHistory(link);
    if (const auto* change = LinkHistory::servingAt(link, linkHistory ? &*linkHistory : nullptr, window->end))
        return change->bssid;
    if (!linkHistory) return std::nullopt;
    return linkHistory->firstServing;
}

const BSSEntry* HintFacts::Context::entry(MACAddress bssid) const {
    // The session's table comes first, so the history's copy is consulted only for a BSSID missing
    // there. The pointer is good as long as the table or history it came from.
    if (const auto found = session.table.entries.find(bssid); found != session.table.entries.end())
        return &found->second;
    if (const auto found = history->tableEntries.find(bssid); found != history->tableEntries.end())
        return &found->second;
    return nullptr;
}

// ---- lists by time ----

TimeOrder::TimeOrder(std::vector<double> listTimes) : size(listTimes.size()) {
    // Stops at the first time that is not a number or is less than the one before it; equal times
    // are in order. `size` keeps the full length whatever is dropped below, so that it can still
    // be compared with the list's.
    for (std::size_t i = 0; i < listTimes.size() && inOrder; ++i)
        inOrder = !std::isnan(listTimes[i]) && (i == 0 || !(listTimes[i] < listTimes[i - 1]));
    JudgingWork::count(std::int64_t(listTimes.size()));
    if (inOrder) {
        // An ascending list is taken over as it is, and `positions` stays empty; entryAt relies on
        // that.
        times = std::move(listTimes);
        return;
    }
    for (std::size_t i = 0; i < listTimes.size(); ++i)
        if (!std::isnan(listTimes[i])) positions.push_back(i);
    // A stable sort over positions: entries with equal times stay in list order.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return listTimes[a] < listTimes[b]; });
    times.reserve(positions.size());
    for (const auto position : positions) times.push_back(listTimes[position]);
}

IndexRange TimeOrder::range(const TimeWindow& window) const {
    // No time lies in a window whose start is after its end or not a number.
    if (!(window.start <= window.end)) return {};
    std::int64_t probes = 0;
    // Both edges of the window are included. The range returned counts into `times`, not into the
    // original list, so its indexes have to go through entryAt.
    const auto lower = std::partition_point(times.begin(), times.end(), [&](double time) {
        ++probes;
        return time < window.start;
    });
    // Begins at `lower`, as no time before it can be the end of the range; this saves probes and
    // keeps the range from running backwards.
    const auto upper = std::partition_point(lower, times.end(), [&](double time) {
        ++probes;
        return time <= window.end;
    });
    JudgingWork::count(probes);
    return {std::size_t(lower - times.begin()), std::size_t(upper - times.begin())};
}

} // namespace veltrane
