/*
 * Turns the error of a sensor command into one reason why the sensor cannot be used, and compares
 * USB speeds with bands to give port advice. A failed command's output is read as a status report:
 * radio trouble outranks failed checks, and whatever is left becomes a connection failure. The
 * private constructor words the reason once for the base class and keeps the parts for comparison.
 * The advice needs no error, only the two maps it is given.
 */
#include "sensor/SensorFailure.hpp"

#include "sensor/SensorLink.hpp"
#include "sensor/SensorStatus.hpp"

#include <fmt/format.h>

#include <string_view>

namespace veltrane {

static std::string names(const std::vector<Radio>& radios) {
    std::vector<std::string_view> texts;
    for (const auto radio : radios) texts.push_back(rawValue(radio));
    return fmt::format("{}", fmt::join(texts, ", "));
}

static std::string sentence(SensorFailure::Kind kind, const std::string& text, const std::vector<Radio>& radios,
                            const std::vector<std::string>& checks) {
    switch (kind) {
    case SensorFailure::Kind::connection: return "sensor not reachable: " + text;
    case SensorFailure::Kind::radios:
        return "the radios are not ready: " + names(radios) + " missing or not in monitor mode";
    case SensorFailure::Kind::checks:
        return fmt::format("sensor checks failed: {} (a USB reset does not fix them)", fmt::join(checks, ", "));
    }
    return text;
}

// The base class is initialised before the members, so the sentence is built while the arguments
// are still whole; the moves come after it.
SensorFailure::SensorFailure(Kind kind, std::string text, std::vector<Radio> radios, std::vector<std::string> checks)
    : Error(sentence(kind, text, radios, checks)), kind_(kind), text_(std::move(text)), radios_(std::move(radios)),
      checks_(std::move(checks)) {}

SensorFailure SensorFailure::connection(std::string text) { return {Kind::connection, std::move(text), {}, {}}; }
SensorFailure SensorFailure::radios(std::vector<Radio> radios) { return {Kind::radios, {}, std::move(radios), {}}; }
SensorFailure SensorFailure::checks(std::vector<std::string> names) { return {Kind::checks, {}, {}, std::move(names)}; }

// The last line of `output` that holds more than blanks, stripped of them.
static std::optional<std::string> lastLine(std::string_view output) {
    std::optional<std::string> last;
    std::size_t at = 0;
    // A final pass with at equal to the size sees an empty line and changes nothing. For "a\n b
    // \n\n" the result is "b".
    while (at <= output.size()) {
        auto end = output.find('\n', at);
        if (end == std::string_view::npos) end = output.size();
        auto line = output.substr(at, end - at);
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos) {
            line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
            last = std::string(line);
        }
        at = end + 1;
    }
    return last;
}

static SensorFailure classify(const std::exception& error) {
    const auto* sensor = dynamic_cast<const SensorError*>(&error);
    if (!sensor || sensor->kind() != SensorError::Kind::commandFailed) return SensorFailure::connection(error.what());
    const SensorStatus report(sensor->output());
    // Radios come first because their trouble is reported even when checks failed too.
    if (auto notReady = report.radiosNotReady(); !notReady.empty()) return SensorFailure::radios(std::move(notReady));
    std::vector<std::string> failed;
    for (const auto& check : report.checks)
        if (!check.ok) failed.push_back(check.name);
    // Failed checks count only if the report also listed a radio. Otherwise the last line of the
    // output is the reason.
    if (!report.radios.empty() && !failed.empty()) return SensorFailure::checks(std::move(failed));
    return SensorFailure::connection(lastLine(sensor->output()).value_or("ssh failed"));
}

// The object classify returns fits the copy or move constructor better than this one, so the
// delegation does not call itself again.
SensorFailure::SensorFailure(const std::exception& error) : SensorFailure(classify(error)) {}

std::vector<PortAdvice> PortAdvice::advise(const std::map<Radio, int>& usbSpeeds,
                                           const std::map<Radio, std::optional<Band>>& bands) {
    std::vector<PortAdvice> advice;
    for (const auto radio : allRadios) {
        const auto speed = usbSpeeds.find(radio);
        if (speed == usbSpeeds.end()) continue;
        // 5000 counts as USB 3, 480 does not.
        const bool usb3 = speed->second > 4999;
        std::optional<Band> band;
        // A radio missing from the map and one mapped to no band are treated alike: both leave the
        // band empty and can only get the usb2 advice.
        if (const auto given = bands.find(radio); given != bands.end()) band = given->second;
        if (band == Band::ghz24) {
            if (usb3) advice.push_back({Kind::prefersUSB2, radio, std::nullopt});
        } else if (band) {
            if (!usb3) advice.push_back({Kind::needsUSB3, radio, band});
        } else if (!usb3) {
            advice.push_back({Kind::usb2, radio, std::nullopt});
        }
    }
    return advice;
}

std::string PortAdvice::message() const {
    const auto name = rawValue(radio);
    switch (kind) {
    case Kind::needsUSB3:
        // The advice from advise carries a band here; the "5" serves a value built by hand without
        // one.
        return fmt::format("{} is on a USB 2 port for {} GHz. Move it to a blue USB 3 port", name,
                           band ? rawValue(*band) : std::string_view("5"));
    case Kind::prefersUSB2:
        return fmt::format("{} is on USB 3 for 2.4 GHz. The black USB 2 port diagonally across hears weak frames better",
                           name);
    case Kind::usb2: return fmt::format("{} is on a USB 2 port, which suits 2.4 GHz only", name);
    }
    return std::string(name);
}

} // namespace veltrane
