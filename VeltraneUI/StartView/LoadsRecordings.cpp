#include "LoadsRecordings.hpp"

#include "AppSettings.hpp"
#include "Environment.hpp"
#include "FolderScans.hpp"
#include "InUse.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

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

LoadsRecordings::LoadsRecordings(QWidget* host, AppSettings& settings, RecordingsInUse& inUse, Setter set,
                                 FolderScans* scans, Silent silent)
    : QObject(host), host_(host), settings_(settings), inUse_(inUse), set_(std::move(set)),
      scans_(scans ? *scans : FolderScans::shared()), silent_(std::move(silent)) {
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
    auto answered = std::make_shared<bool>(false);
    scans_.ask(folder, this, [this, current, answered](const std::vector<RecentRecording>& found) {
        *answered = true;
        if (loaded_ == current) set_(found);
    });
    if (!silent_) return;
    scans_.port()->sleep(patience, this, [this, current, answered, folder] {
        if (!*answered && loaded_ == current) silent_(folder);
    });
}

} // namespace veltrane
