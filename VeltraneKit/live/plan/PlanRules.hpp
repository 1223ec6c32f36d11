#pragma once

// Helpers that the files of the live plan's rules share; not part of the plan's interface.

#include "decode/base/MACAddress.hpp"

#include <set>
#include <vector>

namespace veltrane::planrules {

// A visitor of several lambdas, one a case.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

inline std::vector<MACAddress> list(const std::set<MACAddress>& addresses) {
    return {addresses.begin(), addresses.end()};
}

} // namespace veltrane::planrules
