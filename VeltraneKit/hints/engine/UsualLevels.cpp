/*
 * Works out what is usual for each serving BSS by taking the median of five measures over its
 * windows, leaving out those that overlap the span being judged. Facts become samples, samples are
 * grouped by serving, and each list is sorted once, so that a later median need not sort all its
 * values again. The collect path also drops windows whose serving disagrees with the analyzer's
 * connection timeline, while byServing keeps them. Two further functions test the losses in one
 * window's facts and grade its questions.
 */
#include "hints/engine/Judging.hpp"

#include "hints/rules/Losses.hpp"
#include "session/SessionAnalyzer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace veltrane::HintEngine {

namespace {

// The value of each of the five measures in one window, in the order of UsualLevel's fields.
std::array<std::optional<double>, 5> samplesOf(const HintFacts& facts, const HintConfiguration& configuration) {
    // A retry fraction counts only when its direction also has a success value and its capture
    // share reaches the configured minimum; a missing share fails like a low one. Mist's figure
    // and the two success values skip this test.
    const auto trusted = [&](const std::optional<double>& success, const std::optional<double>& value,
                             const std::optional<double>& share) -> std::optional<double> {
        if (success && share && *share >= configuration.retransmitCaptureShare) return value;
        return std::nullopt;
    };
    return {trusted(facts.downlinkSuccess, facts.downlinkRetryFraction, facts.downlinkCaptureShare),
            facts.mistSentAgain,
            trusted(facts.uplinkSuccess, facts.uplinkRetryFraction, facts.uplinkCaptureShare),
            facts.downlinkSuccess, facts.uplinkSuccess};
}

std::vector<UsualLevels::Sample> samplesOf(const std::vector<const HintFacts*>& windowFacts,
                                           const HintConfiguration& configuration) {
    std::vector<UsualLevels::Sample> samples;
    samples.reserve(windowFacts.size());
    for (const HintFacts* facts : windowFacts) samples.push_back(UsualLevels::Sample::of(*facts, configuration));
    return samples;
}

std::vector<const HintFacts*> pointersTo(const std::vector<HintFacts>& windowFacts) {
    std::vector<const HintFacts*> pointers;
    pointers.reserve(windowFacts.size());
    for (const HintFacts& facts : windowFacts) pointers.push_back(&facts);
    return pointers;
}

} // namespace

// Keeps the values in ascending order and, for each window, the rank of its value among them, so
// that medianBeside can strike windows out by position. Because ranks identify them, removing one
// of two windows with equal values takes out just one value.
UsualLevels::Measure UsualLevels::measure(std::vector<std::pair<double, TimeWindow>> samples) {
    // A value that is not a number has no place in an order, and says nothing of the usual level.
    std::erase_if(samples, [](const auto& sample) { return std::isnan(sample.first); });
    std::vector<std::size_t> byValue(samples.size());
    std::iota(byValue.begin(), byValue.end(), std::size_t{0});
    std::stable_sort(byValue.begin(), byValue.end(),
                     [&](std::size_t a, std::size_t b) { return samples[a].first < samples[b].first; });
    Measure result;
    result.values.reserve(samples.size());
    std::vector<std::size_t> rankOf(samples.size());
    for (std::size_t rank = 0; rank < byValue.size(); ++rank) {
        result.values.push_back(samples[byValue[rank]].first);
        // Inverts the sort: for the samples 0.3, 0.1, 0.2, byValue is 1, 2, 0 and rankOf becomes
        // 2, 0, 1.
        rankOf[byValue[rank]] = rank;
    }
    result.windows.reserve(samples.size());
    // Ranks are attached while i still means the sample's original position; the sort by start
    // that follows would break that link.
    for (std::size_t i = 0; i < samples.size(); ++i) result.windows.push_back({samples[i].second, rankOf[i]});
    std::stable_sort(result.windows.begin(), result.windows.end(),
                     [](const Ranked& a, const Ranked& b) { return a.window.start < b.window.start; });
    result.starts.reserve(samples.size());
    for (const Ranked& ranked : result.windows) {
        result.starts.push_back(ranked.window.start);
        result.longest = std::max(result.longest, ranked.window.end - ranked.window.start);
    }
    return result;
}

