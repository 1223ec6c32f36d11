#pragma once

// Filling a view's list of recordings from the recordings folder, again whenever the application
// changed a recording on disk or the folder setting changed. A live session of this process that
// records elsewhere (it began before the setting changed) is listed with them while it runs. The
// key of a load is the count of those changes, the folder and those live recordings; each new key
// asks the process's folder scans for the folder's recordings, which every view and change over one
// folder share (FolderScans). Scans of two folders end in no order, so an older one may end after a
// newer one: a result is written only while its key is still the current one, else a folder change
// could put the old folder's list back. A scan that has not answered after `patience` seconds is
// told as the folder's silence; its list, should it come after all, is shown then as any.
//
// Changes made outside the process (another app process's new, trashed or relabelled recordings)
// move no key: a host reads the folder again when it asks for it (refresh), as the start window does
// each time it is activated. The scan's cache makes that a stat per recording.
//
// A view tree that carries a list of its own (setRecentRecordings) shows it and scans nothing.
//
// Threads: the main thread, but for the scan. A scan that ends after its host is gone is dropped.

#include "library/RecentRecording.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace veltrane {

class AppSettings;
class FolderScans;
class RecordingsInUse;

// The list a view tree shows instead of the folder's; none to load from the folder again.
void setRecentRecordings(QWidget* container, std::optional<std::vector<RecentRecording>> recordings);
std::optional<std::vector<RecentRecording>> recentRecordings(const QWidget* widget);

class LoadsRecordings : public QObject {
    Q_OBJECT
public:
    using Setter = std::function<void(std::vector<RecentRecording>)>;
    // The folder of the current load has not answered.
    using Silent = std::function<void(const std::filesystem::path& folder)>;

    // How long a scan may take before its folder counts as one that does not answer, s.
    static constexpr double patience = 5;

    // Attached to `host` (and destroyed with it); loads once now, through `scans` (the process's
    // when none is given), which must outlive it. `silent`, when given, hears of a folder that does
    // not answer.
    LoadsRecordings(QWidget* host, AppSettings& settings, RecordingsInUse& inUse, Setter set,
                    FolderScans* scans = nullptr, Silent silent = {});

    static QString key(std::int64_t changes, const QString& folder);
    QString key() const;
    // Loads again when the key changed since the last load.
    void reload();
    // Loads again, whatever the key, unless a load is under way (it answers soon enough); when the
    // last one ended less than its own length ago, once that length has passed: a folder that takes
    // seconds to scan is not scanned again at every activation, and the blocking threads are not
    // kept busy by a user's clicks.
    void refresh();

private:
    void load();

    QWidget* host_;
    AppSettings& settings_;
    RecordingsInUse& inUse_;
    Setter set_;
    FolderScans& scans_;
    Silent silent_;
    std::optional<QString> loaded_;
    bool underWay_ = false;
    // On the scans' port's clock, s: when the last load began and ended.
    double began_ = 0;
    std::optional<double> ended_;
    // A refresh asked too soon waits for its spacing to pass.
    bool refreshDue_ = false;
};

} // namespace veltrane
