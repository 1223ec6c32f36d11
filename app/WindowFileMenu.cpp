/*
 * Builds the File menu once, in the constructor, and connects three of its actions straight to the
 * window, so those commands run without passing through this object again.
 */
#include "WindowFileMenu.hpp"

#include "SessionWindow.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace veltrane {

namespace {

// The menu owns the returned action, so callers keep a plain pointer and delete nothing.
QAction* add(QMenu* menu, const QString& text, const char* name, const QKeySequence& shortcut) {
    auto* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

} // namespace

// The window becomes the parent and deletes this object along with itself.
WindowFileMenu::WindowFileMenu(SessionWindow& window) : QObject(&window) {
    auto* file = window.menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    newSession_ = add(file, tr("New Session…"), "newSessionAction", QKeySequence(Qt::CTRL | Qt::Key_N));
    newWindow_ = add(file, tr("New Window"), "newWindowAction", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    openRecording_ = add(file, tr("Open Recording…"), "openRecordingAction", QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    close_ = add(file, tr("Close"), "closeAction", QKeySequence(Qt::CTRL | Qt::Key_W));

    connect(newSession_, &QAction::triggered, &window, &SessionWindow::newSession);
    connect(openRecording_, &QAction::triggered, &window, &SessionWindow::openRecording);
    // QWidget::close sends a close event first, which the window can still refuse.
    connect(close_, &QAction::triggered, &window, &QWidget::close);
}

} // namespace veltrane
