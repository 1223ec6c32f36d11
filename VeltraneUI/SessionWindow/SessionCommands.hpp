#pragma once

// The session commands of every session window's menu bar. One SessionCommands serves the whole
// application and owns each command's QAction; every window's menu bar shows the same actions. Each
// window publishes what it can do now (SessionActions) and its pane choice; the commands follow the
// active window's record, and a click runs the action of the record that is active at that moment.
// Main thread only.

#include "Panes.hpp"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenuBar;
class QWidget;

namespace veltrane {

// What a window can do now; an empty optional action is one it cannot do now.
struct SessionActions {
    std::function<void()> open;
    std::function<void()> newLive;
    std::function<void()> importCapture;
    std::function<void()> exportReport; // the report and capture export
    std::function<void()> shutDownSensor;
    std::function<void()> mark;
    std::function<void()> copySummary;
    std::function<void()> exportDiagnostics;

    // Which optional actions are offered: a record is renewed only when this changes.
    struct Offered {
        bool exportReport = false;
        bool shutDownSensor = false;
        bool mark = false;
        bool copySummary = false;
        friend bool operator==(const Offered&, const Offered&) = default;
    };
    Offered offered() const {
        return {static_cast<bool>(exportReport), static_cast<bool>(shutDownSensor), static_cast<bool>(mark),
                static_cast<bool>(copySummary)};
    }
};

class SessionCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        newSession,
        newWindow,
        openRecording,
        copySummary,
        close,
        importCapture,
        exportReport,
        shutDownSensor,
        mark,
        exportDiagnostics,
        quit,
    };

    explicit SessionCommands(QObject* parent = nullptr);
    ~SessionCommands() override;

    // Opens a new session window.
    std::function<void()> openWindow;
    // Asks the application to quit.
    std::function<void()> quit;
    // The diagnostics export when no session window is active.
    std::function<void()> exportDiagnosticsAlone;
    // The window the commands act on; the application's active window unless replaced.
    std::function<QWidget*()> activeWindow;

    // The window's record; kept as it is when the same optional actions are offered as before, so
    // that its actions (which reach the window's present state) go on serving.
    void publish(QWidget* window, SessionActions actions);
    // The window's pane choice, while it shows a session view; none without one.
    void setPanes(QWidget* window, PaneState* panes);
    // The window is gone or shows no session.
    void withdraw(QWidget* window);
    // Follows the active window's record: enabling and checks.
    void refresh();

    // Fills a window's menu bar with the commands: File, Edit, View, Help.
    void populate(QMenuBar& bar) const;

    QAction* action(Command command) const;
    QAction* paneAction(Pane pane) const;
    // The active window's record, if it has one.
    const SessionActions* activeActions() const;

private:
    struct Record {
        std::shared_ptr<const SessionActions> actions;
        QPointer<PaneState> panes;
    };
    QAction* make(Command command, const QString& text, const QKeySequence& shortcut);
    void run(std::function<void()> SessionActions::* member) const;
    const Record* activeRecord() const;

    std::map<Command, QAction*> actions_;
    std::map<Pane, QAction*> paneActions_;
    std::map<QWidget*, Record> records_;
    std::map<QWidget*, QMetaObject::Connection> watched_;
};

// The diagnostics export: asks where to save "Veltrane diagnostics <date>.txt", then writes the
// diagnostics text there off the main thread; a failed write shows its sentence.
void exportDiagnostics(const std::optional<std::filesystem::path>& sessionFolder,
                       const std::optional<std::string>& tsharkPath, QWidget* parent = nullptr);
// The writing half: the text made and written atomically to `target` off the main thread; `done` gets the
// failure's sentence (or none) on the main thread.
void writeDiagnostics(const std::filesystem::path& target, const std::optional<std::filesystem::path>& sessionFolder,
                      const std::optional<std::string>& tsharkPath,
                      std::function<void(std::optional<std::string>)> done);

} // namespace veltrane
