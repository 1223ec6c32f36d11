/*
 * Fetches the clients of an AP and condenses those on one band into a snapshot of signal and retry
 * share per client. The first pass over the band finds the newest sighting, because staleness is
 * measured from it; the second filters, and feeds each remaining client to its own counter
 * tracker. Frame counts are growth between two reads, so the same tracker has to be passed to
 * successive calls. At the end the tracker is cut down to the addresses of this read, so that it
 * cannot grow without limit.
 */
#include "mist/MistRadioClients.hpp"

#include "mist/MistClient.hpp"
#include "mist/MistClientStats.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace veltrane {

std::vector<MistClientStats> MistClient::deviceClients(const std::string& site, const std::string& device,
                                                       std::stop_token stop) const {
    const MistJSON answer = get(MistRequest::listOf({"sites", site, "stats", "devices", device, "clients"}), stop);
    std::vector<MistClientStats> clients;
    // An answer that is not an array gives an empty list.
    if (const auto* elements = answer.arrayValue()) {
        clients.reserve(elements->size());
        // Only the fields are read from a radio's clients: a copy of each element kept beside them
        // would double what an answer of a hundred thousand clients takes.
        for (const auto& element : *elements) {
            clients.emplace_back(element);
            clients.back().raw = MistJSON();
        }
    }
    return clients;
}

static constexpr double noSNR = -std::numeric_limits<double>::infinity();

// Needs at least one value, since with none the index middle − 1 would wrap around. Works on its
// own copy, which it sorts: {10, 20, 30, 40} gives 20/2 + 30/2 = 25.
static double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    return values[middle - 1] / 2 + values[middle] / 2; // halves first: the sum of two large ones overflows
}

// None means the counter is missing from the deltas, which differs from a growth of 0.
static std::optional<std::int64_t> growthOf(const MistCounterDeltas& deltas, MistCounter counter) {
    const auto found = deltas.values.find(counter);
    if (found == deltas.values.end()) return std::nullopt;
    return found->second;
}

MistRadioClients MistRadioClients::fromDeviceClients(const std::vector<MistClientStats>& clients,
                                                     std::optional<MACAddress> ap, const std::string& band,
                                                     std::optional<std::int64_t> channel, double time,
                                                     const std::set<MACAddress>& excluding,
                                                     MistRadioClientsTracker& tracker) {
    std::vector<const MistClientStats*> onBand;
    std::optional<double> newest;
    for (const auto& stats : clients) {
        if (!stats.band || *stats.band != band) continue;
        onBand.push_back(&stats);
        // Taken over the whole band, including excluded clients and those without an address, so
        // leaving a client out does not shift the staleness limit.
        if (stats.lastSeen && (!newest || *stats.lastSeen > *newest)) newest = stats.lastSeen;
    }

    MistRadioClients read;
    read.time = time;
    read.ap = ap;
    read.band = band;
    read.channel = channel;
    std::set<MACAddress> seen;
    std::vector<double> starts;
    std::vector<double> ends;
    for (const auto* stats : onBand) {
        if (!stats->mac || excluding.contains(*stats->mac)) continue;
        // The first entry of an address wins. The address is noted before the staleness test, so a
        // stale client is left out of the read but keeps its counters for the next one; an
        // excluded client is never noted and loses them.
        if (!seen.insert(*stats->mac).second) continue;
        // With the newest at 1000, a client seen at 910 stays and one at 909 goes. A client
        // without a time is never stale.
        if (newest && stats->lastSeen && *stats->lastSeen < *newest - staleAfter) continue;
        Client client;
        client.rssi = stats->rssi;
        client.snr = stats->snr;
        const auto deltas = tracker.counters[*stats->mac].update(*stats, time);
        // After a counter reset the growth means nothing, so the client is listed with its signal
        // alone.
        if (deltas && deltas->reset.empty()) {
            const auto packets = growthOf(*deltas, MistCounter::txPackets);
            const auto retries = growthOf(*deltas, MistCounter::txRetries);
            std::int64_t frames = 0;
            // Counters come from outside: a sum that overflows counts nothing.
            if (packets && retries && !__builtin_add_overflow(*packets, *retries, &frames) && frames > 0) {
                client.frames = frames;
                // 90 packets and 10 retries make 100 frames and a share of 0.1; the test for
                // frames above 0 keeps the divisor from being zero.
                client.sentAgain = static_cast<double>(*retries) / static_cast<double>(frames);
                // A span reaching past a double's range is no span: kept, it could never be
                // written to mist.json.
                const double end = stats->lastSeen.value_or(time);
                if (const double start = end - deltas->interval; std::isfinite(start)) {
                    starts.push_back(start);
                    ends.push_back(end);
                }
            }
        }
        read.clients.push_back(client);
    }
    std::erase_if(tracker.counters, [&seen](const auto& entry) { return !seen.contains(entry.first); });

    // Both lists grow together, so one test covers both. Without any usable span, from and to stay
    // none.
    if (!starts.empty()) {
        read.from = medianOf(std::move(starts));
        read.to = medianOf(std::move(ends));
    }
    std::stable_sort(read.clients.begin(), read.clients.end(), [](const Client& a, const Client& b) {
        // A client without a share sorts as −1, ahead of a share of 0; equal shares go by SNR,
        // with a missing one first. The stable sort keeps the answer's order for full ties.
        const auto key = [](const Client& c) { return std::pair(c.sentAgain.value_or(-1), c.snr.value_or(noSNR)); };
        return key(a) < key(b);
    });
    return read;
}

void to_json(nlohmann::json& j, const MistRadioClients& read) { j = fields::encode(read, ""); }
void from_json(const nlohmann::json& j, MistRadioClients& read) { read = fields::decode<MistRadioClients>(j, ""); }

} // namespace veltrane
