#pragma once

// The small form of the "Listening" card's popup in which the user moves capB: back to the
// session's own choice, to one radio of an AP Mist reports, or to a typed channel with its band and
// width. Apply hands the target to the live session through the store and closes the popup.
// Built afresh at each opening, so it always starts from "Automatic"; the candidates, the label,
// the target and the problem follow the store's Mist and live states while it is open.
//
// Threads: the main thread only.

#include "RoamPickerRules.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace veltrane {

class ClampedText;
class HousePicker;
class NewSessionBandChoice;
class NewSessionWidthPicker;
class SessionStore;

class RoamTargetPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 510;
    RoamTargetPicker(SessionStore& store, std::function<void()> done, QWidget* parent = nullptr);

    // Sends the target (none for automatic) and closes; nothing while the target is invalid.
    void apply();
    void cancel();

    const RoamPickerRules::Form& form() const { return form_; }
    const std::vector<RoamPickerRules::RoamCandidate>& candidates() const { return candidates_; }
    // As a click on the menu's entry: "automatic", "channel" or a candidate's place in the list.
    void choose(const RoamPickerRules::Choice& choice);
    HousePicker* choicePicker() const { return picker_; }
    QLineEdit* channelField() const { return field_; }
    NewSessionBandChoice* bandChoice() const { return bands_; }
    NewSessionWidthPicker* widthPicker() const { return width_; }
    QPushButton* applyButton() const { return apply_; }

private:
    void follow();
    void rebuildMenu();
    void refresh();

    SessionStore& store_;
    std::function<void()> done_;
    RoamPickerRules::Form form_;
    std::vector<RoamPickerRules::RoamCandidate> candidates_;
    std::vector<std::string> menuLabels_;
    bool menuBuilt_ = false;
    HousePicker* picker_;
    QWidget* entry_;
    NewSessionBandChoice* bands_;
    QLineEdit* field_;
    NewSessionWidthPicker* width_;
    ClampedText* problem_;
    QPushButton* apply_;
};

} // namespace veltrane
