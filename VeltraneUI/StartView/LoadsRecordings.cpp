#include "LoadsRecordings.hpp"

#include "AppSettings.hpp"
#include "Environment.hpp"
#include "InUse.hpp"
#include "StorePort.hpp"

#include "library/RecordingLibrary.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace veltrane {

namespace {

using Given = std::optional<std::vector<RecentRecording>>;
constexpr const char* givenProperty = "veltraneRecentRecordings";

} // namespace

void setRecentRecordings(QWidget* container, Given recordings) {
    // A property of the container rather than a value of the environment: the list is read when a
    // load starts, never when a view paints.
    container->setProperty(givenProperty, recordings ? QVariant::fromValue(std::make_shared<const std::vector<RecentRecording>>(
                                                                std::move(*recordings)))
                                                     : QVariant());
}

Given recentRecordings(const QWidget* widget) {
    for (auto* at = widget; at; at = at->parentWidget()) {
        const auto value = at->property(givenProperty);
        if (value.isValid()) return *value.value<std::shared_ptr<const std::vector<RecentRecording>>>();
    }
    return std::nullopt;
}

LoadsRecordings::LoadsRecordings(QWidget* host, AppSettings& settings, RecordingsInUse& inUse, Setter set, Scan scan)
    : QObject(host), host_(host), settings_(settings), inUse_(inUse), set_(std::move(set)),
      scan_(scan ? std::move(scan) : Scan(scanRecordingFolder)) {
    setObjectName("loadsRecordings");
    connect(&inUse, &RecordingsInUse::changesChanged, this, &LoadsRecordings::reload);
    connect(&settings, &AppSettings::recordingFolderChanged, this, &LoadsRecordings::reload);
    load();
}

QString LoadsRecordings::key(std::int64_t changes, const QString& folder) {
    return QString::number(changes) + ' ' + folder;
}

QString LoadsRecordings::key() const { return key(inUse_.changes(), settings_.recordingFolder()); }

void LoadsRecordings::reload() {
    if (loaded_ != key()) load();
}

void LoadsRecordings::load() {
    const QString current = key();
    loaded_ = current;
    if (auto given = recentRecordings(host_)) {
        set_(std::move(*given));
        return;
    }
    const std::filesystem::path folder = settings_.recordingFolder().toStdString();
    QPointer<LoadsRecordings> self(this);
    auto scan = scan_;
    // A scan of a slow or hung disk holds a thread of its own, none anybody else waits for.
    StorePort::qt()->background(StorePort::Work::blocking, [self, scan, folder, current] {
        auto found = scan(folder);
        // Posted to the application, which outlives every host: the pointer is read on the main
        // thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, current, found = std::move(found)]() mutable {
                if (self && self->loaded_ == current) self->set_(std::move(found));
            },
            Qt::QueuedConnection);
    });
}

} // namespace veltrane
