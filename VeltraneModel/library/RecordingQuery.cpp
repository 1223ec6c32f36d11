/*
 * Decides which recordings pass a search text and a set of facets, and counts the values those
 * facets can take. matches rejects at the first facet or word that fails, while parts turns the
 * same active filters into chip titles. choices goes once over a list and counts recordings per
 * value, and showsSection judges from those counts whether a section is worth offering.
 */
#include "library/RecordingQuery.hpp"

#include "library/LibraryText.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <unordered_map>

namespace veltrane {

// Lower-cased because matches compares the words with texts and address digits that are lower-case
// themselves.
std::vector<std::string> RecordingQuery::words() const {
    return LibraryText::splitAtWhiteSpace(LibraryText::lowerCased(text));
}

// A word written as part of an address: its hexadecimal digits, at least four, found in one of
// the addresses starting on a byte boundary.
static bool fitsAnAddress(std::string_view word, const std::vector<std::string>& hexAddresses) {
    // Separators are dropped, so "aa:bb:c" becomes "aabbc"; an odd number of digits is allowed,
    // the last one being half a byte.
    std::string fragment;
    for (const char c : word) {
        if (c == ':' || c == '-' || c == '.') continue;
        // One other character, an upper-case digit included, means that the word is no address, so
        // words must come in lower-cased.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        fragment += c;
    }
    if (fragment.size() < 4) return false;
    for (const auto& address : hexAddresses) {
        // In "a1b2c3d4e5f6" the fragment "b2c3" fits at 2, while "1b2c" occurs only at 1, in the
        // middle of a byte. The search goes on from at + 1 so that overlapping places count: in
        // "0aaaaa123456", "aaaa" is found at 1 first and then fits at 2.
        for (auto at = address.find(fragment); at != std::string::npos; at = address.find(fragment, at + 1))
            if (at % 2 == 0) return true;
    }
    return false;
}

// Splits the text anew on each call.
bool RecordingQuery::matches(const RecentRecording& recording) const { return matches(recording, words()); }

bool RecordingQuery::matches(const RecentRecording& recording, const std::vector<std::string>& words) const {
    switch (outcome.kind) {
    case OutcomeFilter::Kind::any: break;
    case OutcomeFilter::Kind::notJudged:
        if (recording->outcome) return false;
        break;
    case OutcomeFilter::Kind::outcome:
        // An empty optional differs from every value, so a recording not judged fails here without
        // a test of its own; the site below works the same way.
        if (recording->outcome != outcome.outcome) return false;
        break;
    }
    if (rule && std::find(recording->findings.begin(), recording->findings.end(), *rule) == recording->findings.end())
        return false;
    switch (site.kind) {
    case SiteFilter::Kind::any: break;
    case SiteFilter::Kind::noSite:
        if (recording->site) return false;
        break;
    case SiteFilter::Kind::site:
        if (recording->site != site.name) return false;
        break;
    }
    if (ap) {
        // Kept in a variable because apNames returns a new vector each time: begin and end from
        // two calls would belong to different vectors.
        auto names = recording.apNames();
        if (std::find(names.begin(), names.end(), *ap) == names.end()) return false;
    }
    if (client && recording->client != client) return false;
    for (const auto& word : words) {
        // A hit anywhere in the text is enough, also inside a longer word. Only a word not found
        // there is tried as part of an address, which lets an address match however its separators
        // are written.
        if (recording.searchText().find(word) != std::string::npos) continue;
        if (!fitsAnAddress(word, recording.hexAddresses())) return false;
    }
    return true;
}

std::vector<std::pair<RecordingQuery::Part, std::string>> RecordingQuery::parts() const {
    std::vector<std::pair<Part, std::string>> chips;
    // The chip shows the words as searched, not as typed: "Foo Bar" gives “foo bar”. A text
    // without words gives no chip, just as it filters nothing in matches.
    if (auto searched = words(); !searched.empty()) {
        std::string title = "\u201c";
        for (std::size_t i = 0; i < searched.size(); ++i) title += (i ? " " : "") + searched[i];
        chips.emplace_back(Part::text, title + "\u201d");
    }
    if (site.kind != SiteFilter::Kind::any)
        chips.emplace_back(Part::site, site.kind == SiteFilter::Kind::noSite ? std::string("No site") : site.name);
    if (ap) chips.emplace_back(Part::ap, *ap);
    if (client) chips.emplace_back(Part::client, client->description());
    if (outcome.kind != OutcomeFilter::Kind::any)
        chips.emplace_back(Part::outcome, outcome.kind == OutcomeFilter::Kind::notJudged ? std::string("Not judged")
                                                                                         : outcomeWord(outcome.outcome));
    if (rule) chips.emplace_back(Part::rule, rule->rawValue);
    return chips;
}

RecordingQuery::Choices RecordingQuery::choices(const std::vector<RecentRecording>& recordings) {
    std::unordered_map<std::string, int> sites, aps, rules;
    int noSite = 0, notJudged = 0;
    // Indexed by the number behind Outcome, so its values must stay within 0 to 5; a further one
    // needs a larger array.
    std::array<int, 6> outcomes{};
    std::unordered_map<MACAddress, std::size_t> clientIndex;
    Choices result;
    result.recordings = recordings.size();
    for (const auto& recording : recordings) {
        if (recording->site) ++sites[*recording->site];
        else ++noSite;
        for (const auto& name : recording.apNames()) ++aps[name];
        if (recording->client) {
            // The size before the push is the index the new entry is about to take. For clients A,
            // B, A the indices are 0 and 1, and the third recording finds 0 and raises A's count
            // to 2. Indices stay right when the vector grows, where pointers would not.
            auto [at, added] = clientIndex.try_emplace(*recording->client, result.clients.size());
            if (added) result.clients.push_back({*recording->client, 0});
            ++result.clients[at->second].count;
        }
        if (recording->outcome) ++outcomes[static_cast<std::size_t>(*recording->outcome)];
        else ++notJudged;
        // A rule found several times in one recording counts once, since the number stands for
        // recordings, not findings.
        std::set<std::string_view> seen;
        for (const auto& rule : recording->findings)
            if (seen.insert(rule.rawValue).second) ++rules[rule.rawValue];
    }

    // Highest count first, equal counts by name in code-point order (UTF-8 byte order).
    auto byCount = [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; };
    // Copied out because an unordered map has no dependable order. Names are unique there, so
    // byCount leaves no ties.
    std::vector<std::pair<std::string, int>> sorted(sites.begin(), sites.end());
    std::sort(sorted.begin(), sorted.end(), byCount);
    for (auto& [name, count] : sorted) result.sites.push_back({SiteFilter::site(name), count});
    if (noSite) result.sites.push_back({SiteFilter::noSite(), noSite});

    sorted.assign(aps.begin(), aps.end());
    std::sort(sorted.begin(), sorted.end(), byCount);
    for (auto& [name, count] : sorted) result.aps.push_back({name, count});

    // Outcomes that no recording has are left out.
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i]) result.outcomes.push_back({OutcomeFilter::of(static_cast<Outcome>(i)), outcomes[i]});
    if (notJudged) result.outcomes.push_back({OutcomeFilter::notJudged(), notJudged});

    sorted.assign(rules.begin(), rules.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, count] : sorted) result.rules.push_back({RuleName(name), count});
    return result;
}

bool RecordingQuery::Choices::showsSection(Section section) const {
    // One AP found in 7 of 10 recordings is offered, as choosing it narrows the list; found in all
    // 10 it is not. `firstCount` matters only for a single entry, and the 0 passed for an empty
    // list avoids reading its first element.
    auto offers = [&](std::size_t entries, int firstCount) {
        return entries >= 2 || (entries == 1 && static_cast<std::size_t>(firstCount) != recordings);
    };
    switch (section) {
    case Section::site: return offers(sites.size(), sites.empty() ? 0 : sites[0].count);
    case Section::ap: return offers(aps.size(), aps.empty() ? 0 : aps[0].count);
    case Section::client: return offers(clients.size(), clients.empty() ? 0 : clients[0].count);
    case Section::outcome: return offers(outcomes.size(), outcomes.empty() ? 0 : outcomes[0].count);
    case Section::rule: return !rules.empty();
    }
    return false;
}

} // namespace veltrane
