/*
 * Makes the Mist task's extra reads and remembers which APs the client's statistics named and
 * when. noteAP fills seen_, readAPEvents picks its searches from it and records in eventsFrom_
 * where an AP's next search starts, and forgetPastTheBound trims both maps together. The single
 * reads change no state here and turn an exception into an empty result.
 */
#include "live/plan/run/MistReads.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace veltrane {

bool MistReads::noteAP(MACAddress ap, double at) {
    // try_emplace leaves an existing time alone, so the gap is measured before the time is
    // renewed. Named at 0, 600 and 1600, an AP counts as new at 0, as followed at 600, and as new
    // again at 1600 because 1000 s have passed.
    const auto [place, added] = seen_.try_emplace(ap, at);
    const bool followed = !added && at - place->second <= followFor;
    // Keeps the time from going back when an older poll is noted late.
    place->second = std::max(place->second, at);
    if (added && seen_.size() > apsKept) forgetPastTheBound(at);
    return !followed;
}

void MistReads::forgetPastTheBound(double now) {
    // An AP not named within the overlap is not searched and would count as new when named again:
    // forgetting it changes only where its next search starts.
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (now - it->second > followFor) {
            eventsFrom_.erase(it->first);
            it = seen_.erase(it);
        } else {
            ++it;
        }
    }
    if (seen_.size() <= apsKept) return;
    std::vector<std::pair<double, MACAddress>> byNamed;
    byNamed.reserve(seen_.size());
    for (const auto& [ap, named] : seen_) byNamed.emplace_back(named, ap);
    std::sort(byNamed.begin(), byNamed.end());
    // byNamed starts with the longest unnamed: with 1001 APs only index 0 satisfies i + 1000 <
    // 1001 and is erased.
    for (std::size_t i = 0; i + apsKept < byNamed.size(); ++i) {
        seen_.erase(byNamed[i].second);
        eventsFrom_.erase(byNamed[i].second);
    }
}

std::vector<MistAPEvent> MistReads::readAPEvents(double now, double defaultStart) {
    struct Search {
        double lastNamed;
        MACAddress ap;
        double start;
    };
    std::vector<Search> searches;
    for (const auto& [ap, lastNamed] : seen_) {
        if (now - lastNamed > followFor) continue;
        const auto from = eventsFrom_.find(ap);
        searches.push_back({lastNamed, ap, from == eventsFrom_.end() ? defaultStart : from->second});
    }
    if (searches.size() > searchedPerRound) {
        // The APs named last are where the client is and has just been.
        std::stable_sort(searches.begin(), searches.end(),
                         [](const Search& a, const Search& b) { return a.lastNamed > b.lastNamed; });
        searches.resize(searchedPerRound);
    }
    std::mutex mutex;
    std::vector<MistAPEvent> events;
    std::vector<MACAddress> read;
    // The jthreads of a batch join when children goes out of scope, so 32 searches run as four
    // batches of eight, and a stop is also checked between batches.
    for (std::size_t first = 0; first < searches.size() && !stop_.stop_requested(); first += searchesAtOnce) {
        std::vector<std::jthread> children;
        const std::size_t last = std::min(searches.size(), first + searchesAtOnce);
        children.reserve(last - first);
        for (std::size_t i = first; i < last; ++i)
            children.emplace_back([&, ap = searches[i].ap, start = searches[i].start] {
                std::vector<MistAPEvent> answer;
                try {
                    answer = client_.apEvents(site_, ap, start, now, stop_);
                } catch (...) {
                    // An exception leaving the thread would end the program. Returning here keeps
                    // the AP out of read, so its next start stays as it was.
                    return;
                }
                std::lock_guard lock(mutex);
                read.push_back(ap);
                events.insert(events.end(), std::make_move_iterator(answer.begin()),
                              std::make_move_iterator(answer.end()));
            });
    }
    // The threads have been joined, so no lock is needed. After a search at 10000 the next one
    // starts at 9100, or at defaultStart if that is later.
    for (const auto& ap : read) eventsFrom_[ap] = std::max(defaultStart, now - 900);
    return events;
}

std::optional<MistDeviceStats> MistReads::readAPStats(const std::string& apID) const {
    try {
        return client_.deviceStats(site_, apID, stop_);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<MistClientStats>> MistReads::readAPClients(const std::string& apID,
                                                                     const std::optional<std::string>& band) const {
    if (!band) return std::nullopt;
    try {
        return client_.deviceClients(site_, apID, stop_);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<MistWLANSettings> MistReads::readWLAN(const std::string& ssid, const std::optional<std::string>& apID,
                                                    const std::optional<std::string>& wlanID, double now) const {
    try {
        return MistWLANSettings::load(client_, site_, ssid, apID, wlanID, now, stop_);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace veltrane
