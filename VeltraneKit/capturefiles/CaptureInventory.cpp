/*
 * Sums up a capture before import: its interfaces, the time it spans and the addresses that
 * transmit in it. It walks the file twice, first to find records with damaged times and then to
 * count, and the second pass numbers packets as the first did so that the two line up. Counts
 * gather in tables bounded by a limit from the caller, and the votes in them are settled only
 * after the walk. The time stretches must be merged before it is decided whether a small one far
 * from the rest is left out, and the later questions about time depend on that decision.
 */
#include "capturefiles/CaptureInventory.hpp"

#include "capturefiles/PcapFile.hpp"
#include "capturefiles/TimeOutliers.hpp"

#include <algorithm>
#include <unordered_map>

namespace veltrane {

// Highest count first, equal counts by the lower key. The second rule gives distinct keys one
// fixed order, whatever order they came in.
template <typename Key>
void sortByCount(std::vector<std::pair<Key, std::int64_t>>& pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
}

// The template is defined in this file, so another file can link only against the key types listed
// here; a new key type needs its own line.
template void sortByCount(std::vector<std::pair<std::int64_t, std::int64_t>>&);
template void sortByCount(std::vector<std::pair<MACAddress, std::int64_t>>&);

// Counts of 5 for 2412, 9 for 5180 and 5 for 2437 give 5180, 2412, 2437.
std::vector<std::int64_t> CaptureInventory::Interface::frequencyList() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> counts(frequencies.begin(), frequencies.end());
    sortByCount(counts);
    std::vector<std::int64_t> list;
    list.reserve(counts.size());
    for (const auto& [frequency, count] : counts) list.push_back(frequency);
    return list;
}

std::vector<CaptureInventory::Transmitter> CaptureInventory::stations() const {
    std::vector<Transmitter> stations;
    std::copy_if(transmitters.begin(), transmitters.end(), std::back_inserter(stations),
                 [](const Transmitter& t) { return !t.isAP; });
    return stations;
}

// The stretch with the fewest frames, if it holds less than a quarter of those in all stretches.
// Stretches of 100 and 30 frames give the second, as 120 is below 130; with 100 and 34 there is
// none, as 136 is not below 134. Among equals the first is taken, which is the earliest, since
// `init` stores them sorted.
std::optional<CaptureInventory::Stretch> CaptureInventory::apart() const {
    if (stretches.size() < 2) return std::nullopt;
    std::int64_t total = 0;
    const Stretch* fewest = nullptr;
    for (const auto& stretch : stretches) {
        total += stretch.frames;
        if (!fewest || stretch.frames < fewest->frames) fewest = &stretch;
    }
    if (fewest->frames * 4 >= total) return std::nullopt;
    return *fewest;
}

// `apart` only says that such a stretch exists; `leaveOutApart` decides whether it is dropped.
// `keepsTime` and `duration` both ask here, so they follow the same choice.
std::optional<CaptureInventory::Stretch> CaptureInventory::leftOut() const {
    if (!leaveOutApart) return std::nullopt;
    return apart();
}

bool CaptureInventory::keepsTime(double seconds) const {
    const auto out = leftOut();
    // Both ends belong to the stretch, so a time equal to `first` or `last` is left out too.
    return !out || seconds < out->first || seconds > out->last;
}

// From the earliest to the latest time that is kept, so gaps between the remaining stretches
// count. The span is worked out again from the stretches when one is left out, because `first` and
// `last` still include it. Without any time the result is 0.
double CaptureInventory::duration() const {
    const auto out = leftOut();
    if (!out) return last.value_or(0) - first.value_or(0);
    std::optional<double> from, to;
    for (const auto& stretch : stretches) {
        if (stretch == *out) continue;
        from = from ? std::min(*from, stretch.first) : stretch.first;
        to = to ? std::max(*to, stretch.last) : stretch.last;
    }
    return to.value_or(0) - from.value_or(0);
}

