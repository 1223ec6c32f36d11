#include "InUse.hpp"

#include "SessionStore.hpp"
#include "library/LibraryText.hpp"

namespace veltrane {

SensorInUse& SensorInUse::shared() {
    static auto* registry = new SensorInUse; // lives until the process ends
    return *registry;
}

void SensorInUse::insert(const QUuid& window) {
    if (holding_.insert(window).second) Q_EMIT holdingChanged();
}

void SensorInUse::remove(const QUuid& window) {
    if (holding_.erase(window) > 0) Q_EMIT holdingChanged();
}

RecordingsInUse& RecordingsInUse::shared() {
    static auto* registry = new RecordingsInUse; // lives until the process ends
    return *registry;
}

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
    ++changes_;
    Q_EMIT changesChanged();
}

RecordingInUse::RecordingInUse(SessionStore& store, QUuid window, QObject* parent)
    : QObject(parent), store_(&store), window_(window) {
    for (auto signal : {&SessionStore::openingChanged, &SessionStore::directoryChanged, &SessionStore::modeChanged,
                        &SessionStore::liveChanged})
        connect(&store, signal, this, &RecordingInUse::followFolder);
    connect(&store, &SessionStore::holdsSensorChanged, this, &RecordingInUse::followSensor);
    connect(&store, &SessionStore::liveChanged, this, &RecordingInUse::followSensor);
    connect(&RecordingsInUse::shared(), &RecordingsInUse::changesChanged, this, [this] {
        if (store_) store_->refreshLabel();
    });
    followFolder();
    followSensor();
}

RecordingInUse::~RecordingInUse() {
    RecordingsInUse::shared().setRecording(std::nullopt, window_);
    SensorInUse::shared().remove(window_);
}

bool RecordingInUse::holdsRealSensor(const SessionStore& store) {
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
    holds_ = holds;
    if (holds)
        SensorInUse::shared().insert(window_);
    else
        SensorInUse::shared().remove(window_);
}

} // namespace veltrane
