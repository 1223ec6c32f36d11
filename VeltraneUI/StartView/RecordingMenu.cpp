#include "RecordingMenu.hpp"

#include "SessionStore.hpp"
#include "host/Log.hpp"

#include "RevealFile.hpp"
#include "WindowLoops.hpp"

#include "InUse.hpp"
#include "InkText.hpp"
#include "StorePort.hpp"
#include "library/RecordingLibrary.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <future>
#include <memory>
#include <system_error>

namespace veltrane {

namespace {

const QString failureTitle = QStringLiteral("The recording could not be changed");

class StandardDialogs final : public RecordingDialogs {
public:
    // On the heap and held through QPointer: a window that goes while the dialog is open deletes it.
    std::optional<QString> askLabel(QWidget* parent, const QString& current, bool inUse) override {
        QPointer<RenameDialog> dialog = new RenameDialog(current, parent, inUse);
        const auto answer = WindowLoops::exec(dialog, parent);
        if (!answer || !dialog) return std::nullopt;
        const QString label = dialog->label();
        delete dialog.data();
        if (*answer != QDialog::Accepted) return std::nullopt;
        return label;
    }
    void showFailure(QWidget* parent, const QString& message) override {
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, failureTitle, failureTitle, QMessageBox::Ok, parent);
        box->setObjectName("recordingFailure");
        setPlainInformativeText(*box, message);
        WindowLoops::exec(box, parent);
        delete box.data();
    }
};

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace

RecordingDialogs& RecordingDialogs::standard() {
    static StandardDialogs dialogs;
    return dialogs;
}

const QString RenameDialog::inUseText =
    QStringLiteral("This recording is in use in another Veltrane window. Its new label is kept.");

RenameDialog::RenameDialog(const QString& current, QWidget* parent, bool inUse) : QDialog(parent) {
    setObjectName("renameRecording");
    setWindowTitle("Rename the recording");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Rename the recording", this);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* message = new QLabel(
        "A name of your own, such as a ticket number. The folder keeps its name. Leave it empty to remove the label.",
        this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    field_ = new QLineEdit(current, this);
    field_->setObjectName("label");
    field_->setPlaceholderText("Label");
    field_->setAccessibleName("Label");
    auto* buttons = new QDialogButtonBox(this);
    auto* rename = buttons->addButton("Rename", QDialogButtonBox::AcceptRole);
    rename->setObjectName("rename");
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    // The field commits nothing by itself: Return does not press "Rename".
    rename->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(title);
    layout->addWidget(message);
    if (inUse) {
        auto* held = new QLabel(inUseText, this);
        held->setObjectName("inUse");
        held->setTextFormat(Qt::PlainText);
        held->setWordWrap(true);
        layout->addWidget(held);
    }
    layout->addWidget(field_);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

QString RenameDialog::label() const { return field_->text(); }

RecordingMenu::RecordingMenu(QWidget* view, RecentRecording recording, RecordingsInUse& inUse,
                             RecordingDialogs& dialogs)
    : RecordingMenu(view, std::move(recording), inUse, dialogs, RecordingLibrary::shared()) {}

RecordingMenu::RecordingMenu(QWidget* view, RecentRecording recording, RecordingsInUse& inUse,
                             RecordingDialogs& dialogs, RecordingLibrary& library, std::shared_ptr<StorePort> port)
    : QObject(view), view_(view), recording_(std::move(recording)), inUse_(inUse), dialogs_(dialogs),
      library_(library), port_(port ? std::move(port) : StorePort::qt()) {
    setObjectName("recordingMenu");
    if (view) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            if (view_) popUp(view_->mapToGlobal(at));
        });
    }
}

RecordingMenu::~RecordingMenu() {
    if (popup_) popup_->close();
}

QWidget* RecordingMenu::dialogParent() const { return view_ ? view_->window() : nullptr; }

void RecordingMenu::popUp(const QPoint& global) {
    if (!view_) return;
    const QPointer<RecordingMenu> self(this);
    // Built when it opens, so that it follows the windows as they are now.
    QPointer<QMenu> menu = makeMenu(dialogParent()).release();
    popup_ = menu;
    const QAction* chosen = WindowLoops::exec(menu, global, view_);
    // This menu and its card may be gone by now, its window too (which took the menu along). The
    // entry runs once the menu's loop has returned and the menu is gone: no dialog of it runs inside
    // the menu's own activation.
    const auto action = chosen ? actionOf(*chosen) : std::nullopt;
    delete menu.data();
    if (self && action) run(*action);
}

std::optional<RecordingAction> RecordingMenu::actionOf(const QAction& entry) {
    bool isAction = false;
    const int raw = entry.data().toInt(&isAction);
    if (!isAction) return std::nullopt;
    for (const auto action : {RecordingAction::showInFinder, RecordingAction::rename, RecordingAction::moveToTrash})
        if (static_cast<int>(action) == raw) return action;
    return std::nullopt;
}

void RecordingMenu::choose(const QAction* entry) {
    if (const auto action = entry ? actionOf(*entry) : std::nullopt) run(*action);
}

