/*
 * Wraps a freshly made live run in the forwarding handle, moving both arguments through.
 */
#include "StoreRun.hpp"

namespace veltrane {

std::shared_ptr<StoreRun> StoreRun::live(SessionStart start, LiveRun::Services services) {
    return std::make_shared<StoreRunOver<LiveRun>>(LiveRun::make(std::move(start), std::move(services)));
}

} // namespace veltrane
