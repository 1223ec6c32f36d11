/*
 * Turns each kind of live failure into its finished sentence. The constructor visits the value
 * with Sentence, which has one overload per case, hands the text to the Error base and keeps the
 * value itself for comparison and inspection. A case added to the variant needs an overload here,
 * or the visit does not compile.
 */
#include "live/runner/values/LiveError.hpp"

#include "host/Notation.hpp"

#include <fmt/format.h>

namespace veltrane {

namespace {

using E = LiveError;

// The sentences, with the typographic apostrophe (U+2019) of "sensor’s" and "app’s" and the plain
// quote around a refused command.
struct Sentence {
    // The sensor failure already words itself, so its text passes through without a prefix.
    std::string operator()(const E::Sensor& e) const { return e.failure.description(); }
    std::string operator()(const E::ClientNotFound& e) const {
        return fmt::format("The client was not seen in {} s. Check the MAC, or ask the user to make traffic",
                           Notation::truncated(e.seconds));
    }
    std::string operator()(const E::NoChannel& e) const {
        return fmt::format("No beacon of {} was heard. Its channel and width are unknown", e.bssid.description());
    }
    std::string operator()(const E::ConnectionDropped& e) const {
        return fmt::format("The sensor connection dropped ({})", rawValue(e.radio));
    }
    std::string operator()(const E::CaptureEnded& e) const {
        return fmt::format("The capture on {} ended again after a restart: {}", rawValue(e.radio), e.text);
    }
    std::string operator()(const E::TuneRefused& e) const {
        return fmt::format("The sensor refused '{}': {}", e.command, e.message);
    }
    std::string operator()(const E::SweepEnded& e) const {
        return fmt::format("The sweep on {} ended again after a restart: {}", rawValue(e.radio), e.text);
    }
    std::string operator()(const E::Held& e) const {
        return fmt::format("The sensor is in use by {}. Taking it over ends that session", e.holder.description());
    }
    // The holder is optional: without one, the sentence names both possible causes instead of a
    // session.
    std::string operator()(const E::ClaimLost& e) const {
        if (e.holder) return "Another session took the sensor over: " + e.holder->description();
        return "The session lost its hold on the sensor. The connection dropped, or another session took it over";
    }
    std::string operator()(const E::SensorOutdated& e) const {
        // The parenthesis stays open here and each branch closes it. Interface 0 gives "(interface
        // 0, needs 1) and for Update Sensor", followed by the advice to install by hand.
        auto sentence = fmt::format("The sensor\u2019s software is too old for this app (interface {}, needs 1", e.interface);
        // A sensor without an interface number predates Update Sensor.
        if (e.interface >= 1) return sentence + "). Update Sensor in New Session or Settings brings it up to date";
        return sentence + ") and for Update Sensor. Install its sources once by hand (Install Veltrane, in Build a sensor)";
    }
    std::string operator()(const E::SensorIncomplete&) const {
        return "The sensor\u2019s last install was cut off. Update Sensor in New Session or Settings installs this "
               "app\u2019s sources again";
    }
};

} // namespace

// The base is initialised before value_, so the sentence is built while value is still intact and
// only then is it moved. The unused int sets this constructor apart from the public template that
// delegates to it.
LiveError::LiveError(Value value, int) : Error(std::visit(Sentence{}, value)), value_(std::move(value)) {}

} // namespace veltrane
