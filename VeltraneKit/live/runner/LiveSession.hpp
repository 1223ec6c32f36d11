#pragma once

// The sensor-side engine of one live session. The pieces below are declared here and defined in
// headers of their own, so that each user includes only what it needs:
// - Message (LiveSessionMessage.hpp): everything the runner's loop takes;
// - Stopped (LiveSessionStopped.hpp): the failure of a sensor command cut short by the owner's stop;
// - Runner (LiveSessionRunner.hpp): the state of one run.

#include "sensor/SensorCommand.hpp"

namespace veltrane {

class LiveSession {
public:
    struct Message;
    class Stopped;
    struct Runner;

    // Seconds that a sensor command of a live session may take before it counts as unanswered;
    // by the command's case alone, never its arguments.
    static double defaultSensorBound(const SensorCommand& command);
};

} // namespace veltrane
