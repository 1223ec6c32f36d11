/*
 * Reads the model in one pass and lays its state out as a flat list: the sensor and what concerns
 * it first, then a divider and tshark, then free space, awdl0 and the Mac's notes, each behind a
 * divider of its own. The sensor line, the first divider and the tshark line are in every list;
 * the others appear when the model has something to report. Warnings start from one helper, and
 * the caller then adjusts ink, button or help. Nothing is kept between calls. The update button's
 * look is decided separately, from the updater's state and the software fit.
 */
#include "CheckLines.hpp"

#include "Palette.hpp"
#include "SheetParts.hpp"

#include "host/MacWiFi.hpp"
#include "recording/RecordingSpace.hpp"

namespace veltrane {

// A default CheckLine already is a divider: that is the initial value of its kind, with no mark,
// text or button.
static CheckLine divider() { return CheckLine{}; }

static CheckLine warningLine(CheckLine::Kind kind, std::string text, int maxLines) {
    CheckLine line;
    line.kind = kind;
    line.mark = CheckLine::Mark::warning;
    line.markInk = Palette::fixedAmber;
    // The help is copied before the text is moved from; in the other order the tooltip would be
    // taken from a moved-from string.
    line.help = text;
    line.text = std::move(text);
    line.maxLines = maxLines;
    return line;
}

// The two states in which the updater is busy with the sensor, so that a radio reset must not
// start beside it.
static bool working(const SensorUpdater::State& state) {
    return std::holds_alternative<SensorUpdater::Running>(state) || std::holds_alternative<SensorUpdater::Restarting>(state);
}

std::vector<CheckLine> checkLines(const NewSessionModel& model) {
    std::vector<CheckLine> lines;
    const auto& sensor = model.sensorLine();
    const auto& state = model.updater()->state();

    CheckLine head;
    head.kind = CheckLine::Kind::sensor;
    head.mark = CheckLine::Mark::dot;
    head.dot = sensor.ok;
    head.markInk = dotInk(sensor.ok);
    head.caption = "Sensor";
    head.text = sensor.text;
    // Only an explicit false turns the text red. An unset value does not compare equal to false,
    // so a sensor not yet judged keeps the secondary ink.
    head.textInk = sensor.ok == false ? Ink(Palette::fixedRed) : Ink::secondary();
    head.maxLines = 1;
    head.elideMiddle = true;
    head.help = sensor.text;
    lines.push_back(head);

    for (const auto& note : sensor.notes) lines.push_back(warningLine(CheckLine::Kind::sensorNote, note, 2));

    if (sensor.reset) {
        auto line = warningLine(CheckLine::Kind::radioReset, *sensor.reset, 2);
        line.button = CheckLine::Button::resetRadios;
        // The line stays while a reset or an update runs; only its button is disabled.
        line.buttonEnabled = !model.resetting() && !working(state);
        lines.push_back(line);
    }

    if (const auto& report = model.leftovers())
        if (const auto text = report->text()) {
            CheckLine line;
            line.kind = CheckLine::Kind::leftovers;
            line.mark = CheckLine::Mark::drive;
            line.markInk = Ink::secondary();
            line.text = *text;
            line.help = *text;
            line.maxLines = 2;
            // Removal is offered only when the report lists unknown items; otherwise the line just
            // informs.
            if (!report->unknown.empty()) line.button = CheckLine::Button::remove;
            lines.push_back(line);
        }

    if (sensor.fit)
        if (const auto message = sensor.fit->message()) {
            auto line = warningLine(CheckLine::Kind::softwareFit, *message, 2);
            // A fit that blocks the session is red with primary text; one that only deserves
            // notice keeps the amber mark and quieter text.
            const bool blocks = sensor.fit->blocksSession();
            line.markInk = blocks ? Palette::fixedRed : Palette::fixedAmber;
            line.textInk = blocks ? Ink::primary() : Ink::secondary();
            line.button = CheckLine::Button::update;
            lines.push_back(line);
        }

    if (const auto message = model.updater()->message()) {
        CheckLine line;
        line.kind = CheckLine::Kind::updateResult;
        line.text = *message;
        line.help = *message;
        line.maxLines = 2;
        const auto* restarted = std::get_if<SensorUpdater::Restarted>(&state);
        const auto* updated = std::get_if<SensorUpdater::Updated>(&state);
        // Updated counts as a success by itself, Restarted only with its ok flag. A message in any
        // other state is marked failed: Restarted with ok false gives the failed mark in red.
        const bool ok = updated || (restarted && restarted->ok);
        line.mark = ok ? CheckLine::Mark::passed : CheckLine::Mark::failed;
        line.markInk = ok ? Palette::fixedGreen : Palette::fixedRed;
        if (updated && updated->outcome.rebootNeeded) line.button = CheckLine::Button::restart;
        lines.push_back(line);
    }

    for (const auto& advice : model.portAdvice()) {
        auto line = warningLine(CheckLine::Kind::usbPort, advice.message(), 1);
        const bool needed = advice.kind == PortAdvice::Kind::needsUSB3;
        line.markInk = needed ? Palette::fixedRed : Palette::fixedAmber;
        line.textInk = needed ? Ink::primary() : Ink::secondary();
        lines.push_back(line);
    }

    lines.push_back(divider());

    CheckLine tshark;
    tshark.kind = CheckLine::Kind::tshark;
    tshark.mark = CheckLine::Mark::dot;
    // Until a check result exists the dot has no value and the text reads "checking"; the branch
    // below replaces dot, ink and text together.
    tshark.markInk = dotInk(std::nullopt);
    tshark.caption = "tshark";
    tshark.maxLines = 1;
    tshark.elideMiddle = true;
    if (const auto& check = model.tshark()) {
        const bool clean = !check->problem();
        tshark.dot = clean;
        tshark.markInk = dotInk(clean);
        tshark.text = check->summary();
        tshark.help = tshark.text;
        tshark.textInk = clean ? Ink::secondary() : Ink(Palette::fixedRed);
    } else {
        tshark.text = "checking";
    }
    lines.push_back(tshark);

    if (const auto warning = RecordingSpace::warning(model.recordingSpace())) {
        // The divider is added inside the condition, so that without a warning no stray divider is
        // left at this place.
        lines.push_back(divider());
        lines.push_back(warningLine(CheckLine::Kind::freeSpace, *warning, 2));
    }

    if (model.awdl()) {
        lines.push_back(divider());
        auto line = warningLine(CheckLine::Kind::awdl, "AirDrop and Handoff (awdl0) are on. Turn them off in Terminal with", 1);
        // warningLine() copied the text into the help. It is cleared because the sentence is
        // complete only with the command, which the line shows from its own field.
        line.help.clear();
        line.command = std::string(MacWiFi::awdlCommand);
        lines.push_back(line);
    }

    for (const auto& note : model.macNotes()) {
        lines.push_back(divider());
        CheckLine line;
        line.kind = CheckLine::Kind::macNote;
        if (note.warning) {
            line.mark = CheckLine::Mark::warning;
            line.markInk = Palette::fixedAmber;
        } else {
            line.mark = CheckLine::Mark::dot;
            line.markInk = dotInk(std::nullopt);
        }
        line.text = note.text;
        // These notes are shown whole, so they need no tooltip and the help stays empty.
        line.maxLines = 0;
        lines.push_back(line);
    }
    return lines;
}

// The updater's state is tested before the fit, so a running update or restart hides the button
// even while the fit still says updatable. With neither, and no updatable fit, the result is
// Kind::none.
UpdateButtonLook updateButtonLook(const SensorUpdater::State& state, const std::optional<SensorFit>& fit) {
    if (const auto* running = std::get_if<SensorUpdater::Running>(&state))
        return {UpdateButtonLook::Kind::progress, SensorUpdate::title(running->step)};
    if (std::holds_alternative<SensorUpdater::Restarting>(state)) return {UpdateButtonLook::Kind::indicator, {}};
    if (fit && fit->updatable) return {UpdateButtonLook::Kind::button, "Update Sensor"};
    return {};
}

} // namespace veltrane
