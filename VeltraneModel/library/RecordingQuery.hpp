#pragma once

// The start window's filter of its recordings: a search text and five facets, the rule of which
// recordings pass, the chips of the active filters, and the choices the filter column offers.

#include "decode/base/MACAddress.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"
#include "library/RecentRecording.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

struct RecordingQuery {
    struct SiteFilter {
        enum class Kind { site, any, noSite };
        Kind kind = Kind::any;
        std::string name; ///< for `site` only

        static SiteFilter any() { return {}; }
        static SiteFilter noSite() { return {Kind::noSite, {}}; }
        static SiteFilter site(std::string name) { return {Kind::site, std::move(name)}; }
        friend bool operator==(const SiteFilter&, const SiteFilter&) = default;
    };

    struct OutcomeFilter {
        enum class Kind { outcome, any, notJudged };
        Kind kind = Kind::any;
        Outcome outcome = Outcome::undecided; ///< for `outcome` only

        static OutcomeFilter any() { return {}; }
        static OutcomeFilter notJudged() { return {Kind::notJudged, Outcome::undecided}; }
        static OutcomeFilter of(Outcome outcome) { return {Kind::outcome, outcome}; }
        friend bool operator==(const OutcomeFilter&, const OutcomeFilter&) = default;
    };

    // The kinds of chip, in the order the chips are shown.
    enum class Part { text, site, ap, client, outcome, rule };

    struct Choices {
        struct Site {
            SiteFilter choice;
            int count = 0;
            friend bool operator==(const Site&, const Site&) = default;
        };
        struct AP {
            std::string name;
            int count = 0;
            friend bool operator==(const AP&, const AP&) = default;
        };
        struct Client {
            MACAddress address;
            int count = 0;
            friend bool operator==(const Client&, const Client&) = default;
        };
        struct OutcomeChoice {
            OutcomeFilter choice;
            int count = 0;
            friend bool operator==(const OutcomeChoice&, const OutcomeChoice&) = default;
        };
        struct Rule {
            RuleName rule;
            int count = 0;
            friend bool operator==(const Rule&, const Rule&) = default;
        };
        enum class Section { site, ap, client, outcome, rule };

        std::vector<Site> sites;           ///< by count, then name; no site last
        std::vector<AP> aps;               ///< by count, then name
        std::vector<Client> clients;       ///< in order of first appearance
        std::vector<OutcomeChoice> outcomes; ///< in the order of Outcome; not judged last
        std::vector<Rule> rules;           ///< by name
        std::size_t recordings = 0;        ///< how many recordings the counts cover

        // A section offers a choice unless its one entry covers every recording; rules always do
        // when there is one.
        bool showsSection(Section section) const;
    };

    std::string text;
    OutcomeFilter outcome;
    std::optional<RuleName> rule;
    SiteFilter site;
    std::optional<std::string> ap;
    std::optional<MACAddress> client;

    // The search text lower-cased and split at white space.
    std::vector<std::string> words() const;
    // Whether the recording passes every active facet and holds every word.
    bool matches(const RecentRecording& recording) const;
    // The same with the words taken once, for a caller that filters a whole list.
    bool matches(const RecentRecording& recording, const std::vector<std::string>& words) const;
    // One chip per active filter, in Part order, with its title.
    std::vector<std::pair<Part, std::string>> parts() const;

    // The facets' values over all recordings, each with the number of recordings it covers.
    static Choices choices(const std::vector<RecentRecording>& recordings);

    friend bool operator==(const RecordingQuery&, const RecordingQuery&) = default;
};

} // namespace veltrane

template <>
struct std::hash<veltrane::RecordingQuery::SiteFilter> {
    std::size_t operator()(const veltrane::RecordingQuery::SiteFilter& filter) const noexcept {
        return std::hash<std::string>{}(filter.name) * 3 + static_cast<std::size_t>(filter.kind);
    }
};

template <>
struct std::hash<veltrane::RecordingQuery::OutcomeFilter> {
    std::size_t operator()(const veltrane::RecordingQuery::OutcomeFilter& filter) const noexcept {
        return static_cast<std::size_t>(filter.outcome) * 3 + static_cast<std::size_t>(filter.kind);
    }
};
