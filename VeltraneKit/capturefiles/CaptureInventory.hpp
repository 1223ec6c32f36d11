#pragma once

// What a capture made elsewhere holds, from one pass over its packets' headers: frames and times,
// each interface with its frequencies and whether its frames end in an FCS, and each transmitter
// with its counts, its BSS by vote, its SSID and its channel. The import sheet lists the stations
// among them as the candidates for the client.
//
// What the pass keeps is bounded by what a real capture holds, not by what a damaged file or a
// crowd of random addresses names: counts for at most `mostTransmitters` addresses (the frames of
// any further address are counted in `unlistedFrames`, nothing else), and for each address votes
// for at most `mostBSSVotes` BSSs and `mostFrequencyVotes` frequencies (a later one is not counted).

#include "capturefiles/CaptureFile.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

struct CaptureInventory {
    static constexpr std::size_t mostTransmitters = 200'000;
    static constexpr std::size_t mostBSSVotes = 32;
    static constexpr std::size_t mostFrequencyVotes = 128;

    struct Interface {
        std::int64_t id = 0;
        std::optional<std::string> name{};
        std::int64_t linkType = 0;
        bool isWireless = false;
        std::int64_t frames = 0;
        std::map<std::int64_t, std::int64_t> frequencies{}; // MHz to packets
        bool endsInFCS = false;
        std::uint64_t ticks = 1'000'000; // as CaptureFile::Interface
        std::int64_t offset = 0;
        bool readAsNanoseconds = false;
        double declaredSeconds = 0;
        // The frequencies by their counts, most first, ties by the lower frequency.
        std::vector<std::int64_t> frequencyList() const;
        friend bool operator==(const Interface&, const Interface&) = default;
    };

    struct Transmitter {
        MACAddress address{};
        std::int64_t frames = 0;
        std::int64_t dataFrames = 0;
        std::optional<MACAddress> bss{};
        std::optional<std::string> ssid{};
        bool isAP = false;
        std::int64_t joins = 0;
        std::optional<std::int64_t> frequency{};
        std::map<std::int64_t, std::int64_t> perInterface{};
        friend bool operator==(const Transmitter&, const Transmitter&) = default;
    };

    // Records within a day of one another, by time: a capture's stretches of frames. A device
    // without a real-time clock writes its first records in 1970, a stretch of a few frames
    // decades before the rest.
    struct Stretch {
        double first = 0;
        double last = 0;
        std::int64_t frames = 0;
        friend bool operator==(const Stretch&, const Stretch&) = default;
    };
    // The stretches told apart; more than this many, and none is offered to be left out.
    static constexpr std::size_t mostStretches = 16;
    // A stretch apart holding at most this share of the frames is left out unless the user keeps it.
    static constexpr double smallShare = 0.05;

    // A time no recording holds (before 1970, past 32-bit seconds), as the file gives it.
    struct Unheld {
        std::int64_t frames = 0;
        std::int64_t interface = 0; // of the first such frame
        double seconds = 0;         // the first such frame's, never saturated
        friend bool operator==(const Unheld&, const Unheld&) = default;
    };

    std::string file{};
    CaptureFile::Format format = CaptureFile::Format::pcap;
    std::optional<std::string> tool{};
    std::int64_t frames = 0;
    std::optional<double> first{}; // of the frames a recording may hold, the damaged ones left out
    std::optional<double> last{};
    bool endsCut = false;
    // Frames whose time is damaged (CaptureFile::timeOutliers): left out of every walk.
    std::int64_t damagedTimes = 0;
    Unheld unheld{};
    std::vector<Stretch> stretches{}; // in time order; empty when there were too many to tell
    // The stretch apart (`apart`) is left out of the import; set by `init` when it is a small share.
    bool leaveOutApart = false;
    std::vector<Interface> interfaces{};
    std::vector<Transmitter> transmitters{}; // most frames first, ties by the lower address
    // Frames of the addresses met after `mostTransmitters` others: counted in `frames`, not listed.
    std::int64_t unlistedFrames = 0;

    // Throws ImportError::noFrames or ::notWireless, and what the walk throws (CancellationError
    // once `control` is stopped). Its two walks report as outliers and inventory. `most` is the
    // bound on the addresses counted.
    static CaptureInventory init(const CaptureFile& file, const WalkControl& control = {},
                                 std::size_t most = mostTransmitters);

    // The stretch holding the fewest frames when there are several and it holds less than a
    // quarter of them: a short stretch far from the rest, which the sheet offers to leave out.
    std::optional<Stretch> apart() const;
    // `apart` when it is to be left out.
    std::optional<Stretch> leftOut() const;
    // Whether the import keeps a frame at `seconds` (a time no recording holds aside).
    bool keepsTime(double seconds) const;

    // The transmitters that are no access point, in order.
    std::vector<Transmitter> stations() const;
    // last − first, a missing time counting as 0, the stretch left out aside.
    double duration() const;
};

// Orders (key, count) pairs by count, highest first, ties by the lower key.
template <typename Key>
void sortByCount(std::vector<std::pair<Key, std::int64_t>>& pairs);

extern template void sortByCount(std::vector<std::pair<std::int64_t, std::int64_t>>&);
extern template void sortByCount(std::vector<std::pair<MACAddress, std::int64_t>>&);

} // namespace veltrane
