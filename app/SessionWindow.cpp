#include "SessionWindow.hpp"

#include "WindowFileMenu.hpp"

#include "library/RecordingLibrary.hpp"
#include "overview/OverviewModel.hpp"
#include "overview/WiresharkFilter.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace veltrane {

namespace {

// Outside text (folder names, labels, verdicts naming SSIDs) is shown as written, never as markup.
QLabel* plainLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

QString stateText(const SessionStore& store) {
    const auto& state = store.state();
    switch (state.kind) {
    case SessionStore::State::Kind::empty:
        return QObject::tr("No session");
    case SessionStore::State::Kind::loading:
        return QObject::tr("Opening %1").arg(fromStd(state.text));
    case SessionStore::State::Kind::failed:
        return fromStd(state.text);
    case SessionStore::State::Kind::ready:
        break;
    }
    const QString name = fromStd(store.folderName().value_or(std::string()));
    if (store.mode() == SessionStore::Mode::live && store.live())
        return QObject::tr("Live: %1").arg(fromStd(store.live()->phase.title())) +
               (name.isEmpty() ? QString() : QStringLiteral(" · ") + name);
    return QObject::tr("Recording: %1").arg(name);
}

SessionWindow::SessionWindow(std::unique_ptr<SessionStore> store, AppSettings& settings, Hooks hooks, QWidget* parent)
    : QMainWindow(parent), store_(std::move(store)), settings_(settings), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("sessionWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Veltrane"));

    commands_ = new WindowFileMenu(*this);
    connect(commands_->newWindow(), &QAction::triggered, this, [this] {
        if (hooks_.newWindow) hooks_.newWindow();
    });
    const auto simulated = [this] { commands_->newSession()->setEnabled(!settings_.simulatedSession().trimmed().isEmpty()); };
    simulated();
    connect(&settings_, &AppSettings::simulatedSessionChanged, this, simulated);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    stateLine_ = plainLabel("stateLine", central);
    verdictLine_ = plainLabel("verdictLine", central);
    QFont verdictFont = verdictLine_->font();
    verdictFont.setBold(true);
    verdictLine_->setFont(verdictFont);
    stop_ = new QPushButton(tr("Stop"), central);
    stop_->setObjectName(QStringLiteral("stopButton"));
    auto* recordings = plainLabel("recordingsTitle", central);
    recordings->setText(tr("Recordings"));
    sessionList_ = new QListWidget(central);
    sessionList_->setObjectName(QStringLiteral("sessionList"));
    layout->addWidget(stateLine_);
    layout->addWidget(verdictLine_);
    layout->addWidget(stop_, 0, Qt::AlignLeft);
    layout->addWidget(recordings);
    layout->addWidget(sessionList_, 1);
    setCentralWidget(central);
    resize(640, 420);

    connect(stop_, &QPushButton::clicked, store_.get(), &SessionStore::stop);
    connect(store_.get(), &SessionStore::stateChanged, this, &SessionWindow::showState);
    connect(store_.get(), &SessionStore::liveChanged, this, &SessionWindow::showState);
    // A finished live session's recording joins the list.
    connect(store_.get(), &SessionStore::liveChanged, this, [this] {
        const auto& live = store_->live();
        if (!live || !live->phase.is<LiveState::Phase::Finished>() || !live->record || live->record == listedRecord_) return;
        listedRecord_ = live->record;
        refreshRecordings();
    });
    connect(store_.get(), &SessionStore::modeChanged, this, &SessionWindow::showState);
    connect(store_.get(), &SessionStore::snapshotChanged, this, &SessionWindow::showVerdict);
    connect(store_.get(), &SessionStore::directoryChanged, this, &SessionWindow::refreshRecordings);
    connect(&settings_, &AppSettings::recordingFolderChanged, this, &SessionWindow::refreshRecordings);
    showState();
    showVerdict();
    refreshRecordings();
}

SessionWindow::~SessionWindow() {
    // A live session's run ends in the background; nothing of it outlives its work.
    store_->leaveNow();
}

void SessionWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    Q_EMIT firstShown();
}

void SessionWindow::newSession() {
    startFailure_.reset();
    try {
        const QString simulated = settings_.simulatedSession().trimmed();
        if (simulated.isEmpty()) return;
        auto made = settings_.makeSensorLink();
        const auto metadata = SessionDirectory(std::filesystem::absolute(simulated.toStdString())).readMetadata();
        if (!metadata || metadata->clients.empty())
            throw std::runtime_error("The simulated session names no client in its session.json.");
        const auto now = store_->now();
        LiveOptions options(metadata->clients.front().address);
        SessionStart start(std::move(options), std::move(made.link), made.name.toStdString(), made.simulated, std::nullopt);
        // Named after the client, as the new-session form names a sensor-only session.
        auto base = metadata->clients.front().address.description();
        std::erase(base, ':');
        start.record = settings_.recordingURL(QString::fromStdString(base), now);
        store_->startLive(std::move(start));
    } catch (const std::exception& error) {
        startFailure_ = QString::fromUtf8(error.what());
    }
    showState();
}

void SessionWindow::openRecording() {
    std::optional<std::filesystem::path> folder;
    if (hooks_.pickFolder) {
        folder = hooks_.pickFolder(this);
    } else {
        const QString picked = QFileDialog::getExistingDirectory(this, tr("Open Recording"), settings_.recordingFolder());
        if (!picked.isEmpty()) folder = picked.toStdString();
    }
    if (!folder) return;
    startFailure_.reset();
    store_->open(*folder);
}

void SessionWindow::refreshRecordings() {
    sessionList_->clear();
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
        auto* item = new QListWidgetItem(fromStd(recording->label.value_or(recording->name)), sessionList_);
        item->setData(Qt::UserRole, QString::fromStdString(recording->url.string()));
    }
}

QString verdictLine(const OverviewModel& model) {
    const std::string summary = WiresharkFilter::summary(model);
    std::string_view rest = summary;
    // The summary names the client first when it knows it.
    if (model.client) rest = rest.substr(std::min(rest.size(), rest.find('\n') + 1));
    return fromStd(rest.substr(0, rest.find('\n')));
}

QString SessionWindow::verdict() const {
    const auto& snapshot = store_->snapshot();
    if (!snapshot) return {};
    return verdictLine(OverviewModel::build(*snapshot, store_->live() ? &*store_->live() : nullptr));
}

void SessionWindow::showState() {
    stateLine_->setText(startFailure_ ? *startFailure_ : stateText(*store_));
    const auto* live = store_->liveSession();
    stop_->setEnabled(live && store_->live() && store_->live()->isRunning());
}

void SessionWindow::showVerdict() {
    const QString line = verdict();
    verdictLine_->setText(line);
    verdictLine_->setVisible(!line.isEmpty());
    showState();
}

} // namespace veltrane
