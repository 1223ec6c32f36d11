#pragma once

// The settings window's view over the process's settings: the sensor host, the recordings folder,
// Mist's address, organisation and site, the compare-with device, the reference flow, the release
// check and the appearance. Each edit is written through at once; a change made elsewhere shows.
// The Mist token has no field here: it lives in the secret store, not in the settings.
//
// Threads: the main thread only.

#include "AppSettings.hpp"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace veltrane {

class UpdateChecker;

class SettingsView final : public QWidget {
    Q_OBJECT

public:
    SettingsView(AppSettings& settings, UpdateChecker& updates, QWidget* parent = nullptr);

private:
    QLineEdit* text(const char* name, QString (AppSettings::*read)() const, void (AppSettings::*write)(const QString&),
                    void (AppSettings::*changed)());

    AppSettings& settings_;
    UpdateChecker& updates_;
    QComboBox* appearance_ = nullptr;
    QCheckBox* checkForUpdates_ = nullptr;
};

} // namespace veltrane
