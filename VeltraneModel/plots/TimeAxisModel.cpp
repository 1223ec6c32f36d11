/*
 * Answers queries on a finished model: what the lanes hold at one time, which stretch of the
 * domain to show, which grades apply there and which values label a vertical scale. The model's
 * methods here are const or static and return new values. Lanes are scanned from front to back, so
 * in a readout a later matching point overwrites an earlier one of its direction. The grade
 * lookups walk the lists in gradings by a shared index. What endCentred returns fits the end
 * parameter of shownSpan; to both, none means the domain's end.
 */
#include "plots/TimeAxisModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace veltrane {

Question questionFor(Direction direction) {
    switch (direction) {
    case Direction::downlink:
        return Question::downlink;
    case Direction::uplink:
        return Question::uplink;
    }
    return Question::downlink;
}

// Only time and direction enter the id, so a rate point and a stream mark that share both get
// equal ids.
std::string TimeAxisModel::RatePoint::id() const { return Series::DirectionPoint{time, direction, {}, 0}.id(); }

std::string TimeAxisModel::StreamMark::id() const { return Series::DirectionPoint{time, direction, {}, 0}.id(); }

std::string TimeAxisModel::StreamMark::label() const { return std::to_string(streams) + " SS"; }

namespace {

// The value of the point nearest to t (the first of equally near ones), when within `reach`.
template <typename Points>
std::optional<double> nearestValue(const Points& points, double t, double reach) {
    const typename Points::value_type* nearest = nullptr;
    double best = 0;
    for (const auto& point : points) {
        const double distance = std::abs(point.time - t);
        if (!nearest || distance < best) {
            nearest = &point;
            best = distance;
        }
    }
    // The negated comparison also turns a NaN distance into none; a distance equal to reach still
    // counts.
    if (!nearest || !(best <= reach)) return std::nullopt;
    return nearest->value;
}

// Most severe first.
int severityRank(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::failure:
        return 0;
    case TimelineEntry::Severity::notice:
        return 1;
    case TimelineEntry::Severity::normal:
        return 2;
    case TimelineEntry::Severity::success:
        return 3;
    }
    return 4;
}

} // namespace

TimeAxisModel::Readout TimeAxisModel::readout(double t, double tolerance) const {
    Readout r;
    r.time = t;
    // A step's point answers for the half-open stretch around its middle.
    for (const auto& point : traffic)
        if (point.value && point.time - 2.5 <= t && t < point.time + 2.5) r.traffic[point.direction] = *point.value;
    // A point at 12.5 covers 10 <= t < 15, and t = 15 falls to the point at 17.5.
    for (const auto& point : loss) {
        if (!(point.time - 2.5 <= t && t < point.time + 2.5)) continue;
        if (point.value) r.loss[point.direction] = *point.value;
        // The set is searched by exact double, so it must hold the very times stored in loss. The
        // erase below makes the flag follow the last matching point, even one without a value.
        const auto again = sentAgain.find(point.direction);
        if (again != sentAgain.end() && again->second.contains(point.time))
            r.sentAgain.insert(point.direction);
        else
            r.sentAgain.erase(point.direction);
    }
    // With an interval of 1, t = 12.7 gives bucket 12 and takes points from 11.999 up to, but not
    // including, 12.999. The shift admits a time rounded just below its bucket's start. At an
    // interval of zero the bucket is NaN and no rate matches.
    const double bucket = std::floor(t / interval) * interval;
    for (const auto& point : rates) {
        if (!(bucket - 0.001 <= point.time && point.time < bucket + interval - 0.001)) continue;
        r.rate[point.direction] = point.value;
        if (point.mcs) r.mcs[point.direction] = static_cast<double>(*point.mcs);
        if (point.streams) r.streams[point.direction] = *point.streams;
    }
    // These points are stamped at their step's start, so the match runs forward from the time.
    // Unlike in loss, a point without a value removes what an earlier one set.
    for (const auto& point : captured) {
        if (!(point.time <= t && t < point.time + 5)) continue;
        if (point.value)
            r.captured[point.direction] = *point.value;
        else
            r.captured.erase(point.direction);
    }
    r.signal = nearestValue(signal, t, 1.5);
    r.target = nearestValue(target, t, 1.5);
    for (const auto& marker : markers)
        if (std::abs(marker.time - t) <= tolerance) r.markers.push_back(marker);
    // Stability keeps markers of equal severity in the order they have in the model.
    std::stable_sort(r.markers.begin(), r.markers.end(), [](const Marker& a, const Marker& b) {
        return severityRank(a.severity) < severityRank(b.severity);
    });
    r.searched = std::any_of(gaps.begin(), gaps.end(), [t](const PlotSpan& gap) { return gap.contains(t); });
    for (const auto& login : logins)
        if (login.span.contains(t)) r.login = login;
    r.load = loadAt(t);
    r.heard = heardCount(t);
    return r;
}

