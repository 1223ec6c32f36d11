// The stretches and marks of the time axis that come from the judgement and the session's events:
// graded windows, connected stretches, join attempts, roams, channel load and co-channel radios.

#include "plots/TimeAxisBuild.hpp"

#include "analysis/BSSTableQueries.hpp"
#include "analysis/LinkAnalyzer.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/TimeOrder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <span>
#include <string>

namespace veltrane {

namespace {

std::optional<Grade> gradeOf(const WindowGrades& window, Question question) {
    const auto found = window.grades.find(question);
    return found == window.grades.end() ? std::nullopt : std::optional<Grade>(found->second);
}

} // namespace

std::optional<PlotSpan> TimeAxisBuild::gradingSpan(const TimeWindow& window, double s0, double half, PlotSpan domain) {
    const double middle = (window.start + window.end) * 0.5 - s0;
    const double lower = std::max(middle - half, domain.lower);
    const double upper = std::min(middle + half, domain.upper);
    if (!(upper > lower)) return std::nullopt;
    return PlotSpan{lower, upper};
}

std::map<Question, TimeAxisModel::Gradings> TimeAxisModel::gradingsOf(const SessionSnapshot& snapshot,
                                                                      PlotSpan domain) {
    std::map<Question, Gradings> gradings;
    // Each question's list, made at the first window kept: a long session has thousands of windows.
    std::array<Gradings*, std::size(allQuestions)> lists{};
    const double half = snapshot.hintConfiguration->windowStep * 0.5;
    for (const auto& window : snapshot.windowGrades) {
        const auto span = TimeAxisBuild::gradingSpan(window.window, snapshot.start, half, domain);
        if (!span) continue;
        if (!lists.front())
            for (std::size_t q = 0; q < lists.size(); ++q) lists[q] = &gradings[allQuestions[q]];
        // Every question gets an element for every window kept: the lists stay parallel.
        for (std::size_t q = 0; q < lists.size(); ++q) lists[q]->push_back({*span, gradeOf(window, allQuestions[q])});
    }
    return gradings;
}

namespace {

// The first place from which two lists of connected stretches (sorted, merged) may cover a time
// differently; none when they are the same.
std::optional<double> connectedPartFrom(const std::vector<PlotSpan>& a, const std::vector<PlotSpan>& b) {
    const std::size_t both = std::min(a.size(), b.size());
    std::size_t j = 0;
    while (j < both && a[j] == b[j]) ++j;
    if (j == both) {
        if (a.size() == b.size()) return std::nullopt;
        return a.size() > j ? a[j].lower : b[j].lower;
    }
    if (a[j].lower != b[j].lower) return std::min(a[j].lower, b[j].lower);
    return std::min(a[j].upper, b[j].upper);
}

} // namespace

std::map<Question, TimeAxisModel::Gradings> TimeAxisBuild::gradings(const ChunkedList<WindowGrades>& windows, double s0,
                                                                    double half, PlotSpan domain,
                                                                    const std::vector<PlotSpan>& connected,
                                                                    GradingsKept& kept) {
    const auto middleOf = [&](const TimeWindow& window) { return (window.start + window.end) * 0.5 - s0; };
    const bool reusable = kept.valid && kept.s0 == s0 && kept.half == half && kept.domain.lower == domain.lower;
    const std::size_t changed = reusable ? kept.windows.firstDifference(windows) : 0;
    // Elements are found by their windows' middles from the end back, which needs windows in order,
    // as those kept were; a session that went back in time is graded afresh.
    bool inOrder = true;
    for (std::size_t k = std::max<std::size_t>(changed, 1); k < windows.size() && inOrder; ++k)
        inOrder = middleOf(windows[k - 1].window) <= middleOf(windows[k].window);
    std::size_t from = 0; // the first window graded again
    if (reusable && inOrder) {
        from = changed;
        // A strip the domain's end cut, or would cut now, is made again.
        const double reach = std::min(kept.domain.upper, domain.upper);
        while (from > 0 && middleOf(windows[from - 1].window) + half > reach) --from;
    } else {
        kept.gradings.clear();
        kept.windowOf.clear();
        for (const Question question : allQuestions) kept.gradings[question];
    }
    const std::size_t element =
        std::size_t(std::lower_bound(kept.windowOf.begin(), kept.windowOf.end(), from) - kept.windowOf.begin());
    auto& connection = kept.gradings[Question::connection];
    // The elements kept whose connection grade the changed stretches may turn.
    if (const auto parted = kept.valid ? connectedPartFrom(kept.connected, connected) : std::nullopt)
        for (std::size_t i = element; i-- > 0;) {
            const PlotSpan span = connection[i].span;
            if ((span.lower + span.upper) * 0.5 < *parted) break;
            const auto graded = gradeOf(windows[kept.windowOf[i]], Question::connection);
            const auto grade = connectionGrade(graded, span, connected);
            if (grade != connection[i].grade) connection.mutateAt(i).grade = grade;
        }
    for (auto& [question, list] : kept.gradings) list.truncate(element);
    kept.windowOf.resize(element);
    for (std::size_t k = from; k < windows.size(); ++k) {
        const auto span = gradingSpan(windows[k].window, s0, half, domain);
        if (!span) continue;
        for (auto& [question, list] : kept.gradings) {
            const auto grade = gradeOf(windows[k], question);
            const bool regraded = question == Question::connection;
            list.push_back({*span, regraded ? connectionGrade(grade, *span, connected) : grade});
        }
        kept.windowOf.push_back(k);
    }
    kept.valid = inOrder;
    kept.windows = windows;
    kept.s0 = s0;
    kept.half = half;
    kept.domain = domain;
    kept.connected = connected;
    if (kept.windowOf.empty()) return {};
    return kept.gradings;
}

std::vector<PlotSpan> TimeAxisBuild::mergedConnected(std::vector<PlotSpan> spans) {
    std::stable_sort(spans.begin(), spans.end(),
                     [](const PlotSpan& a, const PlotSpan& b) { return TimeOrder::before(a.lower, b.lower); });
    std::vector<PlotSpan> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.lower - merged.back().upper <= 0.5) {
            merged.back().upper = std::max(merged.back().upper, span.upper);
            continue;
        }
        merged.push_back(span);
    }
    return merged;
}

