// The search for a client gone quiet: capA tries where Mist last placed it when that place is new
// and fresh, and sweeps otherwise; capB holds the channel it was lost on; both capture broadly. The
// search ends at the next batch once the client was heard often enough on a BSS of known channel,
// or once on a BSS that Mist named.

#include "live/plan/LivePlan.hpp"
#include "live/plan/PlanRules.hpp"

#include "sensor/CaptureFilter.hpp"

#include <algorithm>

namespace veltrane {

using Kind = SessionMetadata::Capture::Kind;

// How much older than the loss a Mist place may be and still be tried.
static constexpr double mistSlack = 2; // s
// The client is found on a BSS with more than this many of its frames, unless Mist named the BSS.
static constexpr std::int64_t fewestFound = 2;

static LiveSearch liveSearch(const LivePlan::Search& search) {
    return LiveSearch{search.lost.mac, search.began, search.attempt, search.holding};
}

void LivePlan::startSearch(Focus& focus, Step& s) {
    if (!heard) return;
    const auto lostPi = heard->pi;
    const auto lostMac = s.macTime(lostPi);
    const auto startedPi = newest ? std::max(lostPi, *newest) : lostPi;
    if (context) {
        s.add(Command::StopSweep{Radio::capB});
        context.reset();
    }
    pendingTarget.reset();
    s.add(Command::StopCaptures{});
    SessionAnalyzer::ClientSearch clientSearch;
    clientSearch.lost = lostPi;
    clientSearch.started = startedPi;
    s.add(Command::SearchStarted{SessionMetadata::Search::beginning(lostMac, s.now), clientSearch});

    // The lock the client was lost on.
    std::optional<LockProposal::Lock> lost = proposal.capA;
    if (lastBSS) {
        if (auto lock = proposeLocks(lastBSS->bssid, s).capA) lost = std::move(lock);
    }
    Search search;
    search.lost = Heard{lostMac, lostPi};
    search.began = s.now;
    search.started = startedPi;
    search.serving = lost && lost->bssid() ? *lost->bssid() : focus.serving;
    if (lost) search.lostOn = lost->channel();
    if (lost && uses(Radio::capB)) search.holding = lost->channel();
    searchRadios(search, search.holding.has_value(), s);
    focus.search = std::move(search);
}

void LivePlan::resumeSearch(Search& search, Step& s) {
    // capB captures again what it captured in the search: its held channel, or where a refused
    // hold left it.
    const auto capB = captured.find(Radio::capB);
    const bool capBSearched = capB != captured.end() && capB->second.kind == Kind::discovery;
    searchRadios(search, uses(Radio::capB) && (search.holding || capBSearched), s);
}

void LivePlan::searchRadios(Search& search, bool capB, Step& s) {
    const auto filter = CaptureFilter::contextExpression(planrules::list(captureAddresses(s)));
    if (capB) {
        if (search.holding) {
            // Heard as a lock on that channel would be, with the monitor width and centre it gives.
            const LockProposal::Lock hold(Radio::capB, std::nullopt, *search.holding, LockProposal::Reason::Serving{});
            s.add(Command::Tune{hold.tune(), SessionMetadata::Tune::Reason("search: the client\u2019s last channel")});
        }
        capture(Radio::capB, Kind::discovery, filter, std::nullopt, s);
    }
    if (const auto location = freshMistLocation(search)) goToMist(*location, search, s);
    else sweepSearch(search, s);
    capture(Radio::capA, Kind::discovery, filter, std::nullopt, s);
}

std::optional<MistLocation> LivePlan::freshMistLocation(const Search& search) const {
    if (!mist) return std::nullopt;
    const auto& place = *mist;
    if (!(place.time >= search.lost.mac - mistSlack)) return std::nullopt;
    const bool repeatsLoss = place.bssid && *place.bssid == search.serving &&
                             !(search.lostOn && place.channel.primaryMHz != search.lostOn->primaryMHz);
    if (repeatsLoss) return std::nullopt;
    if (search.holding && search.holding->primaryMHz == place.channel.primaryMHz) return std::nullopt;
    const bool tried = std::any_of(search.tried.begin(), search.tried.end(), [&](const MistLocation& earlier) {
        return earlier.bssid == place.bssid && earlier.channel == place.channel;
    });
    if (tried) return std::nullopt;
    return place;
}

void LivePlan::goToMist(const MistLocation& location, Search& search, Step& s) {
    if (!search.onMist && !search.swept.empty()) s.add(Command::StopSweep{Radio::capA});
    std::string name;
    if (location.name) name = *location.name;
    else if (location.bssid) name = location.bssid->description();
    else name = "the client\u2019s AP";
    // Mist's own width is not trusted: 20 MHz holds the primary whatever the BSS's width.
    s.add(Command::Tune{SensorCommand::Tune{Radio::capA, location.channel.primaryMHz, 20, std::nullopt},
                        SessionMetadata::Tune::Reason("search: Mist, " + name)});
    s.add(Command::Mark{Milestone::mistChannel});
    search.onMist = s.now;
    search.tried.push_back(location);
    search.attempt = LiveSearch::Attempt::Mist{location};
    s.update(Update::Searching{liveSearch(search)});
}

void LivePlan::sweepSearch(Search& search, Step& s) {
    auto channels = planrules::withSixGHz(searchChannels, s.analyzer.table.entries, sixGHz);
    search.onMist.reset();
    search.swept = channels;
    search.hops = 0;
    s.add(Command::Sweep{Radio::capA, std::move(channels)});
    search.attempt = LiveSearch::Attempt::Sweep{static_cast<int>(search.swept.size())};
    s.update(Update::Searching{liveSearch(search)});
}

void LivePlan::searchTick(Focus& focus, Step& s) {
    auto& search = *focus.search;
    if (const auto location = freshMistLocation(search)) return goToMist(*location, search, s);
    if (search.onMist && s.now - *search.onMist >= options.mistDwell) sweepSearch(search, s);
}

void LivePlan::searchHop(Focus& focus, Step& s) {
    auto& search = *focus.search;
    if (search.onMist || !planrules::completesRound(search.hops, search.swept)) return;
    if (!planrules::widened(search.swept, s.analyzer.table.entries, sixGHz)) return;
    search.hops = 0;
    s.add(Command::Sweep{Radio::capA, search.swept});
    search.attempt = LiveSearch::Attempt::Sweep{static_cast<int>(search.swept.size())};
    s.update(Update::Searching{liveSearch(search)});
}

std::optional<LivePlan::Arrival::Found> LivePlan::arrivalCandidate(const veltrane::Frame& frame, Focus& focus,
                                                                   Step& s) {
    if (!s.analyzer.client || !frame.ta) return std::nullopt;
    const auto& addresses = s.analyzer.client->clientAddresses();
    if (!addresses.contains(*frame.ta)) return std::nullopt;
    const auto bssid = bssidOf(frame, addresses);
    if (!bssid) return std::nullopt;
    auto& search = *focus.search;
    const auto frames = search.seen[*bssid] += 1;
    const bool named = std::any_of(search.tried.begin(), search.tried.end(),
                                   [&](const MistLocation& tried) { return tried.bssid == bssid; });
    if (frames <= fewestFound && !named) return std::nullopt;
    const auto channel = tableChannel(s, *bssid);
    if (!channel) return std::nullopt;
    return Arrival::Found{*bssid, *channel, frame.time};
}

void LivePlan::endSearch(const Arrival::Found& found, Focus& focus, Step& s) {
    if (focus.search) {
        const auto search = std::move(*focus.search);
        if (!search.onMist && !search.swept.empty()) s.add(Command::StopSweep{Radio::capA});
        focus.search.reset();
        s.add(Command::StopCaptures{});
        SessionMetadata::Search record = SessionMetadata::Search::beginning(search.lost.mac, search.began);
        record.found = s.macTime(found.time);
        record.bssid = found.bssid;
        record.ended = s.now;
        SessionAnalyzer::ClientSearch clientSearch;
        clientSearch.lost = search.lost.pi;
        clientSearch.started = search.started;
        clientSearch.found = found.time;
        clientSearch.bssid = found.bssid;
        s.add(Command::SearchEnded{record, clientSearch});
    }
    heard = Heard{s.now, found.time};
    s.update(Update::Discovered{found.bssid, found.channel});
    settleOn(found.bssid, found.channel, focus, s);
}

} // namespace veltrane
