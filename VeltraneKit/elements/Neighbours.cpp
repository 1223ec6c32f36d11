#include "elements/Neighbours.hpp"

#include <algorithm>

namespace veltrane {

bool NonInheritance::contains(const ElementID& element) const {
    if (element.ext) return std::find(extIDs.begin(), extIDs.end(), *element.ext) != extIDs.end();
    return std::find(ids.begin(), ids.end(), element.id) != ids.end();
}

} // namespace veltrane
