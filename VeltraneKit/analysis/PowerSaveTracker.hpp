#pragma once

#include "decode/Frame.hpp"
#include "decode/base/MACAddress.hpp"

#include <limits>
#include <map>
#include <optional>

namespace veltrane {

// Follows the Power Management bit of the client's frames, per client address, and tells when
// the client as a whole starts to doze and when it wakes. A client with several addresses
// (multi-link) dozes only once every address it used has announced power save, and wakes as soon
// as one of them clears the bit.
//
// Invariant: exactly one of `dozingSince` and `awakeSince` is present.
struct PowerSaveTracker {
    // What one frame changed.
    struct Change {
        enum class Kind {
            wake,  // woke after a doze of at least minimumDoze; `doze` holds its length
            doze,  // started to doze
            awake, // woke after a shorter doze
        };
        Kind kind = Kind::doze;
        double doze = 0; // s, only for `wake`

        static Change wake(double doze) { return {Kind::wake, doze}; }
        static Change dozing() { return {Kind::doze, 0}; }
        static Change awake() { return {Kind::awake, 0}; }

        // Same case, and for `wake` the same doze.
        friend bool operator==(const Change& a, const Change& b) {
            return a.kind == b.kind && (a.kind != Kind::wake || a.doze == b.doze);
        }
    };

    struct Result {
        bool announcesDoze = false; // the frame set the bit for an address not recorded dozing
        std::optional<Change> change;
        friend bool operator==(const Result&, const Result&) = default;
    };

    double minimumDoze = 0;             // s, fixed at creation
    std::map<MACAddress, bool> dozing;  // the bit of each client address's latest frame
    std::optional<double> dozingSince;  // start of the current doze; absent while awake
    // Last wake; absent while dozing. A tracker made any way starts awake from the start, so that
    // the invariant holds from its first frame.
    std::optional<double> awakeSince = -std::numeric_limits<double>::infinity();

    // Awake from the start (awakeSince minus infinity), nobody recorded.
    static PowerSaveTracker make(double minimumDoze);

    // One frame that `address` of the client sent.
    Result add(const Frame& frame, MACAddress address);

    friend bool operator==(const PowerSaveTracker&, const PowerSaveTracker&) = default;
};

} // namespace veltrane
