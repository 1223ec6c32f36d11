#pragma once

// One session window: it owns its store for its whole life and is deleted when closed. Until the
// panes exist it shows the recordings of the recordings folder (label or name, newest first), the
// store's state, the verdict line of the shown snapshot and a Stop button.
//
// Threads: the main thread only.

#include "AppSettings.hpp"
#include "SessionStore.hpp"

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace veltrane {

class WindowFileMenu;
struct OverviewModel;

class SessionWindow final : public QMainWindow {
    Q_OBJECT

public:
    // What the window asks of the application.
    struct Hooks {
        std::function<void()> newWindow;
        // The folder the user picked for "Open Recording…"; none when cancelled.
        std::function<std::optional<std::filesystem::path>(QWidget*)> pickFolder;
    };

    SessionWindow(std::unique_ptr<SessionStore> store, AppSettings& settings, Hooks hooks, QWidget* parent = nullptr);
    ~SessionWindow() override;

    SessionStore& store() { return *store_; }
    AppSettings& settings() { return settings_; }
    WindowFileMenu& commands() { return *commands_; }

    // A live session on the simulated sensor of the settings; its failure shows on the state line.
    void newSession();
    void openRecording();
    // Reads the recordings folder again.
    void refreshRecordings();
    // The first line of the Overview's summary of the shown snapshot; empty without one.
    QString verdict() const;

Q_SIGNALS:
    // The first time the window is shown.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    void showVerdict();

    std::unique_ptr<SessionStore> store_;
    AppSettings& settings_;
    Hooks hooks_;
    WindowFileMenu* commands_ = nullptr;
    QListWidget* sessionList_ = nullptr;
    QLabel* stateLine_ = nullptr;
    QLabel* verdictLine_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::optional<QString> startFailure_;
    std::optional<std::filesystem::path> listedRecord_;
    bool shown_ = false;
};

// The verdict line of the Overview's summary (its line after the client's).
QString verdictLine(const OverviewModel& model);
// The text of the store's state as the state line shows it.
QString stateText(const SessionStore& store);

} // namespace veltrane
