#pragma once

// The picker of the judged window: the store's current window first when it is no preset, then the
// presets; choosing one sets the store's window. It follows the store's window and snapshot.
//
// Threads: the main thread only.

#include "HouseControls.hpp"

#include "snapshot/SessionSnapshot.hpp"

#include <vector>

namespace veltrane {

class SessionStore;

class WindowPicker : public HousePicker {
    Q_OBJECT
public:
    explicit WindowPicker(SessionStore& store, QWidget* parent = nullptr);
    const std::vector<WindowSelection>& options() const { return options_; }
    // The texts of the options, in order.
    QStringList optionTexts() const;
    // Chooses the option at `index` as a click in the menu does.
    void choose(int index);

private:
    void refresh();
    SessionStore& store_;
    std::vector<WindowSelection> options_;
    QStringList texts_;
};

} // namespace veltrane
