#pragma once

// What the windows use, for the whole application: the windows whose session holds the real
// sensor, the recording folder each window shows with a counter of the changes the application
// made to recordings on disk, and the folder each window's live session records into while it
// runs. Each session window keeps all of them true for itself through its RecordingInUse. Main
// thread only.

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

class SessionStore;

class SensorInUse : public QObject {
    Q_OBJECT
public:
    static SensorInUse& shared();

    const std::set<QUuid>& holding() const { return holding_; }
    void insert(const QUuid& window);
    void remove(const QUuid& window);

Q_SIGNALS:
    void holdingChanged();

private:
    std::set<QUuid> holding_;
};

class RecordingsInUse : public QObject {
    Q_OBJECT
public:
    static RecordingsInUse& shared();

    // The standardised folder each window shows; a window without one has no entry.
    const std::map<QUuid, std::filesystem::path>& byWindow() const { return byWindow_; }
    // Whether any window shows `folder` (compared standardised).
    bool inUse(const std::filesystem::path& folder) const;
    // Stores the folder for the window, or removes its entry without one. Observers hear of every call.
    void setRecording(const std::optional<std::filesystem::path>& folder, const QUuid& window);

    std::int64_t changes() const { return changes_; }
    // A recording on disk was changed or added by the application.
    void noteChange();

    // The standardised folder each window's running live session records into. It stays where the
    // session began when the recordings folder setting changes meanwhile, so the lists show it
    // beside the new folder's recordings until it ends (recordingsAlso).
    const std::map<QUuid, std::filesystem::path>& recordingInto() const { return recordingInto_; }
    void setRecordingInto(const QUuid& window, const std::optional<std::filesystem::path>& folder);
    // The live recordings that lie outside `recordings`, the folder a list shows, each once.
    std::vector<std::filesystem::path> recordingsAlso(const std::filesystem::path& recordings) const;

Q_SIGNALS:
    void byWindowChanged();
    void changesChanged();
    void recordingIntoChanged();

private:
    std::map<QUuid, std::filesystem::path> byWindow_;
    std::int64_t changes_ = 0;
    std::map<QUuid, std::filesystem::path> recordingInto_;
};

// A window's part in the registries: follows its store's shown folder, whether it holds the real
// sensor and the folder its running live session records into, and its label when recordings
// changed on disk. Leaves the registries when destroyed.
class RecordingInUse : public QObject {
    Q_OBJECT
public:
    RecordingInUse(SessionStore& store, QUuid window, QObject* parent = nullptr);
    ~RecordingInUse() override;

    const QUuid& window() const { return window_; }
    // The store holds the sensor and its live session, if any, is not a simulated one.
    static bool holdsRealSensor(const SessionStore& store);

private:
    void followFolder();
    void followSensor();
    void followRecordingInto();

    QPointer<SessionStore> store_;
    QUuid window_;
    std::optional<bool> holds_;
    std::optional<std::optional<std::filesystem::path>> folder_;
    std::optional<std::optional<std::filesystem::path>> recordingInto_;
};

} // namespace veltrane
