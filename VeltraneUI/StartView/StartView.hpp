#pragma once

// What a session window shows while it holds no session, as far as it is built: the recordings of
// the recordings folder (label or name, newest first), "Open Recording…" and "New Session…".
//
// Threads: the main thread only.

#include <QWidget>

#include <filesystem>
#include <functional>

class QListWidget;
class QPushButton;

namespace veltrane {

class AppSettings;

class StartView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open;    // the folder picker
        std::function<void()> newLive; // a new live session
        std::function<void(const std::filesystem::path&)> openRecording;
    };
    StartView(AppSettings& settings, Actions actions, QWidget* parent = nullptr);

    // Reads the recordings folder again.
    void refresh();

private:
    AppSettings& settings_;
    Actions actions_;
    QListWidget* list_;
    QPushButton* newLive_;
};

} // namespace veltrane