std::vector<PlotSpan> TimeAxisModel::connectedOf(const SessionSnapshot& snapshot, PlotSpan domain) {
    std::vector<PlotSpan> spans;
    for (const auto& phase : *snapshot.story) {
        if (!phase.connected) continue;
        const double lower = std::max(domain.lower, phase.start - snapshot.start);
        const double upper = std::min(domain.upper, (phase.ongoing ? snapshot.now : phase.end) - snapshot.start);
        if (upper > lower) spans.push_back({lower, upper});
    }
    return TimeAxisBuild::mergedConnected(std::move(spans));
}

std::vector<TimeAxisModel::Login> TimeAxisBuild::logins(const ChunkedList<ConnectionTracker::Join>& joins, double now,
                                                        double s0, PlotSpan domain) {
    std::vector<TimeAxisModel::Login> logins;
    for (const auto& join : joins) {
        const double b = join.done ? *join.done : join.end ? *join.end : now;
        const double lower = std::max(domain.lower, join.start - s0);
        const double upper = std::min(domain.upper, b - s0);
        // A join of no length is kept.
        if (!(upper >= lower)) continue;
        logins.push_back({{lower, upper}, !join.done && join.end.has_value(), !join.done && !join.end});
    }
    return logins;
}

std::vector<TimeAxisModel::Login> TimeAxisModel::loginsOf(const SessionSnapshot& snapshot, PlotSpan domain) {
    const auto& client = snapshot.analyzer->client;
    if (!client) return {};
    return TimeAxisBuild::logins(client->connection().joins, snapshot.now, snapshot.start, domain);
}

