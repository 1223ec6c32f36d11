/*
 * Finds the recordings a view lists and hands them to its setter, from a list carried as a
 * property on the widget tree or from a folder scan. The change signals go through reload(), which
 * compares keys, while refresh() goes by the time since the last scan; both end in load(). There
 * the key and the scan's state are set before the scan is asked for, and the answer is written
 * only if its key is still the loaded one.
 */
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

// The nearest container wins, as the walk starts at the widget itself and climbs its parents. An
// empty list set on purpose is still a valid property, so it comes back as an empty list and not
// as none.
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
    connect(&inUse, &RecordingsInUse::recordingIntoChanged, this, &LoadsRecordings::reload);
    connect(&settings, &AppSettings::recordingFolderChanged, this, &LoadsRecordings::reload);
    load();
}

QString LoadsRecordings::key(std::int64_t changes, const QString& folder) {
    return QString::number(changes) + ' ' + folder;
}

// The count and folder come first, then a line for each live recording elsewhere: 3 changes, /rec
// and a session in /old/a give "3 /rec" followed by "/old/a".
QString LoadsRecordings::key() const {
    auto text = key(inUse_.changes(), settings_.recordingFolder());
    for (const auto& also : inUse_.recordingsAlso(settings_.recordingFolder().toStdString()))
        text += '\n' + QString::fromStdString(also.string());
    return text;
}

void LoadsRecordings::reload() {
    if (loaded_ != key()) load();
}

void LoadsRecordings::refresh() {
    if (underWay_) return;
    if (ended_) {
        // What is left of the spacing: a scan that took 3 s and ended 1 s ago gives 3 - 1 = 2 s to
        // wait.
        const double wait = (*ended_ - began_) - (scans_.port()->monotonic() - *ended_);
        if (wait > 0) {
            // Asked too soon: scanned once the spacing has passed, so that what changed meanwhile
            // still shows without another activation.
            if (!refreshDue_) {
                refreshDue_ = true;
                scans_.port()->sleep(wait, this, [this] {
                    // A scan started meanwhile has cleared refreshDue_, so this wake-up then does
                    // nothing.
                    if (refreshDue_ && !underWay_) load();
                });
            }
            return;
        }
    }
    load();
}

void LoadsRecordings::load() {
    const QString current = key();
    loaded_ = current;
    if (auto given = recentRecordings(host_)) {
        underWay_ = false;
        set_(std::move(*given));
        return;
    }
    const std::filesystem::path folder = settings_.recordingFolder().toStdString();
    underWay_ = true;
    refreshDue_ = false;
    began_ = scans_.port()->monotonic();
    ended_.reset();
    // Belongs to this load alone and is shared by its two callbacks: underWay_ could not tell the
    // timer which scan answered.
    auto answered = std::make_shared<bool>(false);
    // A live session that began before the folder setting changed still records into the old
    // folder: its recording stays listed until it ends.
    scans_.askWith(folder, inUse_.recordingsAlso(folder), this,
                   [this, current, answered](const std::vector<RecentRecording>& found) {
                       *answered = true;
                       if (loaded_ != current) return;
                       underWay_ = false;
                       ended_ = scans_.port()->monotonic();
                       set_(found);
    });
    if (!silent_) return;
    scans_.port()->sleep(patience, this, [this, current, answered, folder] {
        if (!*answered && loaded_ == current) silent_(folder);
    });
}

} // namespace veltrane
