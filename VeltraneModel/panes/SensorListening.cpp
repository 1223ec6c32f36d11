/*
 * Works out from a session's captures and tunes when the sensor listened widely and when it kept
 * only chosen addresses, as of one moment. The constructor sorts captures into the wide and kept
 * lists, joining wide ones that follow each other closely. The texts, the channel sets and the
 * question which stretch an AP was last heard in are all answered from these lists. HeardIndex
 * answers that last question for many entries without walking the lists for each; it reads the
 * caller's lists, so they must outlive it unchanged.
 */
#include "panes/SensorListening.hpp"

#include "analysis/channels/Channels.hpp"
#include "host/Notation.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <utility>

namespace veltrane {

// A capture's tune is one of its radio's taken from a second before its start to a tenth after.
static constexpr double tuneBefore = 1.0;
static constexpr double tuneAfter = 0.1;
// Captures of one radio that follow each other closer than this make one stretch.
static constexpr double stretchGap = 1.0;
// A frame counts as heard in a stretch up to this much outside it.
static constexpr double heardSlack = 0.5;

// The tunes of one radio by time, answering "the last tune in stored order within [lo, hi]" in
// constant time, so that finding each capture's tune does not walk the whole list.
class TuneIndex {
public:
    // Here position is the tune's index in the stored list, which decides between several tunes in
    // a window. A NaN would also break the ordering the sort relies on.
    void add(double time, std::size_t position) {
        // A NaN time lies in no window.
        if (!std::isnan(time)) entries_.push_back({time, position});
    }

    // Must run after the last add and before lastWithin, which reads both the sorted entries and
    // the levels.
    void build() {
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.time < b.time || (a.time == b.time && a.position < b.position); });
        // levels_[k][i]: the largest position among entries i ..< i + 2^k.
        levels_.clear();
        if (entries_.empty()) return;
        levels_.emplace_back();
        for (const auto& entry : entries_) levels_.front().push_back(entry.position);
        // Each level covers twice the span of the one below, up to the largest power of two that
        // fits: five entries give levels of 5, 4 and 2 values. A level is complete before it is
        // pushed, since the push may move the storage that below refers to.
        for (std::size_t span = 2; span <= entries_.size(); span *= 2) {
            const auto& below = levels_.back();
            std::vector<std::size_t> level(entries_.size() - span + 1);
            for (std::size_t i = 0; i < level.size(); ++i) level[i] = std::max(below[i], below[i + span / 2]);
            levels_.push_back(std::move(level));
        }
    }

    std::optional<std::size_t> lastWithin(double lo, double hi) const {
        // Written as a negation so that a NaN bound is turned away too.
        if (!(lo <= hi)) return std::nullopt;
        const auto first = std::lower_bound(entries_.begin(), entries_.end(), lo,
                                            [](const Entry& e, double t) { return e.time < t; });
        const auto last = std::upper_bound(first, entries_.end(), hi,
                                           [](double t, const Entry& e) { return t < e.time; });
        if (first == last) return std::nullopt;
        const auto begin = static_cast<std::size_t>(first - entries_.begin());
        const auto count = static_cast<std::size_t>(last - first);
        // Finds the largest power of two not above count. Two spans of that size, one from each
        // end, cover the window: for 6 entries k is 2, and spans of 4 start at offsets 0 and 2.
        // Their overlap does no harm to a maximum.
        std::size_t k = 0;
        while ((std::size_t{2} << k) <= count) ++k;
        const auto& level = levels_[k];
        return std::max(level[begin], level[begin + count - (std::size_t{1} << k)]);
    }

private:
    struct Entry {
        double time;
        std::size_t position;
    };
    std::vector<Entry> entries_;
    std::vector<std::vector<std::size_t>> levels_;
};

// Decides which list a capture goes to: true means it is recorded in kept with the addresses of
// its filter, false that it makes or extends a wide stretch.
static bool keepsAddresses(SessionMetadata::Capture::Kind kind) {
    using Kind = SessionMetadata::Capture::Kind;
    switch (kind) {
    case Kind::focus:
    case Kind::reconnect:
        return true;
    case Kind::discovery:
    case Kind::context:
    case Kind::imported:
        return false;
    }
    return false;
}

