#include "hints/rules/JoinRules.hpp"
#include "hints/rules/RuleText.hpp"
#include "hints/rules/Wording.hpp"

#include "hints/base/JudgingWork.hpp"
#include "host/Notation.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace veltrane::HintEngine {

const std::set<std::int64_t>& refusedStatusCodes() {
    static const std::set<std::int64_t> codes{17, 37, 53, 54, 55, 82};
    return codes;
}

const std::set<std::int64_t>& incompatibleStatusCodes() {
    static const std::set<std::int64_t> codes{10, 13, 18, 31, 40, 41, 42, 43, 44, 45, 46, 72};
    return codes;
}

static std::vector<std::int64_t> distinctStatuses(const std::vector<HintFacts::Refusal>& refusals) {
    std::vector<std::int64_t> statuses;
    for (const auto& refusal : refusals)
        if (std::find(statuses.begin(), statuses.end(), refusal.status) == statuses.end())
            statuses.push_back(refusal.status);
    return statuses;
}

static std::string statusesText(const std::vector<HintFacts::Refusal>& refusals, bool bracketed) {
    std::string text = RuleText::timesWords(static_cast<std::int64_t>(refusals.size()), "");
    if (!text.empty()) text += ", ";
    const auto statuses = distinctStatuses(refusals);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        text += (i ? "; " : "") + ("status " + Notation::integer(statuses[i]));
        if (const auto name = Codes::statusName(statuses[i]))
            text += bracketed ? " (" + std::string(*name) + ")" : ": " + std::string(*name);
    }
    return RuleText::upperFirst(text + ".");
}

std::string refusedStatusesText(const std::vector<HintFacts::Refusal>& refusals) {
    return statusesText(refusals, false);
}

std::string incompatibleStatusesText(const std::vector<HintFacts::Refusal>& refusals) {
    return statusesText(refusals, true);
}

std::string refusalStatusList(const std::vector<HintFacts::Refusal>& refusals) {
    std::vector<std::string> words;
    for (const auto status : distinctStatuses(refusals)) words.push_back(Notation::integer(status));
    return naturalList(words);
}

std::vector<Evidence> refusalEvidence(const std::vector<HintFacts::Refusal>& refusals, const std::string& threshold) {
    struct Group {
        bool association;
        std::int64_t status;
        std::int64_t count;
    };
    // In the order each kind was first met, looked up by key.
    std::vector<Group> groups;
    std::map<std::pair<bool, std::int64_t>, std::size_t, JudgingWork::CountedLess> slots;
    for (const auto& refusal : refusals) {
        const auto [slot, added] = slots.try_emplace({refusal.association, refusal.status}, groups.size());
        if (added)
            groups.push_back({refusal.association, refusal.status, 1});
        else
            ++groups[slot->second].count;
    }
    std::vector<Evidence> evidence;
    for (const auto& group : groups)
        evidence.push_back({group.association ? "refused association" : "refused authentication",
                            "status " + Notation::integer(group.status) + RuleText::timesWords(group.count), threshold,
                            Evidence::Source::sensor});
    return evidence;
}

} // namespace veltrane::HintEngine
