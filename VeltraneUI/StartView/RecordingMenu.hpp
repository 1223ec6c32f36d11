#pragma once

// The context menu of every view that shows one recording: show its folder in the file manager,
// give it a label of the user's own, move it to the trash. The rename dialog and the failure alert
// go through a port, so that tests script them.
//
// The lists that carry these menus are made again whenever the recordings folder is read again,
// which can happen while the menu or a dialog of it is open (another window's import ends, the
// folder setting changes): the card and its RecordingMenu go, the window stays. So the menu and the
// dialogs belong to the window, are held through QPointer, and what runs after a nested exec() keeps
// what it needs in locals. The chosen entry runs once the menu's own loop has returned and the menu
// is gone, never inside the menu's activation.
//
// The label's write and the move to the trash run on a blocking thread of the port: a folder on a
// slow or hung disk must not hold the window. Their outcome comes back to the main thread: the
// lists read the folder again, or the failure alert shows on the window, if it is still there.
//
// A recording is in use while a window of this process shows it (RecordingsInUse) or while a
// session of any app process holds its folder, as the last scan found it (RecentRecording::held):
// then there is no "Move to Trash", and the rename dialog says that it is in use. The move looks
// at the folder's hold once more on its thread, just before it moves the folder.
//
// Threads: the main thread only, but for those two changes on disk.

#include "library/RecentRecording.hpp"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;

namespace veltrane {

class RecordingLibrary;
class RecordingsInUse;
class StorePort;

enum class RecordingAction { showInFinder, rename, moveToTrash };

// What the menu asks the user.
class RecordingDialogs {
public:
    virtual ~RecordingDialogs() = default;
    // The typed label, or none when the user cancelled (or the dialog's window went). `inUse`: a
    // session of another window holds the recording, which the dialog says.
    virtual std::optional<QString> askLabel(QWidget* parent, const QString& current, bool inUse) = 0;
    virtual void showFailure(QWidget* parent, const QString& message) = 0;

    // The application's: the rename dialog and a warning box.
    static RecordingDialogs& standard();
};

// The rename dialog: a "Label" field with the message, "Rename" and "Cancel"; for a recording in use
// elsewhere a line that says so.
class RenameDialog : public QDialog {
    Q_OBJECT
public:
    explicit RenameDialog(const QString& current, QWidget* parent = nullptr, bool inUse = false);
    static const QString inUseText;
    QString label() const;

private:
    QLineEdit* field_;
};

class RecordingMenu : public QObject {
    Q_OBJECT
public:
    // Attaches itself to `view` (its child): a right click there opens the menu.
    RecordingMenu(QWidget* view, RecentRecording recording, RecordingsInUse& inUse,
                  RecordingDialogs& dialogs = RecordingDialogs::standard());
    // `port`: where the changes on disk run; the application's threads when none.
    RecordingMenu(QWidget* view, RecentRecording recording, RecordingsInUse& inUse, RecordingDialogs& dialogs,
                  RecordingLibrary& library, std::shared_ptr<StorePort> port = nullptr);
    // An open menu of a card that goes is closed: its entries name a card no longer shown.
    ~RecordingMenu() override;

    const RecentRecording& recording() const { return recording_; }
    // The actions offered now, in menu order.
    std::vector<RecordingAction> actions() const;
    // A new menu of those actions (object names "showInFinder", "rename", "moveToTrash"). Its
    // entries do nothing themselves: choose() runs the one that was chosen.
    std::unique_ptr<QMenu> makeMenu(QWidget* parent = nullptr);
    // The menu open at `global` until it closes, a child of the view's window; the chosen entry runs
    // once the menu has closed and is gone.
    void popUp(const QPoint& global);
    // Runs the action that an entry of makeMenu names; nothing for any other entry.
    void choose(const QAction* entry);
    // The action an entry of makeMenu names.
    static std::optional<RecordingAction> actionOf(const QAction& entry);

    void showInFinder();
    void rename();
    void moveToTrash();
    // Why the trash refuses a folder a session holds: "<path>: …".
    static QString heldText(const QString& path);
    // The text the rename field held last.
    const QString& label() const { return label_; }

private:
    void run(RecordingAction action);
    QWidget* dialogParent() const;
    QPointer<QWidget> view_;
    QPointer<QMenu> popup_;
    RecentRecording recording_;
    RecordingsInUse& inUse_;
    RecordingDialogs& dialogs_;
    RecordingLibrary& library_;
    std::shared_ptr<StorePort> port_;
    QString label_;
};


} // namespace veltrane
