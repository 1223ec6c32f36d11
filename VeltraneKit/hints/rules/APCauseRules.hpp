#pragma once

// The rules that name a cause of the disconnects the AP sent: one broadcast that disconnected
// every client, a RADIUS server that did not answer, a reauthentication and a group key handshake
// the client did not answer.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

namespace veltrane::HintEngine {

Check::Result apDisconnectAll(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result radiusDisconnect(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result reauthUnanswered(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result groupKeyUnanswered(const HintFacts& facts, const HintConfiguration& configuration);

// "Mist’s 802.1X failure": restarted before authorization was complete (768).
Evidence reauthMistEvidence();
// The client is near enough for the sensor to hear its answers.
bool clientNearSensor(const HintFacts& facts, const HintConfiguration& configuration);
// "client at the sensor" against clientNearSensor.
Evidence clientAtSensorItem(double signal, const HintConfiguration& configuration);

} // namespace veltrane::HintEngine