void RecordingMenu::run(RecordingAction action) {
    switch (action) {
    case RecordingAction::showInFinder:
        return showInFinder();
    case RecordingAction::rename:
        return rename();
    case RecordingAction::moveToTrash:
        return moveToTrash();
    }
}

std::vector<RecordingAction> RecordingMenu::actions() const {
    std::vector<RecordingAction> actions{RecordingAction::showInFinder, RecordingAction::rename};
    if (!inUse_.inUse(recording_->url) && !recording_->held) actions.push_back(RecordingAction::moveToTrash);
    return actions;
}

std::unique_ptr<QMenu> RecordingMenu::makeMenu(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName("recordingContextMenu");
    // The entries only name their action: popUp runs the chosen one after the menu has closed.
    const auto add = [&menu](const QString& text, const char* name, RecordingAction action) {
        auto* entry = menu->addAction(plainButtonText(text));
        entry->setObjectName(name);
        entry->setData(static_cast<int>(action));
    };
    for (const auto action : actions()) {
        switch (action) {
        case RecordingAction::showInFinder:
            add("Show in Finder", "showInFinder", action);
            break;
        case RecordingAction::rename:
            add(QString::fromUtf8("Rename\u2026"), "rename", action);
            break;
        case RecordingAction::moveToTrash:
            menu->addSeparator();
            add("Move to Trash", "moveToTrash", action);
            break;
        }
    }
    return menu;
}

void RecordingMenu::showInFinder() { revealFile(recording_->url, openFolderWithDesktop); }

namespace {

// What a change on disk needs once it is done, kept apart from the menu: the card may be made again
// meanwhile, taking its menu along. The registry and the library outlive every window.
struct Changing {
    std::shared_ptr<StorePort> port;
    std::filesystem::path folder;
    QPointer<QWidget> window;
    QPointer<RecordingsInUse> inUse;
    RecordingDialogs& dialogs;
    RecordingLibrary& library;
};

} // namespace

// Runs `change` of the folder on a blocking thread; it gives none when done, else why it failed.
// A quit waits for it within its bound (the user confirmed it: a label must not be lost to a quit
// right after), and its failure is logged, for a window that is gone by then shows nothing.
static void changeOnDisk(const Changing& changing, std::function<std::optional<QString>(const std::filesystem::path&)> change) {
    auto done = std::make_shared<std::promise<void>>();
    SessionStore::awaitAtQuit(done->get_future().share());
    changing.port->background(StorePort::Work::blocking, [changing, change = std::move(change), done] {
        auto failure = change(changing.folder);
        if (failure) Log::store().errorPublic(failure->toStdString());
        done->set_value();
        auto* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [changing, failure = std::move(failure)] {
                if (!changing.inUse) return;
                if (failure) {
                    if (changing.window) changing.dialogs.showFailure(changing.window, *failure);
                    return;
                }
                // Forgotten and counted, so that every list reads the folder again.
                changing.library.forget(changing.folder);
                changing.inUse->noteChange();
            },
            Qt::QueuedConnection);
    });
}

void RecordingMenu::rename() {
    // The card may be made again while the dialog is open, taking this menu along: the label the
    // user confirms is still written, through what is kept here.
    const Changing changing{port_, recording_->url, dialogParent(), &inUse_, dialogs_, library_};
    const QPointer<RecordingMenu> self = this;
    label_ = recording_->label ? QString::fromStdString(*recording_->label) : QString();
    const auto typed = changing.dialogs.askLabel(changing.window, label_, recording_->held);
    if (!typed) return;
    if (self) label_ = *typed;
    changeOnDisk(changing, [label = typed->toStdString()](const std::filesystem::path& folder) -> std::optional<QString> {
        try {
            SessionDirectory(folder).setLabel(label);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return std::nullopt;
    });
}

QString RecordingMenu::heldText(const QString& path) {
    return QString("%1: the recording is in use in another Veltrane window.").arg(isolatedName(path));
}

void RecordingMenu::moveToTrash() {
    const Changing changing{port_, recording_->url, dialogParent(), &inUse_, dialogs_, library_};
    changeOnDisk(changing, [](const std::filesystem::path& folder) -> std::optional<QString> {
        const QString path = pathText(folder);
        // A session may have taken the folder since the list was read.
        if (RecordingReservation::isHeld(folder)) return heldText(path);
        // QFile's trash follows the freedesktop layout and only ever renames: nothing is deleted here.
        QFile trashed(path);
        if (!QFileInfo::exists(path))
            return QString("%1: %2").arg(
                isolatedName(path), QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message()));
        if (!trashed.moveToTrash()) {
            const QString reason = trashed.errorString().isEmpty() || trashed.error() == QFileDevice::NoError
                                       ? QStringLiteral("No trash can take this folder.")
                                       : trashed.errorString();
            return QString("%1: %2").arg(isolatedName(path), reason);
        }
        return std::nullopt;
    });
}

} // namespace veltrane
