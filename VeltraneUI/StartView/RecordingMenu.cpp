#include "RecordingMenu.hpp"

#include "RevealFile.hpp"

#include "InUse.hpp"
#include "InkText.hpp"
#include "library/RecordingLibrary.hpp"
#include "recording/SessionDirectory.hpp"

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

#include <system_error>

namespace veltrane {

namespace {

const QString failureTitle = QStringLiteral("The recording could not be changed");

class StandardDialogs final : public RecordingDialogs {
public:
    std::optional<QString> askLabel(QWidget* parent, const QString& current) override {
        RenameDialog dialog(current, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.label();
    }
    void showFailure(QWidget* parent, const QString& message) override {
        QMessageBox box(QMessageBox::Warning, failureTitle, failureTitle, QMessageBox::Ok, parent);
        box.setObjectName("recordingFailure");
        setPlainInformativeText(box, message);
        box.exec();
    }
};

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace

RecordingDialogs& RecordingDialogs::standard() {
    static StandardDialogs dialogs;
    return dialogs;
}

RenameDialog::RenameDialog(const QString& current, QWidget* parent) : QDialog(parent) {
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
    layout->addWidget(field_);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

QString RenameDialog::label() const { return field_->text(); }

RecordingMenu::RecordingMenu(QWidget* view, RecentRecording recording, RecordingsInUse& inUse,
                             RecordingDialogs& dialogs)
    : RecordingMenu(view, std::move(recording), inUse, dialogs, RecordingLibrary::shared()) {}

RecordingMenu::RecordingMenu(QWidget* view, RecentRecording recording, RecordingsInUse& inUse,
                             RecordingDialogs& dialogs, RecordingLibrary& library)
    : QObject(view), view_(view), recording_(std::move(recording)), inUse_(inUse), dialogs_(dialogs),
      library_(library) {
    setObjectName("recordingMenu");
    if (view) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            if (!view_) return;
            // Built when it opens, so that it follows the windows as they are now.
            auto menu = makeMenu(view_);
            menu->exec(view_->mapToGlobal(at));
        });
    }
}

std::vector<RecordingAction> RecordingMenu::actions() const {
    std::vector<RecordingAction> actions{RecordingAction::showInFinder, RecordingAction::rename};
    if (!inUse_.inUse(recording_->url)) actions.push_back(RecordingAction::moveToTrash);
    return actions;
}

std::unique_ptr<QMenu> RecordingMenu::makeMenu(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName("recordingContextMenu");
    for (const auto action : actions()) {
        switch (action) {
        case RecordingAction::showInFinder:
            menu->addAction("Show in Finder", this, &RecordingMenu::showInFinder)->setObjectName("showInFinder");
            break;
        case RecordingAction::rename:
            menu->addAction(QString::fromUtf8("Rename\u2026"), this, &RecordingMenu::rename)->setObjectName("rename");
            break;
        case RecordingAction::moveToTrash:
            menu->addSeparator();
            menu->addAction("Move to Trash", this, &RecordingMenu::moveToTrash)->setObjectName("moveToTrash");
            break;
        }
    }
    return menu;
}

void RecordingMenu::showInFinder() { revealFile(recording_->url, openFolderWithDesktop); }

void RecordingMenu::rename() {
    label_ = recording_->label ? QString::fromStdString(*recording_->label) : QString();
    const auto typed = dialogs_.askLabel(view_, label_);
    if (!typed) return;
    label_ = *typed;
    try {
        SessionDirectory(recording_->url).setLabel(label_.toStdString());
    } catch (const std::exception& error) {
        dialogs_.showFailure(view_, QString::fromUtf8(error.what()));
        return;
    }
    changed();
}

void RecordingMenu::moveToTrash() {
    const QString path = pathText(recording_->url);
    // QFile's trash follows the freedesktop layout and only ever renames: nothing is deleted here.
    QFile folder(path);
    if (!QFileInfo::exists(path)) {
        dialogs_.showFailure(view_, QString("%1: %2").arg(path, QString::fromStdString(
                                                                   std::make_error_code(std::errc::no_such_file_or_directory).message())));
        return;
    }
    if (!folder.moveToTrash()) {
        const QString reason = folder.errorString().isEmpty() || folder.error() == QFileDevice::NoError
                                   ? QStringLiteral("No trash can take this folder.")
                                   : folder.errorString();
        dialogs_.showFailure(view_, QString("%1: %2").arg(path, reason));
        return;
    }
    changed();
}

void RecordingMenu::changed() {
    library_.forget(recording_->url);
    inUse_.noteChange();
}

} // namespace veltrane
