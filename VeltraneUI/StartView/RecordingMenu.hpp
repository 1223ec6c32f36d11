#pragma once

// The context menu of every view that shows one recording: show its folder in the file manager,
// give it a label of the user's own, move it to the trash. The rename dialog and the failure alert
// go through a port, so that tests script them.
//
// Threads: the main thread only.

#include "library/RecentRecording.hpp"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QLineEdit;
class QMenu;

namespace veltrane {

class RecordingLibrary;
class RecordingsInUse;

enum class RecordingAction { showInFinder, rename, moveToTrash };

// What the menu asks the user.
class RecordingDialogs {
public:
    virtual ~RecordingDialogs() = default;
    // The typed label, or none when the user cancelled.
    virtual std::optional<QString> askLabel(QWidget* parent, const QString& current) = 0;
    virtual void showFailure(QWidget* parent, const QString& message) = 0;

    // The application's: the rename dialog and a warning box.
    static RecordingDialogs& standard();
};

// The rename dialog: a "Label" field with the message, "Rename" and "Cancel".
class RenameDialog : public QDialog {
    Q_OBJECT
public:
    explicit RenameDialog(const QString& current, QWidget* parent = nullptr);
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
    RecordingMenu(QWidget* view, RecentRecording recording, RecordingsInUse& inUse, RecordingDialogs& dialogs,
                  RecordingLibrary& library);

    const RecentRecording& recording() const { return recording_; }
    // The actions offered now, in menu order.
    std::vector<RecordingAction> actions() const;
    // A new menu of those actions (object names "showInFinder", "rename", "moveToTrash").
    std::unique_ptr<QMenu> makeMenu(QWidget* parent = nullptr);

    void showInFinder();
    void rename();
    void moveToTrash();
    // The text the rename field held last.
    const QString& label() const { return label_; }

private:
    void changed();
    QPointer<QWidget> view_;
    RecentRecording recording_;
    RecordingsInUse& inUse_;
    RecordingDialogs& dialogs_;
    RecordingLibrary& library_;
    QString label_;
};


} // namespace veltrane
