/*
 * Picks the default time bound of a sensor command by asking which alternative its variant holds;
 * the first match returns.
 */
#include "live/runner/LiveSession.hpp"

#include <variant>

namespace veltrane {

double LiveSession::defaultSensorBound(const SensorCommand& command) {
    using C = SensorCommand;
    const auto& value = command.value;
    if (std::holds_alternative<C::Tune>(value)) return 20;
    if (std::holds_alternative<C::RadioStatus>(value)) return 15;
    if (std::holds_alternative<C::Channels>(value) || std::holds_alternative<C::Release>(value) ||
        std::holds_alternative<C::RecordArm>(value) || std::holds_alternative<C::Clock>(value) ||
        std::holds_alternative<C::Holder>(value))
        return 10;
    // Listings walk the recorder's whole store.
    if (std::holds_alternative<C::RecordList>(value) || std::holds_alternative<C::RecordSessions>(value)) return 60;
    // Catches every alternative not named above, so a newly added command gets 30 until it has a
    // line of its own.
    return 30;
}

} // namespace veltrane