// Describes the session as it stood at t: tunes and captures that begin later are left out.
// Without metadata the lists stay empty and known is not set here.
SensorListening::SensorListening(const std::optional<SessionMetadata>& metadata, double t) : now(t) {
    if (!metadata) return;
    for (const auto& tune : metadata->tunes)
        if (tune.time <= t) tunes.push_back(tune);
    // Looks at all captures, even those that start after t.
    known = !metadata->captures.empty();

    std::array<TuneIndex, 2> index;
    // The radio's enumerator value is the array slot, so the values must be 0 and 1; a further
    // radio needs larger arrays here and for lastStretch.
    for (std::size_t i = 0; i < tunes.size(); ++i) index[static_cast<std::size_t>(tunes[i].radio)].add(tunes[i].time, i);
    for (auto& radioIndex : index) radioIndex.build();

    // The newest stretch of each radio, the one a following capture may extend.
    std::array<std::optional<std::size_t>, 2> lastStretch;
    for (const auto& capture : metadata->captures) {
        if (capture.started > t) continue;
        // A capture from 100 to 160 seen at 130 ends at 130 and is running; seen at 200 it ends at
        // 160 and is not. One that ends exactly at t still counts as running.
        const double end = capture.ended ? std::min(t, *capture.ended) : t;
        const bool running = !capture.ended || *capture.ended >= t;
        if (keepsAddresses(capture.kind)) {
            kept.push_back({capture.started, end, filterAddresses(capture.filter)});
            if (capture.radio == Radio::capB) target = true;
            continue;
        }
        const auto radio = static_cast<std::size_t>(capture.radio);
        std::optional<SessionMetadata::Tune> tune;
        // For a capture started at 50 the window is 49 to 50.1. If several tunes fall into it, the
        // one stored last is taken, not the one with the latest time.
        if (const auto at = index[radio].lastWithin(capture.started - tuneBefore, capture.started + tuneAfter))
            tune = tunes[*at];
        if (const auto previous = lastStretch[radio]) {
            auto& stretch = wide[*previous];
            // Two captures without a tune also match here. With equal tunes, one starting at 20.4
            // extends a stretch that ended at 20, while one starting at 21 opens a new stretch.
            if (stretch.tune == tune && capture.started - stretch.end < stretchGap) {
                stretch.end = end;
                stretch.running = running;
                continue;
            }
        }
        // The size before the push is the new stretch's index. An index stays valid when wide
        // grows, where a pointer would not.
        lastStretch[radio] = wide.size();
        wide.push_back({capture.radio, capture.started, end, running, std::move(tune)});
    }
}

SensorListening::SensorListening(const SessionSnapshot& snapshot)
    : SensorListening(*snapshot.metadata, snapshot.macTime(snapshot.now)) {}

const std::map<Band, std::vector<int>>& SensorListening::standardChannels() {
    static const std::map<Band, std::vector<int>> table = [] {
        std::map<Band, std::vector<int>> channels;
        for (int n = 1; n <= 13; ++n) channels[Band::ghz24].push_back(n);
        // Both ends of a range belong to it, in steps of four: 36 to 64 gives 8 channels, 100 to
        // 144 gives 12 and 149 to 165 gives 5.
        for (const auto& [first, last] : {std::pair{36, 64}, std::pair{100, 144}, std::pair{149, 165}})
            for (int n = first; n <= last; n += 4) channels[Band::ghz5].push_back(n);
        for (int n = 1; n <= 93; n += 4) channels[Band::ghz6].push_back(n);
        return channels;
    }();
    return table;
}

std::string_view SensorListening::Wide::kindWord() const { return isSweep() ? "sweep" : "discovery"; }

std::string SensorListening::Wide::text() const { return text(Format::currentZone()); }

std::string SensorListening::Wide::text(std::string_view zone) const {
    std::string out(rawValue(radio));
    out += "\u2019s ";
    out += kindWord();
    if (tune) out += " on " + Notation::frequencyChannelText(tune->primaryMHz);
    const auto from = Format::clockTime(zone, start);
    if (running) return out + " since " + from;
    const auto to = Format::clockTime(zone, end);
    // Compares the written times, not the numbers, so a stretch too short to show two different
    // clock times reads "at" instead of a range.
    if (from == to) return out + " at " + from;
    return out + " " + from + "\u2013" + to;
}