std::vector<TimeAxisModel::RoamMark> TimeAxisModel::roamsOf(const SessionSnapshot& snapshot, PlotSpan domain) {
    const HintFacts& facts = snapshot.wholeFacts();
    std::vector<RoamMark> marks;
    for (const auto& roam : facts.roams) {
        const auto kind = roam.outcome == "completed"    ? RoamMark::Kind::completed
                          : roam.outcome == "incomplete" ? RoamMark::Kind::incomplete
                                                         : RoamMark::Kind::failed;
        marks.push_back({roam.time - snapshot.start, roam.duration, kind});
    }
    for (const auto& roam : facts.unseenRoams)
        marks.push_back({roam.found - snapshot.start, std::nullopt, RoamMark::Kind::unseen});
    std::erase_if(marks, [&](const RoamMark& mark) { return !domain.contains(mark.time); });
    std::stable_sort(marks.begin(), marks.end(),
                     [](const RoamMark& a, const RoamMark& b) { return TimeOrder::before(a.time, b.time); });
    return marks;
}

std::vector<PlotPoint> TimeAxisBuild::load(const std::vector<ServingSpan>& spans, const BSSTable& table, double s0,
                                           PlotSpan domain) {
    std::vector<PlotPoint> points;
    std::vector<std::pair<double, double>> found;
    std::vector<Series::TimedValue> timed;
    for (std::size_t n = 0; n < spans.size(); ++n) {
        const auto& span = spans[n];
        if (span.bssids.empty()) continue;
        const auto entry = table.entries.find(span.bssids.front());
        if (entry == table.entries.end()) continue;
        const auto& seconds = entry->second.utilizationBySecond;
        // The last span runs to +∞ and a span may start anywhere: the seconds are compared as
        // doubles, and only a first second inside the 64-bit range is looked up.
        const double first = std::floor(span.from);
        if (std::isnan(first) || first >= 0x1p63) continue;
        auto it = first < -0x1p63 ? seconds.begin() : seconds.lower_bound(static_cast<std::int64_t>(first));
        found.clear();
        for (; it != seconds.end() && static_cast<double>(it->first) < span.to; ++it) {
            const double t = static_cast<double>(it->first) - s0;
            // The second just before the start is drawn at the domain's start.
            if (!domain.contains(t) && !(-1 < t && t < 0)) continue;
            const UtilizationStats& stats = it->second;
            if (stats.count < 1) continue;
            // The load element reports utilisation in 255ths.
            found.emplace_back(std::max(t, domain.lower),
                               static_cast<double>(stats.sum) / static_cast<double>(stats.count) / 255);
        }
        timed.assign(found.begin(), found.end());
        const auto segments = Series::segmentNumbers(timed, 2.0);
        RunText series;
        // A second of an hour's load is a point: grown by doubling, the list would be copied a dozen
        // times over at every build.
        points.reserve(points.size() + found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const SharedText& name =
                series(segments[i], [&] { return "load-" + std::to_string(n) + "-" + std::to_string(segments[i]); });
            points.push_back({found[i].first, found[i].second, name, ""});
        }
    }
    return points;
}

