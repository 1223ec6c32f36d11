/*
 * Sets only the client and the claim; the rest keep the header's defaults.
 */
#include "live/runner/values/LiveOptions.hpp"

namespace veltrane {

LiveOptions::LiveOptions(MACAddress client, const MacClock& clock)
    : client(client), claim{SensorClaim::newSessionID(clock.now()), SensorClaim::hostName(), false} {}

} // namespace veltrane