// Names the last shown stretches and, beyond them, each radio's newest running one. With five
// stretches, shown at 2 and the second still running, three are named and the rest become "2
// earlier". No text comes back when the metadata held no captures.
std::optional<std::string> SensorListening::text(std::size_t shown) const {
    if (!known) return std::nullopt;
    const std::string keeps = target ? "the client\u2019s AP and capB\u2019s target" : "the client\u2019s AP";
    if (wide.empty()) return "No sweep or discovery in the session. The capture kept " + keeps + " alone.";
    const std::size_t from = wide.size() - std::min(shown, wide.size());
    std::vector<bool> named(wide.size(), false);
    std::fill(named.begin() + static_cast<std::ptrdiff_t>(from), named.end(), true);
    bool anyRunning = false;
    std::map<Radio, std::size_t> lastRunning;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (!wide[i].running) continue;
        anyRunning = true;
        // Later stretches overwrite earlier ones, which leaves the newest running stretch of each
        // radio.
        lastRunning[wide[i].radio] = i;
    }
    for (const auto& [radio, index] : lastRunning) named[index] = true;
    const auto zone = Format::currentZone();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < wide.size(); ++i)
        if (named[i]) texts.push_back(wide[i].text(zone));
    if (const auto others = wide.size() - texts.size()) texts.push_back(std::to_string(others) + " earlier");
    auto sentence = "Other APs from " + joinedList(texts);
    // While a wide stretch runs, the capture has not gone back to the kept addresses alone, so the
    // second sentence is left out.
    if (anyRunning) return sentence + ".";
    return sentence + ". After " + (wide.size() == 1 ? "it" : "them") + ", the capture keeps " + keeps + " alone.";
}

// Both ends are included: a stretch from 10 to 20 reaches from 9.5 to 20.5. A NaN in any argument
// gives false.
static bool near(double time, double start, double end) {
    return start - heardSlack <= time && time <= end + heardSlack;
}

// Gives the last stored stretch near the time, or none if a kept capture near that time lists the
// entry's BSSID or its transmitted BSSID, since that capture may be what heard it.
// HeardIndex::lastHeardWide follows the same rules, so a change to one belongs in both.
std::optional<SensorListening::Wide> SensorListening::lastHeardWide(const BSSEntry& entry, const std::vector<Wide>& wide,
                                                                    const std::vector<Kept>& kept, double time) {
    if (!entry.isHeard()) return std::nullopt;
    const auto stretch = std::find_if(wide.rbegin(), wide.rend(), [&](const Wide& w) { return near(time, w.start, w.end); });
    if (stretch == wide.rend()) return std::nullopt;
    const auto keptIt = [&](MACAddress address) {
        return std::any_of(kept.begin(), kept.end(), [&](const Kept& k) {
            return near(time, k.start, k.end) && k.bssids.contains(address);
        });
    };
    if (keptIt(entry.bssid) || (entry.transmittedBSSID && keptIt(*entry.transmittedBSSID))) return std::nullopt;
    return *stretch;
}

SensorListening::HeardIndex::HeardIndex(const std::vector<Wide>& wide, const std::vector<Kept>& kept)
    : wide_(&wide), kept_(&kept) {
    // The binary search in lastStretchNear needs starts that never decrease and are not NaN. One
    // breach turns the tree off, and lookups walk the list instead.
    for (std::size_t i = 0; i < wide.size(); ++i)
        if (std::isnan(wide[i].start) || (i > 0 && !(wide[i - 1].start <= wide[i].start))) ordered_ = false;
    if (ordered_) {
        // The leaf count is rounded up to a power of two, so the children of a node are 2 * node
        // and 2 * node + 1. Five stretches get 8 leaves in 16 slots, with the root at 1 and
        // stretch i at 8 + i. Spare leaves keep -inf and never match a finite time.
        leaves_ = 1;
        while (leaves_ < wide.size()) leaves_ *= 2;
        ends_.assign(2 * leaves_, -std::numeric_limits<double>::infinity());
        // A NaN end lies near no time; -inf keeps it out of the maxima.
        for (std::size_t i = 0; i < wide.size(); ++i)
            ends_[leaves_ + i] = std::isnan(wide[i].end) ? -std::numeric_limits<double>::infinity() : wide[i].end;
        // Runs from the highest inner node down to the root, so both children are final before
        // their parent reads them.
        for (std::size_t node = leaves_ - 1; node >= 1; --node) ends_[node] = std::max(ends_[2 * node], ends_[2 * node + 1]);
    }
    for (const auto& stretch : kept)
        for (const auto address : stretch.bssids) keptSpans_[address].emplace_back(stretch.start, stretch.end);
}

