#pragma once

// One walk over a capture made elsewhere that writes what the sensor would have recorded of it:
// each kept frame behind a radiotap header, without FCS or driver padding, an FCS failure marked in
// the Flags, cut as frames leave the application. Alongside, the frequency each radio listened on
// becomes the recording's tunes; and what prepares the walk: the client's BSSs, the address sets
// of the keep rule and the two interfaces that become capA and capB.

#include "analysis/BSSEntry.hpp"
#include "analysis/BSSTable.hpp"
#include "capturefiles/CaptureFile.hpp"
#include "capturefiles/CaptureInventory.hpp"
#include "capturefiles/CaptureSource.hpp"
#include "capturefiles/PacketHeader.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/ClientProfile.hpp"
#include "recording/SessionMetadata.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane::CaptureImport {

using Addresses = std::set<MACAddress>;

// (radio, nanoseconds, original length, bytes); may throw, which ends the pass.
using Writer = std::function<void(Radio, std::int64_t, std::int64_t, std::string_view)>;

struct Pass {
    struct Run {
        double time = 0;
        Radio radio = Radio::capA;
        std::int64_t frequency = 0; // MHz
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct Span {
        double first = 0;
        double last = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };

    // A radio records at most this many runs; later changes still count as hops.
    static constexpr std::int64_t mostRuns = 500;

    std::map<std::int64_t, Radio> radios; // interface index → the radio it feeds
    std::vector<bool> ends;               // per interface: its frames end in an FCS
    std::int64_t kept = 0;
    std::int64_t fcsRemoved = 0;
    std::int64_t badFCS = 0;
    std::int64_t unreadable = 0; // left out as damaged: no length to keep, or a time no pcap file holds
    std::int64_t damaged = 0;
    std::int64_t hops = 0;
    CaptureSource::Given given;
    std::optional<double> first, last;
    std::map<Radio, Span> spans;
    std::vector<Run> runs;
    std::exception_ptr failure;
    std::map<Radio, std::int64_t> listening; // the last frequency seen per radio
    std::map<Radio, std::int64_t> tuned;     // runs recorded per radio
    // The file's packets (positions from 0, ascending) that `run` leaves out as damaged and counts
    // in `damaged`: CaptureFile::timeOutliers.
    std::vector<std::int64_t> outliers;
    // The stretch far from the rest the user leaves out (CaptureInventory::leftOut): its frames are
    // left out too and counted in `damaged`.
    std::optional<CaptureInventory::Stretch> leftOut;

    static Pass init(std::map<std::int64_t, Radio> radios, std::vector<bool> ends);

    // The step for one packet; a failure of `write` is kept, and every later packet ignored.
    void add(const CaptureFile::Packet& packet, const CaptureFile& file, const Addresses& client,
             const Addresses& watched, const Addresses& group, bool context, const Writer& write);
    // Every packet of the file but the outliers and the stretch left out through `add`, the walk following `control`: throws
    // CancellationError once it is stopped.
    void run(const CaptureFile& file, const Addresses& client, const Addresses& watched, const Addresses& group,
             bool context, const Writer& write, const WalkControl& control = {});
    // Counts a written frame into `given`.
    void countGiven(const PacketHeader& header, const MACHeader& mac);
};

struct Stored {
    std::int64_t nanoseconds = 0;
    std::int64_t originalLength = 0;
    std::string bytes;
    friend bool operator==(const Stored&, const Stored&) = default;
};

// The sensor's capture filter as a rule on one frame: the client's frames, the management and
// control frames of the watched BSSs, the group data of the group set, CTS and ACK to the watched
// BSSs, beacons, probe responses and FILS discovery, and in the context step every join exchange.
bool keeps(const MACHeader& mac, ByteView frame, const Addresses& client, const Addresses& watched,
           const Addresses& group, bool context);

// The frame as the sensor stores it; none when it cannot be (a failed FCS without a Flags field to
// mark it, or a length that cannot be decided). Counts into `pass`.
std::optional<Stored> storedFrame(const PacketHeader& header, const CaptureFile::Packet& packet, bool interfaceFCS,
                                  Pass& pass);

// The step of the first walk: the BSS of every readable frame to or from the client.
void collectBSS(const CaptureFile::Packet& packet, const CaptureFile& file, const Addresses& client,
                Addresses& bsss);
// The keep rule's watched and group sets of the client's BSSs.
void addressSets(const Addresses& bsss, const BSSTable& table, const std::optional<MLOMapping>& mapping,
                 Addresses& watched, Addresses& group);

// capA: the wireless interface with the most client frames (then the most frames, then the lower
// id); capB the next; the others are left out.
std::map<std::int64_t, Radio> chooseRadios(const CaptureInventory& inventory, const Addresses& client);
std::int64_t clientFrames(std::int64_t interface, const CaptureInventory& inventory, const Addresses& client);

// One tune per run of the pass, its width and centre from the BSS that serves or uses the frequency.
std::vector<SessionMetadata::Tune> tunes(const Pass& pass, const std::map<MACAddress, BSSEntry>& entries,
                                         const Addresses& clientBSSs);
SessionMetadata::Tune tune(const Pass::Run& run, const std::vector<ChannelInfo>& served,
                           const std::vector<ChannelInfo>& all);

} // namespace veltrane::CaptureImport
