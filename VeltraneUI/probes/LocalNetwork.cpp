#include "probes/LocalNetwork.hpp"

namespace veltrane {
namespace LocalNetwork {

std::optional<bool> check(double) { return false; }

} // namespace LocalNetwork
} // namespace veltrane
