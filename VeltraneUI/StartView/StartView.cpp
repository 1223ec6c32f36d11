#include "StartView.hpp"

#include "AppSettings.hpp"

#include "library/RecordingLibrary.hpp"
#include "recording/RecordingReservation.hpp"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane {

StartView::StartView(AppSettings& settings, Actions actions, QWidget* parent)
    : QWidget(parent), settings_(settings), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("StartView"));
    auto* title = new QLabel(tr("Recordings"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("sessionList"));
    auto* open = new QPushButton(tr("Open Recording\u2026"), this);
    open->setObjectName(QStringLiteral("openRecording"));
    newLive_ = new QPushButton(tr("New Session\u2026"), this);
    newLive_->setObjectName(QStringLiteral("newSession"));
    newLive_->setProperty("prominent", true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newLive_);
    buttons->addWidget(open);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->addLayout(buttons);
    layout->addWidget(title);
    layout->addWidget(list_, 1);
    connect(open, &QPushButton::clicked, this, [this] {
        if (actions_.open) actions_.open();
    });
    connect(newLive_, &QPushButton::clicked, this, [this] {
        if (actions_.newLive) actions_.newLive();
    });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (actions_.openRecording) actions_.openRecording(item->data(Qt::UserRole).toString().toStdString());
    });
    connect(&settings_, &AppSettings::recordingFolderChanged, this, &StartView::refresh);
    refresh();
}

void StartView::refresh() {
    list_->clear();
    const std::filesystem::path folder = settings_.recordingFolder().toStdString();
    std::vector<RecentRecording> found;
    try {
        found = scanRecordingFolder(folder);
    } catch (const std::exception&) {
        // An unreadable folder lists nothing.
    }
    for (const auto& recording : found) {
        std::error_code error;
        if (!std::filesystem::exists(recording->url / RecordingReservation::markerName, error)) continue;
        const auto& shown = recording->label.value_or(recording->name);
        auto* item = new QListWidgetItem(QString::fromStdString(shown), list_);
        item->setData(Qt::UserRole, QString::fromStdString(recording->url.string()));
    }
}

} // namespace veltrane
