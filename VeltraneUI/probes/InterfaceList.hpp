#pragma once

// The kernel's list of network interfaces (getifaddrs) behind a seam, so that tests hand in lists
// of their own. The entries read here are the link-layer ones: family AF_PACKET, whose address is a
// sockaddr_ll and whose data is the interface's rtnl_link_stats (32-bit counters).

#include <functional>

struct ifaddrs;

namespace veltrane {

struct InterfaceList {
    // Fills the list as getifaddrs does: 0 and the list, or -1 when it cannot be read.
    std::function<int(ifaddrs**)> read;
    // Frees a list that `read` gave.
    std::function<void(ifaddrs*)> release;

    // getifaddrs and freeifaddrs.
    static InterfaceList system();

    // Calls `visit` on each entry in order until it returns true; false when the list cannot be read
    // or no entry stopped the walk.
    bool walk(const std::function<bool(const ifaddrs&)>& visit) const;
};

} // namespace veltrane
