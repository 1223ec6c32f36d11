/*
 * Answers questions about a live session from its stored fields: the failure text and title from
 * the phase variant, the sensor's connection from phase, captures and silence. silence is a stored
 * value, so sensorConnection is only as fresh as the last recomputeSilence call.
 */
#include "live/plan/run/LiveState.hpp"

#include <algorithm>

namespace veltrane {

// The pointer reaches into the variant, so it is good only until the phase is assigned again.
const std::string* LiveState::Phase::failure() const {
    const auto* failed = std::get_if<Failed>(&value);
    return failed ? &failed->text : nullptr;
}

std::string_view LiveState::Phase::title() const {
    struct Words {
        std::string_view operator()(const Failed&) const { return "Stopped"; }
        std::string_view operator()(const Connecting&) const { return "Connecting"; }
        std::string_view operator()(const Discovering&) const { return "Looking for the client"; }
        std::string_view operator()(const Focusing&) const { return "Recording"; }
        std::string_view operator()(const Searching&) const { return "Searching again"; }
        std::string_view operator()(const Detached&) const { return "Sensor detached"; }
        std::string_view operator()(const Finished&) const { return "Finished"; }
    };
    // A phase case added to the variant without an overload in Words does not compile.
    return std::visit(Words{}, value);
}

LiveState::LiveState(MACAddress client, std::optional<MACAddress> reference, std::string sensorName, bool simulated,
                     std::optional<std::filesystem::path> record, double started)
    : client(client), reference(reference), sensorName(std::move(sensorName)), simulated(simulated),
      record(std::move(record)), started(started) {}

bool LiveState::isRunning() const { return !phase.is<Phase::Failed>() && !phase.is<Phase::Finished>(); }

std::optional<LiveState::SensorConnection> LiveState::sensorConnection() const {
    const bool watched =
        phase.is<Phase::Discovering>() || phase.is<Phase::Focusing>() || phase.is<Phase::Searching>();
    if (!watched || captureKinds.empty()) return std::nullopt;
    return silence >= silentAfter ? SensorConnection::notResponding : SensorConnection::connected;
}

bool LiveState::canResetRadios() const {
    return phase.is<Phase::Failed>() && sensorFailure && sensorFailure->isRadios();
}

void LiveState::recomputeSilence(double now) {
    // At 20 s, capturing radios last heard at 18 and 13 give 2 and 7, so silence becomes 7, past
    // the 5 s of silentAfter. Radios without a capture kind are left out.
    double longest = 0;
    for (const auto& [radio, kind] : captureKinds) {
        (void)kind;
        const auto last = heard.find(radio);
        longest = std::max(longest, last == heard.end() ? 0.0 : now - last->second);
    }
    silence = longest;
}

} // namespace veltrane
