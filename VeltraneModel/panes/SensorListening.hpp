#pragma once

// What the sensor's two capture radios listened to up to one moment, read from the session's
// recorded captures and tunes. A capture that follows the client keeps only the frames of the
// addresses its filter names, while a sweep or a discovery capture takes every beacon it hears; so
// whether a neighbour was heard, and what its last-seen time means, depends on what the radios did
// then. The networks table, the channel chart, the BSS detail and the serving card read it.
//
// Every time here is on the Mac's clock. A value, made fresh for each snapshot; any thread.

#include "analysis/BSSEntry.hpp"
#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "recording/SessionMetadata.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class SessionSnapshot;

struct SensorListening {
    // A stretch in which one radio took every beacon: a sweep over channels when it has no tune,
    // a discovery on the tune's channel when it has one.
    struct Wide {
        Radio radio = Radio::capA;
        double start = 0;
        double end = 0;
        bool running = false; ///< not ended at the listening's time
        std::optional<SessionMetadata::Tune> tune;

        bool isSweep() const { return !tune; }
        // "sweep" or "discovery".
        std::string_view kindWord() const;
        // "capA’s discovery on 5 GHz ch 36 10:00:01–10:00:09", clock times in this computer's
        // zone; " since " the start while running, " at " one time when both fall in one second.
        std::string text() const;
        // The same in the given zone, for a caller that describes many stretches.
        std::string text(std::string_view zone) const;

        friend bool operator==(const Wide&, const Wide&) = default;
    };

    // A stretch of a capture that kept only the frames of some BSSIDs.
    struct Kept {
        double start = 0;
        double end = 0;
        std::set<MACAddress> bssids;

        friend bool operator==(const Kept&, const Kept&) = default;
    };

    // Channel numbers per band.
    using ChannelSets = std::map<Band, std::set<int>>;

    std::vector<Wide> wide;                    ///< in the order of the captures that opened them
    std::vector<Kept> kept;                    ///< in capture order
    std::vector<SessionMetadata::Tune> tunes;  ///< recorded at or before `now`, in stored order
    double now = 0;
    bool known = false;  ///< there is metadata and it records a capture
    bool target = false; ///< a kept capture on capB had started by `now`

    SensorListening() = default;
    // The listening at Mac time `now`.
    SensorListening(const std::optional<SessionMetadata>& metadata, double now);
    // The listening at the snapshot's `now` on the Mac's clock.
    explicit SensorListening(const SessionSnapshot& snapshot);

    // The primaries each band's chart is drawn with: 2.4 GHz 1 to 13; 5 GHz 36 to 64, 100 to 144
    // and 149 to 165 in steps of 4; 6 GHz 1 to 93 in steps of 4.
    static const std::map<Band, std::vector<int>>& standardChannels();
    // The 6 GHz channels a sweep listens on.
    static constexpr std::array<int, 6> sweep6GHz{5, 21, 37, 53, 69, 85};

    // The sentence on what the capture kept and when other APs were heard; none when nothing is
    // known of the captures. A long session holds a stretch per discovery, and the sentence goes
    // into texts of every snapshot: it names the last `shown` stretches and the running one of
    // each radio before them, and counts the others ("and 12 earlier"). A detail view that lists
    // them all asks for as many as `wide` holds.
    static constexpr std::size_t shownStretches = 5;
    std::optional<std::string> text(std::size_t shown = shownStretches) const;

    // The wide stretch that explains a BSS's last frame at Mac time `time`: the last stretch within
    // half a second of it, unless a kept capture of that moment kept the BSS (or its transmitter)
    // anyway. None for a BSS only reported by others.
    static std::optional<Wide> lastHeardWide(const BSSEntry& entry, const std::vector<Wide>& wide,
                                             const std::vector<Kept>& kept, double time);
    // The same lookup for many BSSs over one listening: built once, it answers each BSS without
    // walking every stretch, which matters for a table of hundreds of BSSs over thousands of captures.
    class HeardIndex {
    public:
        HeardIndex(const std::vector<Wide>& wide, const std::vector<Kept>& kept);
        std::optional<Wide> lastHeardWide(const BSSEntry& entry, double time) const;

    private:
        std::optional<std::size_t> lastStretchNear(double time) const;
        bool keptNear(MACAddress address, double time) const;

        const std::vector<Wide>* wide_;
        const std::vector<Kept>* kept_;
        bool ordered_ = true;             ///< the stretches' starts never decrease in stored order
        std::vector<double> ends_;        ///< a tree of the largest end over each span of stretches
        std::size_t leaves_ = 0;
        std::map<MACAddress, std::vector<std::pair<double, double>>> keptSpans_; ///< address → (start, end)
    };

    // The radios (capA, then capB) whose last tune is on the primary frequency and that are not
    // sweeping since.
    static std::vector<Radio> radiosHolding(std::int64_t primaryMHz, const std::vector<Wide>& wide,
                                            const std::vector<SessionMetadata::Tune>& tunes);
    bool holds(Radio radio, std::int64_t primaryMHz) const;
    // The first radio (capA, then capB) whose latest tune at or before `time` is on the frequency.
    static std::optional<Radio> radioOn(std::int64_t primaryMHz, const std::vector<SessionMetadata::Tune>& tunes,
                                        double time);
    // The channels listened on for neighbours: every standard one and the 6 GHz BSSs' primaries
    // after a sweep, and each discovery's channel.
    static ChannelSets listenedChannels(const std::vector<BSSEntry>& entries, const std::vector<Wide>& wide);

    // The addresses a capture filter keeps by transmitter: each "addr2 " (as the capture filters
    // write it, case as written) followed by a valid address; the rest of the text is not read.
    static std::set<MACAddress> filterAddresses(std::string_view filter);
    // "a", "a and b", "a, b and c".
    static std::string joinedList(const std::vector<std::string>& texts);

    friend bool operator==(const SensorListening&, const SensorListening&) = default;
};

} // namespace veltrane
