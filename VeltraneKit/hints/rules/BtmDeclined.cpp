/*
 * Judges how often the client declined the AP's requests to move, using the responses the sensor
 * captured and the count from Mist. The total or the number with disassociation imminent must
 * reach its limit; below both, the rule passes or says why it cannot tell. The evidence is then
 * gathered, and the outcome blames the client only if neither a reference client that declined too
 * nor a lack of candidates offers another explanation.
 */
#include "hints/rules/RoamRules.hpp"

#include "events/CodeTables.hpp"
#include "hints/rules/UntestedReasons.hpp"
#include "host/Notation.hpp"

#include <algorithm>

namespace veltrane::HintEngine {

namespace {

using Response = HintFacts::BTM::Response;

// An unknown candidate count does not equal 0, so only a request known to have listed none
// matches.
bool withoutCandidate(const Response& response) { return response.candidates == std::int64_t{0}; }

// Gives one row per distinct status, with the number of times added from the second on: three
// responses with status 6 and one with status 1 make two rows, the first ending in "3 times".
std::vector<Evidence> statusRows(const std::vector<Response>& declined) {
    std::vector<std::int64_t> statuses;
    for (const auto& response : declined) appendIfMissing(statuses, response.status);
    std::vector<Evidence> rows;
    for (const auto status : statuses) {
        std::string value = Notation::integer(status);
        if (auto name = Codes::btmStatusName(status)) value += ": " + std::string(*name);
        const auto times = std::count_if(declined.begin(), declined.end(),
                                         [&](const Response& response) { return response.status == status; });
        if (times >= 2) value += ", " + Notation::integer(times) + " times";
        rows.push_back({"response status", value, std::nullopt});
    }
    return rows;
}

} // namespace

Check::Result btmDeclined(const HintFacts& facts, const HintConfiguration& configuration) {
    const auto declined = facts.btm.declined();
    const auto seen = static_cast<std::int64_t>(declined.size());
    const auto imminent = static_cast<std::int64_t>(
        std::count_if(declined.begin(), declined.end(), [](const Response& response) { return response.imminent; }));
    const std::int64_t mist = facts.btm.mistDeclined.value_or(0);
    // The two counts can cover the same responses, so the larger is taken and not the sum: 3 seen
    // and 5 from Mist give 5.
    const std::int64_t counted = std::max(seen, mist);

    if (counted < configuration.btmDeclined && imminent < configuration.btmDeclinedImminent) {
        if (!facts.serving) return Check::Untested{std::string(UntestedReason::clientNotSeen)};
        // Encrypted frames may hide declines from the sensor, so without a count from Mist a low
        // number proves nothing.
        if (!facts.btm.mistDeclined && facts.btm.encrypted)
            return Check::Untested{std::string(UntestedReason::btmEncrypted)};
        return Check::Passed{};
    }

    // Mist's count outweighs the sensor's when it is the larger: Mist hears frames the sensor missed.
    const bool byMist = mist > seen;
    // Declines can outnumber the requests that were captured. Raising the total to the count
    // avoids a text such as "3 of 2".
    const std::int64_t asked = std::max(facts.btm.requests, counted);
    std::string requests;
    if (asked == 1)
        requests = "a BTM request";
    else if (byMist)
        requests = Notation::integer(counted) + " BTM requests";
    else
        requests = Notation::integer(seen) + " of " + Notation::integer(asked) + " BTM requests";

    Hint hint;
    hint.title = "Declines to move";
    hint.evidence.push_back({"BTM requests declined",
                             byMist ? Notation::integer(counted)
                                    : Notation::integer(seen) + " of " + Notation::integer(asked),
                             "\u2265 " + Notation::integer(configuration.btmDeclined) + ", or " +
                                 Notation::integer(configuration.btmDeclinedImminent) + " with disassociation imminent",
                             byMist ? Evidence::Source::mist : Evidence::Source::sensor});
    if (imminent > 0) hint.evidence.push_back({"with disassociation imminent", Notation::integer(imminent), std::nullopt});
    for (auto& row : statusRows(declined)) hint.evidence.push_back(std::move(row));
    // Both numbers of this row come from the sensor's responses, even when the headline count is
    // Mist's.
    const auto empty = std::count_if(declined.begin(), declined.end(), withoutCandidate);
    if (empty > 0)
        hint.evidence.push_back({"requests without a candidate", Notation::integer(empty) + " of " + Notation::integer(seen),
                                 std::nullopt});

    std::string base = "The client declined " + requests + ". The AP asked it to move to another AP";
    if (imminent == 0)
        base += ".";
    else if (imminent == counted)
        base += ", with disassociation imminent.";
    else
        base += ", " + Notation::integer(imminent) + " with disassociation imminent.";

    const auto& reference = facts.reference;
    // The check for empty is needed because all_of is true for an empty list, which would make a
    // count from Mist alone look like a lack of candidates. One decline with another status and a
    // possible candidate is enough to make this false.
    const bool noCandidate = !declined.empty() && std::all_of(declined.begin(), declined.end(), [](const Response& r) {
        return btmNoCandidateStatuses.contains(r.status) || withoutCandidate(r);
    });
    // The reference counts only on the same BSS as the client. It is tested before the candidates,
    // so its wording wins when both explanations hold.
    if (reference && reference->serving == facts.serving && reference->btmDeclined > 0) {
        hint.evidence.push_back({"reference client on the BSS declined", Notation::integer(reference->btmDeclined),
                                 std::nullopt, Evidence::Source::reference});
        hint.outcome = Outcome::undecided;
        hint.text = base + " The reference client on its BSS declined as well.";
        hint.shortText = "The client declined " + requests + ", the reference client too";
    } else if (noCandidate) {
        hint.outcome = Outcome::undecided;
        hint.text = base + " Its answer or the AP\u2019s list gave it no candidate to go to.";
        hint.shortText = "The client declined " + requests + ", with no suitable candidate";
    } else {
        hint.outcome = Outcome::clientSide;
        hint.text = base;
        hint.shortText = "The client declined " + requests + (imminent > 0 ? ", disassociation imminent" : "");
    }
    // A count from Mist alone has no frame to point at.
    if (!declined.empty()) hint.time = declined.front().time;
    return hint;
}

} // namespace veltrane::HintEngine
