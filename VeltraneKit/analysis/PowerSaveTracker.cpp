/*
 * Folds the power management bits of the client's addresses into one doze state: add records the
 * frame's bit, then reports a change only when the client as a whole crosses between awake and
 * dozing.
 */
#include "analysis/PowerSaveTracker.hpp"

#include <algorithm>
#include <limits>

namespace veltrane {

PowerSaveTracker PowerSaveTracker::make(double minimumDoze) {
    PowerSaveTracker tracker;
    tracker.minimumDoze = minimumDoze;
    tracker.awakeSince = -std::numeric_limits<double>::infinity();
    return tracker;
}

PowerSaveTracker::Result PowerSaveTracker::add(const Frame& frame, MACAddress address) {
    const bool pm = frame.powerManagement;
    const double t = frame.time;
    Result result;
    const auto known = dozing.find(address);
    // Has to be read before the new bit is stored below, because it compares against the address's
    // previous one.
    result.announcesDoze = pm && (known == dozing.end() || !known->second);
    dozing[address] = pm;

    // An address never seen does not hold the client awake: only recorded addresses count.
    const bool someAwake = std::any_of(dozing.begin(), dozing.end(), [](const auto& entry) { return !entry.second; });
    if (!dozingSince) {
        if (!someAwake) {
            dozingSince = t;
            awakeSince.reset();
            result.change = Change::dozing();
        }
        return result;
    }
    if (someAwake) {
        // With a minimumDoze of 0.1, a doze from 5.0 to 5.3 ends as `wake`, one from 5.0 to 5.05
        // as `awake`.
        const double doze = t - *dozingSince;
        dozingSince.reset();
        awakeSince = t;
        result.change = doze >= minimumDoze ? Change::wake(doze) : Change::awake();
    }
    return result;
}

} // namespace veltrane
