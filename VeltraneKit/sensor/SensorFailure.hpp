#pragma once

// What a status report means for the user: why a sensor cannot be used, and whether a capture
// radio sits on the wrong kind of USB port for the band it is to hear. Pure functions of their
// inputs.

#include "analysis/channels/Band.hpp"
#include "decode/base/BaseValues.hpp"
#include "host/Error.hpp"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

// Why a sensor is not usable. what() is description().
class SensorFailure : public Error {
public:
    enum class Kind {
        connection, ///< no answer, or a failure of another kind: text() says what was seen
        radios,     ///< capture radios missing or not in monitor mode, in report order
        checks,     ///< names of the failed sensor checks, in report order
    };

    static SensorFailure connection(std::string text);
    static SensorFailure radios(std::vector<Radio> radios);
    static SensorFailure checks(std::vector<std::string> names);

    // The failure for any error of a sensor command: a failed command is judged by the status
    // report in its output; any other error is a connection failure with the error's own text.
    explicit SensorFailure(const std::exception& error);

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }          ///< connection
    const std::vector<Radio>& radioList() const noexcept { return radios_; } ///< radios
    const std::vector<std::string>& checkNames() const noexcept { return checks_; } ///< checks
    bool isRadios() const noexcept { return kind_ == Kind::radios; }
    const std::string& description() const noexcept { return message(); }

    friend bool operator==(const SensorFailure& a, const SensorFailure& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.radios_ == b.radios_ && a.checks_ == b.checks_;
    }

private:
    SensorFailure(Kind kind, std::string text, std::vector<Radio> radios, std::vector<std::string> checks);
    Kind kind_;
    std::string text_;
    std::vector<Radio> radios_;
    std::vector<std::string> checks_;
};

// Advice to move a capture radio to another kind of USB port.
struct PortAdvice {
    enum class Kind {
        needsUSB3,   ///< on USB 2 although it is to hear 5 or 6 GHz
        prefersUSB2, ///< on USB 3 although it is to hear 2.4 GHz
        usb2,        ///< on USB 2 with no band given
    };
    Kind kind = Kind::usb2;
    Radio radio = Radio::capA;
    std::optional<Band> band; ///< needsUSB3 only

    // For capA, then capB, at most one each; a radio without a speed gets none. `usbSpeeds` in Mb/s
    // as the status report gives them; `bands` the band each radio is to listen on.
    static std::vector<PortAdvice> advise(const std::map<Radio, int>& usbSpeeds,
                                          const std::map<Radio, std::optional<Band>>& bands);

    std::string message() const;
    bool isWarning() const { return kind == Kind::needsUSB3; }

    friend bool operator==(const PortAdvice&, const PortAdvice&) = default;
};

} // namespace veltrane