// Gives no median when fewer than levelWindows values remain after the overlapping windows are
// taken out.
std::optional<double> UsualLevels::medianBeside(std::int64_t levelWindows, const Measure& measure, double start,
                                                double end) {
    std::vector<std::size_t> removed;
    // A window that starts earlier than this has ended by start, since none is longer than
    // longest, so it cannot overlap. With longest 10 and start 100 the search begins at 90.
    auto at = std::lower_bound(measure.starts.begin(), measure.starts.end(), start - measure.longest);
    // Both comparisons are strict, so windows that merely touch the span stay in: 90 to 100 is
    // kept beside a span of 100 to 110.
    for (auto i = static_cast<std::size_t>(at - measure.starts.begin());
         i < measure.windows.size() && measure.windows[i].window.start < end; ++i)
        if (measure.windows[i].window.end > start) removed.push_back(measure.windows[i].rank);
    std::sort(removed.begin(), removed.end());
    const std::size_t n = measure.values.size() - removed.size();
    // The check against 1 matters even when levelWindows is zero or negative: with n at 0 the even
    // branch would wrap around at n / 2 - 1.
    if (n < 1 || static_cast<std::int64_t>(n) < levelWindows) return std::nullopt;
    // The k-th remaining value: step over each removed rank at or before it.
    const auto remaining = [&](std::size_t k) {
        // Needs the removed ranks in ascending order. With five values and ranks 1 and 3 removed,
        // k = 1 steps over rank 1 to index 2 and stops at rank 3, giving the middle of the
        // remaining 0, 2 and 4.
        std::size_t index = k;
        for (const std::size_t rank : removed) {
            if (rank > index) break;
            ++index;
        }
        return measure.values[index];
    };
    if (n % 2 == 1) return remaining(n / 2);
    return (remaining(n / 2 - 1) + remaining(n / 2)) / 2;
}

UsualLevels::Sample UsualLevels::Sample::of(const HintFacts& facts, const HintConfiguration& configuration) {
    Sample sample{facts.window, facts.serving, isExcluded(facts), {}};
    // Without a window, or when excluded, the values stay empty; Samples::add drops such a sample
    // anyway.
    if (sample.window && !sample.excluded) sample.values = samplesOf(facts, configuration);
    return sample;
}

UsualLevels UsualLevels::byServing(const std::vector<HintFacts>& windowFacts, const HintConfiguration& configuration) {
    return byServing(pointersTo(windowFacts), configuration);
}

UsualLevels UsualLevels::byServing(const std::vector<const HintFacts*>& windowFacts,
                                   const HintConfiguration& configuration) {
    return byServing(samplesOf(windowFacts, configuration));
}

UsualLevels UsualLevels::collect(const std::vector<HintFacts>& windowFacts, const SessionAnalyzer& analyzer,
                                 const HintConfiguration& configuration) {
    return collect(pointersTo(windowFacts), analyzer, configuration);
}

UsualLevels UsualLevels::collect(const std::vector<const HintFacts*>& windowFacts, const SessionAnalyzer& analyzer,
                                 const HintConfiguration& configuration) {
    return collect(samplesOf(windowFacts, configuration), analyzer, configuration);
}

UsualLevels::Samples::Samples(const std::vector<Sample>& samples) {
    for (const Sample& sample : samples) add(sample);
}

void UsualLevels::Samples::add(const Sample& sample) {
    if (!sample.window || sample.excluded) return;
    // The place is the index the serving will have in servings_, so both must grow together. A
    // repeated serving keeps its first place, and samples without a serving share one of their
    // own.
    auto [place, added] = servingPlaces_.emplace(sample.serving, static_cast<std::uint32_t>(servings_.size()));
    if (added) servings_.push_back(sample.serving);
    Kept kept{*sample.window, place->second, {}};
    // A missing value is stored as NaN, which levelsOf skips when it fills the lists.
    for (std::size_t i = 0; i < kept.values.size(); ++i)
        kept.values[i] = sample.values[i].value_or(std::numeric_limits<double>::quiet_NaN());
    kept_.push_back(kept);
}