ChunkedList<PlotPoint> TimeAxisBuild::load(const std::vector<ServingSpan>& spans, const BSSTable& table, double s0,
                                           PlotSpan domain, LoadKept& kept) {
    // Points keep their times and names only over the same start and the same domain's start.
    const bool sameBase = kept.s0 == s0 && kept.domain.lower == domain.lower;
    // The list so far, sharing its chunks: up to the first run that changed it stands as it was,
    // and from there on it is laid out again, the kept points of later runs read from `before`.
    const ChunkedList<PlotPoint> before = kept.points;
    ChunkedList<PlotPoint>& points = kept.points;
    bool laidOut = false;        // `points` past `size` no longer holds what `before` held there
    std::size_t size = 0;        // points of the runs so far
    std::size_t beforeStart = 0; // where the run at hand's points began in `before`
    const auto keepFirst = [&](std::size_t count) {
        points.truncate(count);
        kept.largest.resize(std::min(kept.largest.size(), count));
    };
    const auto append = [&](const PlotPoint& point) {
        points.push_back(point);
        const bool larger = kept.largest.empty() || point.value > kept.largest.back();
        kept.largest.push_back(larger ? point.value : kept.largest.back());
    };
    const auto layOutFrom = [&] {
        if (laidOut) return;
        keepFirst(size);
        laidOut = true;
    };
    kept.runs.resize(spans.size());
    for (std::size_t n = 0; n < spans.size(); ++n) {
        const auto& span = spans[n];
        auto& run = kept.runs[n];
        const std::size_t held = run.keys.size(); // its points in `before`
        const BSSEntry* entry = nullptr;
        if (!span.bssids.empty())
            if (const auto found = table.entries.find(span.bssids.front()); found != table.entries.end())
                entry = &found->second;
        const double first = std::floor(span.from);
        if (!entry || std::isnan(first) || first >= 0x1p63) {
            if (held > 0) layOutFrom();
            run = {};
            beforeStart += held;
            continue;
        }
        const auto& seconds = entry->utilizationBySecond;
        // A point held stays while its second's record is unchanged and the span and the domain
        // still take it; along the points each test turns false once, so the kept ones lead.
        std::size_t keep = 0;
        if (run.valid && sameBase && run.bssid == span.bssids.front() && run.from == span.from && !run.keys.empty()) {
            const auto change = firstChange(seconds, run.seconds, run.keys.back());
            const auto stays = [&](std::int64_t k) {
                const double t = static_cast<double>(k) - s0;
                return (!change || k < *change) && static_cast<double>(k) < span.to &&
                       (domain.contains(t) || (-1 < t && t < 0));
            };
            keep = static_cast<std::size_t>(std::partition_point(run.keys.begin(), run.keys.end(), stays) -
                                            run.keys.begin());
        }
        if (laidOut) {
            for (std::size_t i = 0; i < keep; ++i) append(before[beforeStart + i]);
        } else if (keep < held) {
            keepFirst(size + keep);
            laidOut = true;
        }
        size += keep;
        // The run's last point, which a new one may join.
        std::optional<PlotPoint> last;
        if (keep > 0) last = before[beforeStart + keep - 1];
        beforeStart += held;
        run.keys.resize(keep);
        run.segments.resize(keep);
        run.valid = true;
        run.bssid = span.bssids.front();
        run.from = span.from;
        run.seconds = seconds;
        // The seconds before the last point kept were all read by the build that made it.
        auto it = keep > 0            ? seconds.lower_bound(run.keys.back() + 1)
                  : first < -0x1p63 ? seconds.begin()
                                    : seconds.lower_bound(static_cast<std::int64_t>(first));
        for (; it != seconds.end() && static_cast<double>(it->first) < span.to; ++it) {
            const double t = static_cast<double>(it->first) - s0;
            if (!domain.contains(t) && !(-1 < t && t < 0)) continue;
            const UtilizationStats& stats = it->second;
            if (stats.count < 1) continue;
            const double time = std::max(t, domain.lower);
            // Numbered as Series::segmentNumbers numbers the whole span's points.
            const bool joins = last && time - last->time <= 2.0;
            const std::int64_t segment = (run.segments.empty() ? 0 : run.segments.back()) + (joins ? 0 : 1);
            SharedText name = joins ? last->series : SharedText("load-" + std::to_string(n) + "-" + std::to_string(segment));
            run.keys.push_back(it->first);
            run.segments.push_back(segment);
            layOutFrom();
            last = PlotPoint{time, static_cast<double>(stats.sum) / static_cast<double>(stats.count) / 255,
                             std::move(name), ""};
            append(*last);
            ++size;
        }
    }
    // Runs past the last span leave their points behind.
    if (size < points.size()) keepFirst(size);
    kept.s0 = s0;
    kept.domain = domain;
    return points;
}

