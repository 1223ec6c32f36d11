#pragma once

// How the update checker announces a release it has not announced before.
//
// Threads: the main thread.

#include "host/ReleaseFeed.hpp"

namespace veltrane {

class UpdateNotifier {
public:
    virtual ~UpdateNotifier() = default;
    // Hands the announcement on and returns at once; whatever goes wrong later is the notifier's
    // own to log.
    virtual void notify(const LatestRelease& release) noexcept = 0;
};

} // namespace veltrane