namespace {

// The levels of the kept samples that `keep` takes, grouped by their serving BSS.
template <typename Keep>
UsualLevels levelsOf(const std::vector<std::optional<std::string>>& servings, const auto& kept, Keep keep) {
    using Values = std::array<std::vector<std::pair<double, TimeWindow>>, 5>;
    // A group is created at its first accepted sample, so a serving whose samples are all turned
    // down gets no entry in the result.
    std::vector<std::optional<Values>> grouped(servings.size());
    for (const auto& sample : kept) {
        if (!keep(sample)) continue;
        auto& group = grouped[sample.serving];
        if (!group) group.emplace();
        for (std::size_t i = 0; i < sample.values.size(); ++i)
            if (!std::isnan(sample.values[i])) (*group)[i].emplace_back(sample.values[i], sample.window);
    }
    UsualLevels levels;
    for (std::size_t place = 0; place < grouped.size(); ++place) {
        if (!grouped[place]) continue;
        auto& measures = levels.measures[servings[place]];
        // A list is pushed even when empty, because level finds each measure by its position.
        for (auto& list : *grouped[place]) measures.push_back(UsualLevels::measure(std::move(list)));
    }
    return levels;
}

} // namespace

UsualLevels UsualLevels::byServing(const std::vector<Sample>& samples) {
    const Samples kept(samples);
    return levelsOf(kept.servings_, kept.kept_, [](const auto&) { return true; });
}

UsualLevels UsualLevels::collect(const std::vector<Sample>& samples, const SessionAnalyzer& analyzer,
                                 const HintConfiguration& configuration) {
    return collect(Samples(samples), analyzer, configuration);
}

UsualLevels UsualLevels::collect(const Samples& samples, const SessionAnalyzer& analyzer, const HintConfiguration&) {
    // Without a client there is no timeline to check against, so every sample stays.
    if (!analyzer.client) return levelsOf(samples.servings_, samples.kept_, [](const auto&) { return true; });
    // Searched, not assumed in time order: a search's finding may come after later changes.
    const ConnectionTracker::ServingTimeline timeline(analyzer.client->connection().servingChanges);
    return levelsOf(samples.servings_, samples.kept_, [&](const Samples::Kept& sample) {
        // The last change at or before the window's start.
        const auto* change = timeline.at(sample.window.start);
        // A window before the first known change is kept whatever its serving. After that its
        // serving must match the change in force at its start, and a window without a serving is
        // dropped.
        const auto& serving = samples.servings_[sample.serving];
        return !change || (serving && change->bssid.description() == *serving);
    });
}

// The windows overlapping start to end are left out, so the span under judgement does not
// influence the level it is compared with. An unknown serving yields a level with nothing filled
// in.
UsualLevel UsualLevels::level(const std::optional<std::string>& serving, const HintConfiguration& configuration,
                              const UsualLevels& levels, double start, double end) {
    UsualLevel level;
    const auto found = levels.measures.find(serving);
    if (found == levels.measures.end() || found->second.size() < 5) return level;
    const auto& m = found->second;
    const auto median = [&](std::size_t i) { return medianBeside(configuration.levelWindows, m[i], start, end); };
    level.retryBit = median(0);
    level.mist = median(1);
    level.client = median(2);
    level.downlinkSuccess = median(3);
    level.uplinkSuccess = median(4);
    return level;
}

// True only when both directions show one of their two loss signs; one direction alone is not
// enough.
bool needsUsualLevel(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto losses = Losses::analyze(facts, configuration);
    return (losses.downLow || losses.bySentAgain) && (losses.upLow || losses.upBySentAgain);
}

QuestionGrades windowGrades(const std::vector<Check>& checks, const HintFacts& facts,
                            const HintConfiguration& configuration) {
    QuestionGrades grades;
    const auto grade = [&](const HintFacts& graded) {
        // An answer without a grade leaves its question out of the map, and a later graded answer
        // to the same question replaces an earlier one.
        for (const Answer& answer : gradeQuestions(checks, graded, configuration))
            if (answer.grade) grades[answer.question] = *answer.grade;
    };
    // When the facts carry an untested reason, grading runs on a copy without the two success
    // values, so they cannot affect the grades and the caller's facts stay unchanged.
    if (facts.untestedReason()) {
        HintFacts without = facts;
        without.downlinkSuccess.reset();
        without.uplinkSuccess.reset();
        grade(without);
    } else {
        grade(facts);
    }
    return grades;
}

} // namespace veltrane::HintEngine
