/*
 * Walks the list of network interfaces through the pair of functions the struct holds, one to get
 * it and one to free it.
 */
#include "probes/InterfaceList.hpp"

#include <ifaddrs.h>

#include <memory>

namespace veltrane {

InterfaceList InterfaceList::system() {
    return {[](ifaddrs** list) { return ::getifaddrs(list); }, [](ifaddrs* list) { ::freeifaddrs(list); }};
}

bool InterfaceList::walk(const std::function<bool(const ifaddrs&)>& visit) const {
    ifaddrs* first = nullptr;
    if (!read || read(&first) != 0) return false;
    const auto release = [this](ifaddrs* list) {
        if (list && this->release) this->release(list);
    };
    // Frees the list also when a visit ends the walk early or throws.
    std::unique_ptr<ifaddrs, decltype(release)> held(first, release);
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next)
        if (visit(*entry)) return true;
    return false;
}

} // namespace veltrane
