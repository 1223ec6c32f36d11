#pragma once

// The secret store on Linux: the four Keychain calls over the Secret Service of the session bus
// (libsecret). An item is found by its service and account; the data-protection flag names no
// second store here and is ignored. Whatever the Secret Service cannot do (no service on the bus,
// a locked collection, a refused prompt) answers secretServiceFailure with the service's own
// message, so the user reads what went wrong. Nothing is ever written to a file of ours.

#include "mist/KeychainMistTokenStore.hpp"

#include <cstdint>

namespace veltrane {

// One status for every failure of the Secret Service; its message tells them apart.
inline constexpr std::int32_t secretServiceFailure = -25291;

KeychainCalls secretServiceKeychainCalls();

} // namespace veltrane
