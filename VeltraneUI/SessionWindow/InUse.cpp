/*
 * Holds two application-wide registries and the object that reports one window's state to them.
 * Store signals call the follow methods, each of which compares the new state with the last one it
 * reported and passes on only a difference. The registries key their entries by window id and tell
 * observers through signals. In the other direction, a noted change on disk makes each window's
 * store refresh its label.
 */
#include "InUse.hpp"

#include "SessionStore.hpp"
#include "library/LibraryText.hpp"

#include <algorithm>

namespace veltrane {

SensorInUse& SensorInUse::shared() {
    static auto* registry = new SensorInUse; // lives until the process ends
    return *registry;
}

void SensorInUse::insert(const QUuid& window) {
    // A window already in the set causes no signal, and neither does removing one that is absent.
    if (holding_.insert(window).second) Q_EMIT holdingChanged();
}

void SensorInUse::remove(const QUuid& window) {
    if (holding_.erase(window) > 0) Q_EMIT holdingChanged();
}

RecordingsInUse& RecordingsInUse::shared() {
    static auto* registry = new RecordingsInUse; // lives until the process ends
    return *registry;
}

// Stored folders are already standardised, so only the argument needs it before the comparison.
bool RecordingsInUse::inUse(const std::filesystem::path& folder) const {
    const auto wanted = standardised(folder);
    for (const auto& [window, shown] : byWindow_)
        if (shown == wanted) return true;
    return false;
}

void RecordingsInUse::setRecording(const std::optional<std::filesystem::path>& folder, const QUuid& window) {
    if (folder)
        byWindow_[window] = standardised(*folder);
    else
        byWindow_.erase(window);
    Q_EMIT byWindowChanged();
}

void RecordingsInUse::noteChange() {
    // Counted before the signal, so that observers read the new number.
    ++changes_;
    Q_EMIT changesChanged();
}

void RecordingsInUse::setRecordingInto(const QUuid& window, const std::optional<std::filesystem::path>& folder) {
    const auto found = recordingInto_.find(window);
    if (folder) {
        const auto standard = standardised(*folder);
        // Unlike setRecording(), this stays silent when nothing changes, also when a missing entry
        // is removed.
        if (found != recordingInto_.end() && found->second == standard) return;
        recordingInto_[window] = standard;
    } else {
        if (found == recordingInto_.end()) return;
        recordingInto_.erase(found);
    }
    Q_EMIT recordingIntoChanged();
}

std::vector<std::filesystem::path> RecordingsInUse::recordingsAlso(const std::filesystem::path& recordings) const {
    const auto shown = standardised(recordings);
    std::vector<std::filesystem::path> also;
    for (const auto& [window, folder] : recordingInto_)
        if (folder.parent_path() != shown && std::find(also.begin(), also.end(), folder) == also.end())
            also.push_back(folder);
    return also;
}

RecordingInUse::RecordingInUse(SessionStore& store, QUuid window, QObject* parent)
    : QObject(parent), store_(&store), window_(window) {
    for (auto signal : {&SessionStore::openingChanged, &SessionStore::directoryChanged, &SessionStore::modeChanged,
                        &SessionStore::liveChanged})
        connect(&store, signal, this, &RecordingInUse::followFolder);
    connect(&store, &SessionStore::holdsSensorChanged, this, &RecordingInUse::followSensor);
    // Whether the sensor counts as real depends on the live session too, so this signal matters as
    // well.
    connect(&store, &SessionStore::liveChanged, this, &RecordingInUse::followSensor);
    connect(&store, &SessionStore::liveChanged, this, &RecordingInUse::followRecordingInto);
    connect(&RecordingsInUse::shared(), &RecordingsInUse::changesChanged, this, [this] {
        if (store_) store_->refreshLabel();
    });
    // Nothing has been reported yet, so each first call passes on its state, even an empty one.
    followFolder();
    followSensor();
    followRecordingInto();
}

// Needs only the window id, so the entries go even when the store was destroyed first.
RecordingInUse::~RecordingInUse() {
    RecordingsInUse::shared().setRecording(std::nullopt, window_);
    RecordingsInUse::shared().setRecordingInto(window_, std::nullopt);
    SensorInUse::shared().remove(window_);
}

void RecordingInUse::followRecordingInto() {
    if (!store_) return;
    std::optional<std::filesystem::path> folder;
    // A live session that has stopped running gives no folder, which removes the window's entry.
    if (const auto& live = store_->live(); live && live->isRunning()) folder = live->record;
    // The outer optional is empty until the first report; the inner one being empty means that no
    // folder was reported.
    if (recordingInto_ && *recordingInto_ == folder) return;
    recordingInto_ = folder;
    RecordingsInUse::shared().setRecordingInto(window_, folder);
}

bool RecordingInUse::holdsRealSensor(const SessionStore& store) {
    // A simulated session gives false even while the store says it holds the sensor.
    if (const auto& live = store.live()) return store.holdsSensor() && !live->simulated;
    return store.holdsSensor();
}

void RecordingInUse::followFolder() {
    if (!store_) return;
    auto folder = store_->shownDirectory();
    if (folder_ && *folder_ == folder) return;
    folder_ = folder;
    RecordingsInUse::shared().setRecording(folder, window_);
}

void RecordingInUse::followSensor() {
    if (!store_) return;
    const bool holds = holdsRealSensor(*store_);
    if (holds_ == holds) return;
    // Stored before the registry signals, so a call coming back in from an observer finds no
    // difference and ends.
    holds_ = holds;
    if (holds)
        SensorInUse::shared().insert(window_);
    else
        SensorInUse::shared().remove(window_);
}

} // namespace veltrane