PlotSpan TimeAxisModel::shownSpan(std::optional<double> end, bool live) const {
    const double lower = domain.lower;
    const double upper = domain.upper;
    if (upper - lower > shownLength) {
        // In a domain of 0 to 1000, an end of 100 is raised to 300 and shows 0 to 300; no end
        // shows 700 to 1000.
        const double e = std::min(upper, std::max(lower + shownLength, end.value_or(upper)));
        return {e - shownLength, e};
    }
    // A short live session gets the full length at once, so the stretch may run past the domain's
    // upper end.
    if (live) return {lower, lower + shownLength};
    return domain;
}

std::optional<double> TimeAxisModel::endCentred(PlotSpan span) const {
    double e = (span.lower + span.upper) * 0.5 + shownLength / 2;
    e = std::max(e, domain.lower + shownLength);
    // Capping at the upper end comes last, so a domain shorter than shownLength gives none. In a
    // domain of 0 to 1000, a span of 400 to 500 gives 600, which shownSpan turns into 300 to 600.
    e = std::min(domain.upper, e);
    if (e >= domain.upper) return std::nullopt;
    return e;
}

std::pair<double, bool> TimeAxisModel::scrolls() const {
    const double length = domain.upper - domain.lower;
    return {length, length > shownLength};
}

namespace {

template <typename Points>
Points within(const Points& points, double lower, double upper) {
    Points kept;
    for (const auto& point : points)
        if (lower <= point.time && point.time <= upper) kept.push_back(point);
    return kept;
}

} // namespace

TimeAxisModel TimeAxisModel::clipped(PlotSpan span) const {
    if (span == domain) return *this;
    TimeAxisModel model = *this;
    model.domain = span;
    // A span that covers the whole domain has nothing to cut; only the domain widens.
    if (span.lower <= domain.lower && domain.upper <= span.upper) return model;
    // The margin keeps the lines running to the plot's edges.
    const double lower = span.lower - 20;
    const double upper = span.upper + 20;
    // A span of 100 to 200 keeps points from 80 to 220. Lanes not listed here, such as markers,
    // gradings and logins, stay whole, and so do the scale tops.
    model.loss = within(loss, lower, upper);
    model.captured = within(captured, lower, upper);
    model.traffic = within(traffic, lower, upper);
    model.signal = within(signal, lower, upper);
    model.target = within(target, lower, upper);
    model.rates = within(rates, lower, upper);
    model.load = within(load, lower, upper);
    return model;
}

