#pragma once

// Whether the system lets this program reach hosts on the local network, where the sensor is.
// Linux has no such permission: the network is always allowed.

#include <optional>
#include <string_view>

namespace veltrane {
namespace LocalNetwork {

// What callers show when check() says the local network is denied.
inline constexpr std::string_view deniedMessage =
    "Local Network access is off for Veltrane. Allow it under System Settings > Privacy & Security > Local Network";

// True when the local network is denied, false when it is allowed, none when it could not be told
// within `timeoutSeconds`. Here always false, at once.
std::optional<bool> check(double timeoutSeconds = 2);

} // namespace LocalNetwork
} // namespace veltrane