std::vector<PlotPoint> TimeAxisModel::loadOf(const SessionSnapshot& snapshot, PlotSpan domain) {
    const auto& client = snapshot.analyzer->client;
    if (!client) return {};
    return TimeAxisBuild::load(client->servingSpans(), snapshot.analyzer->table, snapshot.start, domain);
}

std::vector<PlotSpan> TimeAxisBuild::heardSpans(std::span<const std::int64_t> seconds, double s0, PlotSpan domain) {
    std::vector<HeardRun> runs;
    for (const std::int64_t k : seconds) {
        if (!runs.empty() && runs.back().second + 1 == k)
            runs.back().second = k;
        else
            runs.emplace_back(k, k);
    }
    return heardSpans(std::span<const HeardRun>(runs), s0, domain);
}

std::vector<PlotSpan> TimeAxisBuild::heardSpans(std::span<const HeardRun> runs, double s0, PlotSpan domain) {
    // Room for a span a run at once: the list is kept with the model, one for each co-channel
    // radio, and a radio heard only by its beacons every few seconds has nearly a run a second.
    // Grown by doubling, each would be allocated and copied a dozen times over with every build; a
    // radio heard without a break gives its room back.
    std::vector<PlotSpan> spans;
    spans.reserve(runs.size());
    // A second is drawn when it reaches into the domain; along a run both tests change once, so the
    // run's first and last seconds drawn are found by halving rather than second by second.
    const auto reachesLower = [&](std::int64_t k) { return static_cast<double>(k) - s0 + 1 > domain.lower; };
    const auto beforeUpper = [&](std::int64_t k) { return domain.upper > static_cast<double>(k) - s0; };
    for (const auto& [first, last] : runs) {
        if (last < first || !reachesLower(last)) continue;
        std::int64_t lo = first;
        std::int64_t hi = last;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (reachesLower(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        const std::int64_t shownFirst = lo;
        if (!beforeUpper(shownFirst)) continue;
        hi = last;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo + 1) / 2;
            if (beforeUpper(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        const std::int64_t shownLast = lo;
        const PlotSpan piece{std::max(static_cast<double>(shownFirst) - s0, domain.lower),
                             std::min(domain.upper, static_cast<double>(shownLast) - s0 + 1)};
        if (!spans.empty() && piece.lower - spans.back().upper <= 2) {
            spans.back().upper = piece.upper;
            continue;
        }
        spans.push_back(piece);
    }
    if (spans.size() < spans.capacity() / 2) spans.shrink_to_fit();
    return spans;
}

namespace {

std::set<MACAddress> servingBSSIDs(const std::vector<ServingSpan>& spans) {
    std::set<MACAddress> serving;
    for (const auto& span : spans) serving.insert(span.bssids.begin(), span.bssids.end());
    return serving;
}

// The radios on the serving BSSs' channels that serve none of them, each once, as groups of
// their BSSs. The entries are read in place: a copy would carry the whole per-second record of each.
std::vector<std::vector<const BSSEntry*>> coChannelGroups(const std::set<MACAddress>& serving, const BSSTable& table) {
    std::vector<std::vector<const BSSEntry*>> taken;
    for (const MACAddress bssid : serving) {
        for (auto& group : coChannelRadioEntries(table, bssid, std::nullopt)) {
            if (group.empty()) continue;
            const bool holdsServing = std::any_of(group.begin(), group.end(),
                                                  [&](const BSSEntry* entry) { return serving.contains(entry->bssid); });
            if (holdsServing) continue;
            const bool known = std::any_of(taken.begin(), taken.end(), [&](const std::vector<const BSSEntry*>& other) {
                return std::any_of(other.begin(), other.end(),
                                   [&](const BSSEntry* entry) { return entry->sharesRadio(*group.front()); });
            });
            if (known) continue;
            taken.push_back(std::move(group));
        }
    }
    return taken;
}

// The seconds of a BSS with a sample as runs without a second missing, walked leaf by leaf: a
// leaf with none missing is one run, so a radio heard for an hour costs a step a leaf, not a
// second. Added to `runs`, merged with its last run where they meet.
void addHeardRuns(const BSSEntry& entry, std::vector<TimeAxisBuild::HeardRun>& runs) {
    const auto addRun = [&](std::int64_t first, std::int64_t last) {
        if (!runs.empty() && first >= runs.back().first && runs.back().second + 1 >= first)
            runs.back().second = std::max(runs.back().second, last);
        else
            runs.emplace_back(first, last);
    };
    // Whether the seconds first to last are all there, told by their count.
    const auto whole = [](std::int64_t first, std::int64_t last, std::size_t count) {
        return static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1 == count;
    };
    const auto& bySecond = entry.signalBySecond;
    if (bySecond.empty()) return;
    // A BSS heard in every second since its first is one run, found without a walk.
    const auto first = bySecond.firstKey();
    const auto last = bySecond.lastKey();
    if (whole(first, last, bySecond.size())) {
        addRun(first, last);
        return;
    }
    bySecond.forEachRun([&](const auto& leaf) {
        if (leaf.empty()) return;
        if (whole(leaf.front().first, leaf.back().first, leaf.size())) {
            addRun(leaf.front().first, leaf.back().first);
            return;
        }
        for (const auto& element : leaf) addRun(element.first, element.first);
    });
}

// The heard radios of the groups above the floor, strongest first; `runsOf(entry, runs)` adds an
// entry's heard seconds as runs.
template <class RunsOf>
std::vector<TimeAxisModel::Heard> heardOfGroups(const std::vector<std::vector<const BSSEntry*>>& taken,
                                                const EngineConfiguration& configuration, double floor, double s0,
                                                PlotSpan domain, RunsOf runsOf) {
    using TimeAxisBuild::HeardRun;
    std::vector<TimeAxisModel::Heard> heard;
    heard.reserve(taken.size());
    std::vector<HeardRun> runs;
    for (const auto& group : taken) {
        const BSSEntry* strongest = nullptr;
        double strongestMean = 0;
        for (const BSSEntry* entry : group) {
            const SignalStats stats = entry->signalStats(std::nullopt);
            if (stats.count <= 0) continue;
            const double mean = stats.sum / stats.count + entry->signalOffset(configuration);
            if (!strongest || mean > strongestMean) {
                strongest = entry;
                strongestMean = mean;
            }
        }
        if (!strongest || !(strongestMean >= floor)) continue;
        // Each entry's runs come ascending; only a radio of several BSSs needs them merged.
        runs.clear();
        for (const BSSEntry* entry : group) runsOf(*entry, runs);
        if (group.size() > 1) {
            std::sort(runs.begin(), runs.end());
            std::vector<HeardRun> joined;
            for (const auto& [first, last] : runs) {
                if (!joined.empty() && joined.back().second + 1 >= first)
                    joined.back().second = std::max(joined.back().second, last);
                else
                    joined.emplace_back(first, last);
            }
            runs.swap(joined);
        }
        heard.push_back({strongest->bssid.description(), strongestMean,
                         TimeAxisBuild::heardSpans(std::span<const HeardRun>(runs), s0, domain)});
    }
    // Strongest first; a NaN signal last.
    std::stable_sort(heard.begin(), heard.end(), [](const TimeAxisModel::Heard& a, const TimeAxisModel::Heard& b) {
        return TimeOrder::before(-a.signal, -b.signal);
    });
    return heard;
}

// What of an entry the grouping of co-channel radios reads: whether it is heard, its channel's
// primary and the BSS transmitting for it.
TimeAxisBuild::CoChannelKept::Mark coChannelMark(const BSSEntry& entry) {
    return {entry.bssid, entry.isHeard(),
            entry.channel ? std::optional<std::int64_t>(entry.channel->primaryMHz) : std::nullopt,
            entry.transmittedBSSID};
}

} // namespace

std::vector<TimeAxisModel::Heard> TimeAxisBuild::coChannel(const std::vector<ServingSpan>& spans, const BSSTable& table,
                                                           const EngineConfiguration& configuration, double floor,
                                                           double s0, PlotSpan domain) {
    return heardOfGroups(coChannelGroups(servingBSSIDs(spans), table), configuration, floor, s0, domain, addHeardRuns);
}

std::vector<TimeAxisModel::Heard> TimeAxisBuild::coChannel(const std::vector<ServingSpan>& spans, const BSSTable& table,
                                                           const EngineConfiguration& configuration, double floor,
                                                           double s0, PlotSpan domain, CoChannelKept& kept) {
    auto serving = servingBSSIDs(spans);
    std::vector<CoChannelKept::Mark> marks;
    std::vector<const BSSEntry*> entries;
    marks.reserve(table.entries.size());
    entries.reserve(table.entries.size());
    for (const auto& [bssid, entry] : table.entries) {
        marks.push_back(coChannelMark(entry));
        entries.push_back(&entry);
    }
    // The groups stand while every entry reads as it did and the serving BSSs are the same.
    std::vector<std::vector<const BSSEntry*>> taken;
    if (kept.valid && kept.serving == serving && kept.marks == marks) {
        taken.reserve(kept.taken.size());
        for (const auto& group : kept.taken) {
            auto& members = taken.emplace_back();
            members.reserve(group.size());
            for (const std::size_t i : group) members.push_back(entries[i]);
        }
    } else {
        taken = coChannelGroups(serving, table);
        std::unordered_map<const BSSEntry*, std::size_t> positions;
        for (std::size_t i = 0; i < entries.size(); ++i) positions.emplace(entries[i], i);
        kept.taken.clear();
        for (const auto& group : taken) {
            auto& members = kept.taken.emplace_back();
            for (const BSSEntry* entry : group) members.push_back(positions.at(entry));
        }
        kept.valid = true;
        kept.serving = std::move(serving);
        kept.marks = std::move(marks);
    }
    // Each BSS's runs, kept up to the first second its record changed in; only the BSSs read now
    // stay for the next build.
    for (auto& [bssid, held] : kept.runs) held.read = false;
    auto heard = heardOfGroups(taken, configuration, floor, s0, domain, [&](const BSSEntry& entry, std::vector<HeardRun>& runs) {
        auto& held = kept.runs[entry.bssid];
        held.read = true;
        held.update(entry.signalBySecond);
        runs.insert(runs.end(), held.runs.begin(), held.runs.end());
    });
    std::erase_if(kept.runs, [](const auto& element) { return !element.second.read; });
    return heard;
}

void TimeAxisBuild::CoChannelKept::Runs::update(const BucketMap<SignalSecond>& now) {
    // A BSS heard in every second since its first is one run, told by the count without a walk;
    // its copy is not needed for the next build.
    if (now.unbroken()) {
        valid = false;
        seconds = {};
        runs.assign(1, {now.firstKey(), now.lastKey()});
        return;
    }
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    if (valid) {
        const auto change = firstChange(now, seconds, std::numeric_limits<std::int64_t>::max());
        seconds = now;
        if (!change) return;
        // The seconds before the change stand as the runs tell them.
        while (!runs.empty() && runs.back().first >= *change) runs.pop_back();
        if (!runs.empty() && runs.back().second >= *change) runs.back().second = *change - 1;
        from = *change;
    } else {
        runs.clear();
    }
    valid = true;
    seconds = now;
    for (auto it = now.lower_bound(from); it != now.end(); ++it) {
        if (!runs.empty() && runs.back().second + 1 == it->first)
            runs.back().second = it->first;
        else
            runs.emplace_back(it->first, it->first);
    }
}

std::vector<TimeAxisModel::Heard> TimeAxisModel::coChannelOf(const SessionSnapshot& snapshot, PlotSpan domain) {
    const auto& client = snapshot.analyzer->client;
    if (!client) return {};
    return TimeAxisBuild::coChannel(client->servingSpans(), snapshot.analyzer->table, snapshot.analyzer->configuration,
                                    snapshot.hintConfiguration->coChannelFloor, snapshot.start, domain);
}

} // namespace veltrane