std::optional<std::size_t> SensorListening::HeardIndex::lastStretchNear(double time) const {
    const auto& wide = *wide_;
    if (!ordered_) {
        for (std::size_t i = wide.size(); i-- > 0;)
            if (near(time, wide[i].start, wide[i].end)) return i;
        return std::nullopt;
    }
    // The stretches that start early enough are a prefix; of those, the last that ends late enough.
    const auto count = static_cast<std::size_t>(
        std::upper_bound(wide.begin(), wide.end(), time, [](double t, const Wide& w) { return t < w.start - heardSlack; }) -
        wide.begin());
    // A NaN time compares false with every start and would make the whole list count as early
    // enough.
    if (count == 0 || std::isnan(time)) return std::nullopt;
    const double lateEnough = time - heardSlack;
    // The rightmost leaf below `count` whose end reaches `lateEnough`, by descending the tree.
    std::function<std::optional<std::size_t>(std::size_t, std::size_t, std::size_t)> rightmost =
        [&](std::size_t node, std::size_t low, std::size_t high) -> std::optional<std::size_t> {
        // Skips a subtree that lies wholly past the prefix or whose latest end is too early. With
        // ends 40, 25 and 12 and a time of 30, the bound is 29.5 and only the first stretch is
        // left.
        if (low >= count || ends_[node] < lateEnough) return std::nullopt;
        if (high - low == 1) return low;
        const auto middle = (low + high) / 2;
        // The right half goes first because the stretch stored last is wanted.
        if (const auto right = rightmost(2 * node + 1, middle, high)) return right;
        return rightmost(2 * node, low, middle);
    };
    return rightmost(1, 0, leaves_);
}

bool SensorListening::HeardIndex::keptNear(MACAddress address, double time) const {
    const auto it = keptSpans_.find(address);
    if (it == keptSpans_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const auto& span) { return near(time, span.first, span.second); });
}

std::optional<SensorListening::Wide> SensorListening::HeardIndex::lastHeardWide(const BSSEntry& entry, double time) const {
    if (!entry.isHeard()) return std::nullopt;
    const auto stretch = lastStretchNear(time);
    if (!stretch) return std::nullopt;
    if (keptNear(entry.bssid, time) || (entry.transmittedBSSID && keptNear(*entry.transmittedBSSID, time)))
        return std::nullopt;
    return (*wide_)[*stretch];
}

// The radio's last tune in stored order.
static const SessionMetadata::Tune* lastTune(Radio radio, const std::vector<SessionMetadata::Tune>& tunes) {
    const auto it = std::find_if(tunes.rbegin(), tunes.rend(), [&](const auto& tune) { return tune.radio == radio; });
    // The pointer leads into the caller's tunes and is good only while that list is unchanged.
    return it == tunes.rend() ? nullptr : &*it;
}

static bool holdsWith(Radio radio, std::int64_t primaryMHz, const std::vector<SensorListening::Wide>& wide,
                      const std::vector<SessionMetadata::Tune>& tunes) {
    const auto* tune = lastTune(radio, tunes);
    if (!tune || tune->primaryMHz != primaryMHz) return false;
    // A radio sweeping since its last tune holds nothing.
    return std::none_of(wide.begin(), wide.end(), [&](const SensorListening::Wide& w) {
        // A sweep that began before the last tune doesn't count, because the radio was tuned again
        // after it started.
        return w.radio == radio && w.isSweep() && w.running && w.start >= tune->time;
    });
}

