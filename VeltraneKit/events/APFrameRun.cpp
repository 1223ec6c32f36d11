/*
 * Keeps a run of sequence numbers and beacon signals per AP and radio, and measures a disconnect
 * frame against it. add feeds the run from frames in capture order; disconnectSender only reads
 * it, so it compares with whatever was added before the call.
 */
#include "events/APFrameRun.hpp"

#include "decode/Frame.hpp"
#include "elements/ManagementBody.hpp"

#include <algorithm>

namespace veltrane {

static constexpr std::int64_t beaconSubtype = 8;
static constexpr std::int64_t disassociationSubtype = 10;
static constexpr std::int64_t deauthenticationSubtype = 12;

// The offset 6144 is 4096 + 2048, which centres the result on 0. From r = 4090 to s = 10 it gives
// 2064 - 2048 = 16, a small step forward across the wrap.
std::int64_t APFrameRun::sequenceStep(std::int64_t s, std::int64_t r) {
    // Sequence numbers are 12 bits; the mod of a negative value is taken to its positive rest.
    const std::int64_t wrapped = ((s - r + 6144) % 4096 + 4096) % 4096;
    return wrapped - 2048;
}

// A 6 GHz beacon duplicated on the non-primary 20-MHz subchannels.
static bool isDuplicateBeacon(const Frame& frame) {
    if (!frame.management) return false;
    const auto& he = frame.management->value().elements.heOperation;
    return he && he->sixGHz && he->sixGHz->duplicateBeacon;
}

void APFrameRun::add(const Frame& frame, const std::set<MACAddress>& clientAddresses, std::optional<Radio> radio) {
    // A retry repeats the sequence number of its first transmission and would not advance the run.
    if (frame.kind() != Frame::Kind::management || frame.retry) return;
    const auto sub = frame.subtype();
    if (sub == disassociationSubtype || sub == deauthenticationSubtype) return;
    if (!frame.ta || !frame.bssid || *frame.ta != *frame.bssid || clientAddresses.contains(*frame.ta)) return;
    if (!frame.sequence) return;

    Run& run = runs[Key{*frame.ta, radio}];
    if (frame.ra && clientAddresses.contains(*frame.ra)) run.toClient = *frame.sequence;
    if (sub == beaconSubtype && frame.signal && !isDuplicateBeacon(frame)) {
        // Old beacons go only when a new one arrives, so a quiet run can hold stale ones;
        // disconnectSender checks the window again.
        std::erase_if(run.beacons, [&](const Beacon& b) { return frame.time - b.time > beaconWindow; });
        run.beacons.push_back(Beacon{frame.time, *frame.signal});
    }
    run.last = *frame.sequence;
}

DisconnectSender APFrameRun::disconnectSender(const Frame& frame, MACAddress ap, std::optional<Radio> radio) const {
    DisconnectSender sender;
    if (frame.sequence) sender.sequence = static_cast<int>(*frame.sequence);
    const auto it = runs.find(Key{ap, radio});
    // For an unknown AP the result holds the frame's own sequence number at most.
    if (it == runs.end()) return sender;
    const Run& run = it->second;
    if (frame.sequence) {
        if (run.last) sender.runStep = sequenceStep(*frame.sequence, *run.last);
        if (run.toClient) sender.clientStep = sequenceStep(*frame.sequence, *run.toClient);
    }
    if (!frame.signal) return sender;
    std::vector<double> recent;
    for (const auto& beacon : run.beacons)
        if (beacon.time <= frame.time && frame.time - beacon.time <= beaconWindow)
            recent.push_back(static_cast<double>(beacon.dBm));
    if (recent.empty()) return sender;
    std::sort(recent.begin(), recent.end());
    sender.beacons = static_cast<int>(recent.size());
    // The median exists because the empty case has returned. A frame at -40 dBm against a median
    // of -62 gives +22.
    sender.signalOffset = static_cast<double>(*frame.signal) - *median(recent);
    return sender;
}

} // namespace veltrane
