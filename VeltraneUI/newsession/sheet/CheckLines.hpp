#pragma once

// The readiness checks of the sheet as plain values: one line per check, in the order the checks
// view draws them, with its mark, texts, colours and button. The view only draws these; every
// decision about what shows is made here, from the model's fields and its updater's state.

#include "ColorPair.hpp"
#include "NewSessionModel.hpp"
#include "SensorUpdater.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct CheckLine {
    enum class Kind { sensor, sensorNote, radioReset, leftovers, softwareFit, updateResult, usbPort, divider, tshark, freeSpace, awdl, macNote };
    enum class Mark { none, dot, warning, drive, passed, failed };
    enum class Button { none, resetRadios, remove, update, restart };

    Kind kind = Kind::divider;
    Mark mark = Mark::none;
    std::optional<bool> dot; // a dot's value: none draws the secondary colour at half opacity
    Ink markInk{};
    std::string caption;     // "Sensor", "tshark"
    std::string text;
    Ink textInk = Ink::secondary();
    int maxLines = 0;        // 0: the whole text, never cut
    bool elideMiddle = false;
    std::string help;        // the tooltip; empty for none
    Button button = Button::none;
    bool buttonEnabled = true;
    std::string command;     // the Terminal command shown on the line; empty for none

    friend bool operator==(const CheckLine&, const CheckLine&) = default;
};

std::vector<CheckLine> checkLines(const NewSessionModel& model);

// What the sensor update button shows for the updater's state and the sensor's software fit.
struct UpdateButtonLook {
    enum class Kind { none, button, progress, indicator };
    Kind kind = Kind::none;
    std::string text; // the button's title or the step's text
    friend bool operator==(const UpdateButtonLook&, const UpdateButtonLook&) = default;
};
UpdateButtonLook updateButtonLook(const SensorUpdater::State& state, const std::optional<SensorFit>& fit);

// The button's help text.
inline constexpr const char* updateButtonHelp = "Install this app’s sensor sources on the sensor, over the cable";

} // namespace veltrane