std::optional<TimeAxisModel::JudgedWindow> TimeAxisModel::judgedWindow(double time) const {
    // The first question present, in the order of allQuestions, supplies the spans; the others are
    // read at the same index, which relies on the lists being parallel.
    const Gradings* first = nullptr;
    for (const Question question : allQuestions) {
        if (const auto it = gradings.find(question); it != gradings.end()) {
            first = &it->second;
            break;
        }
    }
    if (!first) return std::nullopt;
    const auto found = std::find_if(first->begin(), first->end(),
                                    [time](const Grading& grading) { return grading.span.contains(time); });
    if (found == first->end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(found - first->begin());
    JudgedWindow window;
    for (const Question question : allQuestions) {
        const auto it = gradings.find(question);
        // A question whose list is too short gets no key, while one that was not graded in this
        // window gets a key with an empty grade.
        if (it != gradings.end() && it->second.size() > i) window.grades[question] = it->second[i].grade;
    }
    // A grading is one window step wide; the judged window is a whole window long.
    const double middle = (found->span.lower + found->span.upper) * 0.5;
    // A grading of 10 to 15 with a markWindowLength of 30 gives -2.5 to 27.5; the result is not
    // cut to the domain.
    const double half = markWindowLength * 0.5;
    window.span = {middle - half, middle + half};
    return window;
}

std::vector<TimeAxisModel::Grading> TimeAxisModel::worstGradings() const {
    std::vector<const Gradings*> lists;
    for (const Question question : allQuestions)
        if (const auto it = gradings.find(question); it != gradings.end()) lists.push_back(&it->second);
    std::vector<Grading> result;
    if (lists.empty()) return result;
    for (std::size_t i = 0; i < lists.front()->size(); ++i) {
        std::optional<Grade> worst;
        for (const auto* list : lists) {
            if (list->size() <= i) continue;
            const auto grade = (*list)[i].grade;
            // A greater Grade counts as worse. Ungraded entries are passed over, so worst stays
            // empty only if no list has a grade at i.
            if (grade && (!worst || *grade > *worst)) worst = grade;
        }
        result.push_back({(*lists.front())[i].span, worst});
    }
    return result;
}

std::optional<double> TimeAxisModel::loadAt(double time) const { return nearestValue(load, time, 1.0); }

std::int64_t TimeAxisModel::heardCount(double time) const {
    // A radio counts once, however many of its spans contain the time.
    return std::count_if(coChannel.begin(), coChannel.end(), [time](const Heard& heard) {
        return std::any_of(heard.spans.begin(), heard.spans.end(), [time](const PlotSpan& span) { return span.contains(time); });
    });
}

std::vector<double> TimeAxisModel::axisValues(const std::vector<double>& primary, const std::vector<double>& secondary,
                                              PlotSpan range) {
    const double length = range.upper - range.lower;
    std::vector<double> kept;
    // Primary values go first and so win the room. Over a range of 0 to 10 they need 1.8 between
    // them, and a secondary value needs 2.5 to every value kept so far.
    const auto keep = [&](const std::vector<double>& values, double spacing) {
        for (const double v : values) {
            if (!range.contains(v)) continue;
            if (std::all_of(kept.begin(), kept.end(), [&](double k) { return std::abs(v - k) >= spacing * length; }))
                kept.push_back(v);
        }
    };
    keep(primary, 0.18);
    keep(secondary, 0.25);
    std::sort(kept.begin(), kept.end()); // every kept value lies in the range: no NaN
    return kept;
}

double TimeAxisModel::lossStep(double top) {
    constexpr double candidates[] = {0.05, 0.1, 0.2, 0.25, 0.5};
    std::optional<double> firstTaking;
    for (const double c : candidates) {
        if (!(top / c <= 3.000000001)) continue;
        // Remembers the finest step that needs at most three, in case none divides the top evenly.
        // A top of 0.5 passes over 0.2 and returns 0.25; a top of 0.35 finds no even step and
        // falls back to 0.2.
        if (!firstTaking) firstTaking = c;
        if (std::abs(std::round(top / c) * c - top) < 1e-9) return c;
    }
    return firstTaking.value_or(0.5);
}

std::vector<double> TimeAxisModel::lossAxisValues() const {
    std::vector<double> primary;
    // With an infinite top the loop below would never end.
    if (std::isfinite(lossTop)) {
        const double step = lossStep(lossTop);
        // In doubles 0.3 / 0.1 falls just short of 3, and without the small addition the floor
        // would lose the top step.
        const double n = std::floor(lossTop / step + 1e-9);
        for (double i = 0; i <= n; ++i) primary.push_back(i * step);
    }
    // The top is also offered as a secondary value, so a top of 0.35 with steps of 0.2 is labelled
    // 0, 0.2 and 0.35.
    return axisValues(primary, {lossTop}, {0, lossTop});
}

} // namespace veltrane