namespace {

struct AddressHash {
    std::size_t operator()(MACAddress address) const noexcept { return std::hash<std::uint64_t>{}(address.rawValue()); }
};

// The frames of one interface whose ending was tested as an FCS, and how many passed. It is used
// only where the file itself does not say.
struct Sample {
    std::int64_t checked = 0;
    std::int64_t matching = 0;
};

// One address's counts during the pass. Most stations are heard on one interface and one
// frequency and vote for one BSS: short lists, not maps, keep the entry small.
template <typename Key>
using Votes = std::vector<std::pair<Key, std::int64_t>>;

// Everything here is counted per transmitter address; the votes are settled by `winner` after the
// walk.
struct Tally {
    std::int64_t frames = 0;
    std::int64_t dataFrames = 0;
    std::int64_t joins = 0;
    bool isAP = false;
    Votes<MACAddress> bss{};
    Votes<std::int64_t> frequency{};
    Votes<std::int64_t> perInterface{};
};

// Once `most` keys are listed a new key is ignored, while those present go on counting. The bound
// keeps one address with many different values from growing its entry without end.
template <typename Key>
void vote(Votes<Key>& votes, Key key, std::size_t most) {
    for (auto& [k, count] : votes)
        if (k == key) {
            ++count;
            return;
        }
    if (votes.size() < most) votes.emplace_back(key, 1);
}

// The key with the most votes, ties to the lower key.
template <typename Key>
std::optional<Key> winner(const Votes<Key>& votes) {
    // A listed key has at least one vote, so the first one always beats the starting 0 and `best`
    // is set from then on. No votes give none.
    std::optional<Key> best;
    std::int64_t most = 0;
    for (const auto& [key, count] : votes)
        if (count > most || (count == most && best && key < *best)) best = key, most = count;
    return best;
}

// The stretches of the times seen so far, merged as times join them; bounded by `mostStretches`,
// past which it gives up.
class Stretches {
public:
    void add(double t) {
        if (tooMany_) return;
        // A time joins a stretch when it lies inside it or within `farApart` of either end. The
        // stretches stay further apart than that from each other, which is what the merge below
        // preserves.
        auto at = std::find_if(list_.begin(), list_.end(), [t](const CaptureInventory::Stretch& s) {
            return t >= s.first - TimeOutliers::farApart && t <= s.last + TimeOutliers::farApart;
        });
        if (at == list_.end()) {
            // Clearing the list makes `finish` return nothing, so `apart` finds no stretch to
            // leave out. The flag keeps later times from starting a new, partial list.
            if (list_.size() >= CaptureInventory::mostStretches) {
                tooMany_ = true;
                list_.clear();
                return;
            }
            list_.push_back({t, t, 1});
            return;
        }
        at->first = std::min(at->first, t);
        at->last = std::max(at->last, t);
        ++at->frames;
        // Grown, it may now reach another.
        for (auto other = list_.begin(); other != list_.end(); ++other) {
            if (other == at) continue;
            if (other->first - TimeOutliers::farApart > at->last || other->last + TimeOutliers::farApart < at->first)
                continue;
            at->first = std::min(at->first, other->first);
            at->last = std::max(at->last, other->last);
            at->frames += other->frames;
            // Erasing invalidates `at` and `other`, so the loop must end here. One merge is
            // enough: a single time reaches no further than the nearest neighbour on its side.
            list_.erase(other);
            break;
        }
    }
    // Moves the list out, so it is to be called once, after the last time. Times need not arrive
    // in order, hence the sort.
    std::vector<CaptureInventory::Stretch> finish() {
        std::sort(list_.begin(), list_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return std::move(list_);
    }

private:
    std::vector<CaptureInventory::Stretch> list_;
    bool tooMany_ = false;
};

} // namespace

// Throws ImportError when the file holds no frames or declares no wireless interface, and passes
// on what the walks throw. `most` bounds the transmitters listed and, separately, the names kept.
CaptureInventory CaptureInventory::init(const CaptureFile& file, const WalkControl& control, std::size_t most) {
    CaptureInventory inventory;
    inventory.file = file.name();
    inventory.format = file.format();
    inventory.tool = file.tool();
    const auto& declared = file.interfaces();
    for (std::size_t i = 0; i < declared.size(); ++i) {
        // Copied in the declared order, so an entry's place equals its id and the interface number
        // that packets carry. The walk below indexes by that number directly.
        Interface interface;
        interface.id = static_cast<std::int64_t>(i);
        interface.name = declared[i].name;
        interface.linkType = declared[i].linkType;
        interface.isWireless = declared[i].isWireless();
        interface.ticks = declared[i].ticks;
        interface.offset = declared[i].offset;
        interface.readAsNanoseconds = declared[i].readAsNanoseconds;
        interface.declaredSeconds = declared[i].declaredSeconds;
        inventory.interfaces.push_back(std::move(interface));
    }
    std::vector<Sample> samples(declared.size());
    // Bounded by the transmitters, not the frames; and the transmitters by `most`.
    std::unordered_map<MACAddress, Tally, AddressHash> tallies;
    std::unordered_map<MACAddress, std::string, AddressHash> ssids;

    // A record dated far from the rest by a damaged header is in the file, not in its span; nor is
    // a time no recording holds.
    const auto outliers = file.timeOutliers(control.in(ImportPhase::outliers));
    inventory.damagedTimes = static_cast<std::int64_t>(outliers.size());
    Stretches stretches;
    // Positions ascend both in this list and in the walk, so one iterator that moves forward on
    // each match is enough.
    auto outlier = outliers.begin();
    inventory.endsCut = file.forEachPacket([&](const CaptureFile::Packet& packet) {
        // Taken before any early return: every packet must count, or the positions would drift
        // from those that `timeOutliers` gave.
        const std::int64_t position = inventory.frames++;
        const double t = static_cast<double>(packet.nanoseconds) / 1e9;
        if (outlier != outliers.end() && *outlier == position) {
            ++outlier;
        } else if (!PcapFile::holdsTime(packet.nanoseconds)) {
            // Only the first such packet is described; the rest are just counted. `seconds` is
            // used because the nanoseconds may be saturated.
            if (inventory.unheld.frames++ == 0) {
                inventory.unheld.interface = packet.interface;
                inventory.unheld.seconds = packet.seconds;
            }
        } else {
            inventory.first = inventory.first ? std::min(*inventory.first, t) : t;
            inventory.last = inventory.last ? std::max(*inventory.last, t) : t;
            stretches.add(t);
        }
        const auto index = static_cast<std::size_t>(packet.interface);
        auto& interface = inventory.interfaces[index];
        // Counted before the header is read, so frames that cannot be read are still in the
        // interface's total.
        ++interface.frames;

        const auto header = PacketHeader::read(packet.bytes, interface.linkType);
        if (header.kind == PacketHeader::Kind::unreadable) return;
        if (header.frequency) ++interface.frequencies[*header.frequency];
        auto& sample = samples[index];
        // Sampled only when the header gives no flags and the frame is whole, since a shortened
        // frame has lost its ending and would wrongly count against an FCS. The first 200 such
        // frames of an interface decide.
        if (!header.flags && packet.isWhole() && sample.checked < 200) {
            ++sample.checked;
            if (FCS::matches(header.frame)) ++sample.matching;
        }
        // A frame received with a bad FCS may hold wrong addresses and would add transmitters that
        // do not exist. It has counted above for its interface and frequency, but goes no further.
        if (header.flags && (*header.flags & PacketHeader::badFCSFlag)) return;
        if (!header.mac) return;
        const auto& mac = *header.mac;
        if (mac.addr2)
            if (auto ssid = PacketHeader::ssid(header.frame, mac)) {
                // The latest name replaces an earlier one, even when the table is full; only new
                // addresses are held back by the bound.
                if (auto known = ssids.find(*mac.addr2); known != ssids.end()) known->second = std::move(*ssid);
                else if (ssids.size() < most) ssids.emplace(*mac.addr2, std::move(*ssid));
            }
        if (!mac.addr2) return;
        // In 802.11 a control frame (type 1) may set the group bit of its transmitter address to
        // signal bandwidth. Taking the individual address first keeps such a frame from being
        // dropped by the group test and counts it with the same station's other frames.
        const MACAddress address = mac.type == 1 ? mac.addr2->individual() : *mac.addr2;
        if (address.isGroup()) return;

        auto found = tallies.find(address);
        if (found == tallies.end()) {
            // With the table full, frames of new addresses are only counted as unlisted, while the
            // addresses already in it keep their full counts.
            if (tallies.size() >= most) {
                ++inventory.unlistedFrames;
                return;
            }
            found = tallies.try_emplace(address).first;
        }
        auto& tally = found->second;
        ++tally.frames;
        // No more interfaces can occur than are declared, so this bound never drops a vote.
        vote(tally.perInterface, packet.interface, declared.size());
        const auto bss = mac.bssid();
        if (mac.type == 0) {
            // Among management frames (type 0), probe responses (5) and beacons (8) mark an access
            // point, while association (0) and reassociation (2) requests count as joins.
            if (mac.subtype == 5 || mac.subtype == 8) tally.isAP = true;
            if (mac.subtype == 0 || mac.subtype == 2) ++tally.joins;
        } else if (mac.type == 2) {
            ++tally.dataFrames;
            // A data frame whose BSSID is its own transmitter was sent by the access point itself.
            if (bss == address) tally.isAP = true;
        }
        // An address does not vote for itself. An access point seen only in its own BSS therefore
        // ends with no `bss`, and its name is looked up under its own address below.
        if (bss && *bss != address) vote(tally.bss, *bss, mostBSSVotes);
        if (header.kind == PacketHeader::Kind::radiotap && header.frequency)
            vote(tally.frequency, *header.frequency, mostFrequencyVotes);
    }, control.in(ImportPhase::inventory));

    // Comes before the test for wireless interfaces, so an empty file is reported as empty
    // whatever link type it declares.
    if (inventory.frames == 0) throw ImportError::noFrames(inventory.file);
    inventory.stretches = stretches.finish();
    // Needs `stretches` to be set. The share is taken of all frames, including those whose times
    // are damaged or cannot be held, whereas `apart` compares only with frames that lie in
    // stretches.
    if (const auto apart = inventory.apart())
        inventory.leaveOutApart = static_cast<double>(apart->frames) <= smallShare * static_cast<double>(inventory.frames);
    // One wireless interface is enough to go on. Otherwise the error names each link type once, in
    // the order declared.
    if (std::none_of(declared.begin(), declared.end(), [](const auto& i) { return i.isWireless(); })) {
        std::vector<std::int64_t> found;
        for (const auto& interface : declared)
            if (std::find(found.begin(), found.end(), interface.linkType) == found.end())
                found.push_back(interface.linkType);
        if (found.empty()) found.push_back(0);
        throw ImportError::notWireless(inventory.file, found);
    }

    for (std::size_t i = 0; i < declared.size(); ++i) {
        // What the file declares comes before the sample. Without it, four fifths of the tested
        // frames must match: 160 of 200 pass, as 800 is not below 800, and 159 do not. With
        // nothing tested the answer is no.
        if (declared[i].holdsFCS)
            inventory.interfaces[i].endsInFCS = *declared[i].holdsFCS;
        else
            inventory.interfaces[i].endsInFCS =
                samples[i].checked > 0 && samples[i].matching * 5 >= samples[i].checked * 4;
    }

    for (auto& [address, tally] : tallies) {
        // An address heard just once is left out, unless that one frame was a request to join.
        if (tally.frames <= 1 && tally.joins == 0) continue;
        Transmitter record;
        record.address = address;
        record.frames = tally.frames;
        record.dataFrames = tally.dataFrames;
        record.isAP = tally.isAP;
        record.joins = tally.joins;
        record.bss = winner(tally.bss);
        // A station takes the name of the BSS it voted for most; without one the name is looked up
        // under its own address, as for an access point.
        const auto named = ssids.find(record.bss.value_or(address));
        if (named != ssids.end()) record.ssid = named->second;
        record.frequency = winner(tally.frequency);
        record.perInterface.insert(tally.perInterface.begin(), tally.perInterface.end());
        inventory.transmitters.push_back(std::move(record));
    }
    // The table's iteration order is unspecified. Ordering by frames and then by address gives the
    // same list for the same file each time.
    std::sort(inventory.transmitters.begin(), inventory.transmitters.end(), [](const auto& a, const auto& b) {
        if (a.frames != b.frames) return a.frames > b.frames;
        return a.address < b.address;
    });
    return inventory;
}

} // namespace veltrane