std::vector<Radio> SensorListening::radiosHolding(std::int64_t primaryMHz, const std::vector<Wide>& wide,
                                                  const std::vector<SessionMetadata::Tune>& tunes) {
    std::vector<Radio> radios;
    for (const auto radio : allRadios)
        if (holdsWith(radio, primaryMHz, wide, tunes)) radios.push_back(radio);
    return radios;
}

bool SensorListening::holds(Radio radio, std::int64_t primaryMHz) const { return holdsWith(radio, primaryMHz, wide, tunes); }

// Unlike holdsWith, this goes by the tune times up to the given time and takes no account of
// sweeps. If both radios are on the channel, the first in allRadios is returned.
std::optional<Radio> SensorListening::radioOn(std::int64_t primaryMHz, const std::vector<SessionMetadata::Tune>& tunes,
                                              double time) {
    for (const auto radio : allRadios) {
        // The latest by time; of equal times the later one stored.
        const SessionMetadata::Tune* latest = nullptr;
        for (const auto& tune : tunes)
            if (tune.radio == radio && tune.time <= time && (!latest || tune.time >= latest->time)) latest = &tune;
        if (latest && latest->primaryMHz == primaryMHz) return radio;
    }
    return std::nullopt;
}

SensorListening::ChannelSets SensorListening::listenedChannels(const std::vector<BSSEntry>& entries,
                                                               const std::vector<Wide>& wide) {
    ChannelSets channels;
    // A single sweep is enough to count the standard 2.4 and 5 GHz channels as listened to,
    // whether or not it has finished.
    if (std::any_of(wide.begin(), wide.end(), [](const Wide& w) { return w.isSweep(); })) {
        for (const auto band : {Band::ghz24, Band::ghz5}) {
            const auto& standard = standardChannels().at(band);
            channels[band].insert(standard.begin(), standard.end());
        }
        // For 6 GHz the sweep's own list is used instead of the standard table, together with the
        // primary channel of each 6 GHz entry.
        auto& sixGHz = channels[Band::ghz6];
        sixGHz.insert(sweep6GHz.begin(), sweep6GHz.end());
        for (const auto& entry : entries)
            if (entry.channel && entry.channel->band == Band::ghz6) sixGHz.insert(entry.channel->primary);
    }
    for (const auto& stretch : wide) {
        if (!stretch.tune) continue;
        // A tune whose frequency gives no band or no channel number adds nothing.
        const auto band = bandFromFrequency(stretch.tune->primaryMHz);
        const auto number = Channels::channel(stretch.tune->primaryMHz);
        if (band && number) channels[*band].insert(*number);
    }
    return channels;
}

std::set<MACAddress> SensorListening::filterAddresses(std::string_view filter) {
    static constexpr std::string_view word = "addr2 ";
    static constexpr std::size_t addressLength = 17; // "aa:bb:cc:dd:ee:ff"
    std::set<MACAddress> addresses;
    // Each "addr2 " is followed by one address, so "addr2 aa:bb:cc:dd:ee:ff or addr2
    // aa:bb:cc:dd:ee:ff" gives one address, the set dropping the repeat. Text that doesn't parse
    // is passed over and the search goes on.
    for (auto at = filter.find(word); at != std::string_view::npos; at = filter.find(word, at + 1)) {
        const auto text = filter.substr(at + word.size(), addressLength);
        if (const auto address = MACAddress::parse(text)) addresses.insert(*address);
    }
    return addresses;
}

std::string SensorListening::joinedList(const std::vector<std::string>& texts) {
    if (texts.empty()) return {};
    std::size_t size = 0;
    // Five is the length of " and ", the longer separator, so the reserved size is enough for the
    // whole text.
    for (const auto& text : texts) size += text.size() + 5;
    std::string out;
    out.reserve(size);
    out += texts.front();
    for (std::size_t i = 1; i < texts.size(); ++i) {
        // Only the last text is joined by "and": three texts read "a, b and c", two read "a and
        // b".
        out += i + 1 == texts.size() ? " and " : ", ";
        out += texts[i];
    }
    return out;
}

} // namespace veltrane
