#pragma once

// What a session window shows while its store holds no session: the heading, the line of a newer
// release, the two ways in ("Live session", "Open a recording") and, once the folder holds
// recordings, the filter column beside the recordings list. It only composes: the column and the
// list share one query, which either may change; both get the same unfiltered recordings.
//
// The recordings are loaded when the view is first shown (so that a list given to the window tree
// is seen), again whenever the application changes a recording or the folder setting changes, and
// each time its window is activated, so that another app process's changes show. A folder whose
// scan does not answer says so in the list's place. Notices the window gives (what the settings
// file or the thresholds file came to) stand under the heading, in words.
//
// Threads: the main thread only.

#include "library/RecordingQuery.hpp"
#include "library/RecentRecording.hpp"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QScrollArea;
class QShortcut;

namespace veltrane {

class AppSettings;
class FolderScans;
class InkLabel;
class LoadsRecordings;
class RecordingDialogs;
class RecordingsInUse;
class StartFilters;
class StartRecordings;
class StartTile;
class UpdateChecker;
class UpdateLine;

// The release checker every start window of a window tree reads (the nearest ancestor's).
void setUpdateChecker(QWidget* container, UpdateChecker* checker);
UpdateChecker* updateChecker(const QWidget* widget);

class StartView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open;    // the folder picker
        std::function<void()> newLive; // a new live session
        std::function<void(const std::filesystem::path&)> openRecording;
    };
    // Without `inUse` or `dialogs`, the application's.
    StartView(AppSettings& settings, Actions actions, QWidget* parent = nullptr, RecordingsInUse* inUse = nullptr,
              RecordingDialogs* dialogs = nullptr);

    static constexpr int blockWidth = 1000;

    // The recordings shown: the given list or the loaded one.
    const std::vector<RecentRecording>& recordings() const { return recordings_; }
    const RecordingQuery& query() const { return query_; }
    bool searching() const { return searching_; }
    // The column of the heading, the tiles and the list, at most 1000 wide and centred.
    QWidget* block() const { return block_; }

    // Opens the recordings folder in the file manager once a blocking thread has seen that it is a
    // folder; nothing otherwise, and nothing more while that look is under way.
    void showRecordingFolder();
    // What opens a folder; the desktop's by default.
    void setFolderOpener(std::function<void(const QUrl&)> open) { openFolder_ = std::move(open); }
    // The sentences shown under the heading, in this order; none shows nothing.
    void setNotices(const QStringList& notices);
    QStringList notices() const;
    // "The folder … does not answer." while the recordings folder's scan has not answered.
    std::optional<QString> silence() const;
    // The scans the list asks; the process's by default. Before the view is first shown.
    void setScans(FolderScans* scans) { scans_ = scans; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setRecordings(std::vector<RecentRecording> recordings);
    void setSilent(const std::filesystem::path& folder);
    void setQuery(const RecordingQuery& query);
    void center();

    AppSettings& settings_;
    Actions actions_;
    RecordingsInUse& inUse_;
    RecordingDialogs& dialogs_;
    std::function<void(const QUrl&)> openFolder_;
    std::vector<RecentRecording> recordings_;
    RecordingQuery query_;
    bool searching_ = false;
    LoadsRecordings* loader_ = nullptr;
    QWidget* column_;
    StartFilters* filters_;
    QScrollArea* scroll_;
    QWidget* centering_;
    QWidget* block_;
    QBoxLayout* blockLayout_;
    UpdateLine* updateLine_;
    QWidget* notices_;
    QBoxLayout* noticeLines_;
    InkLabel* silent_;
    FolderScans* scans_ = nullptr;
    bool lookingAtFolder_ = false;
    QShortcut* returnKey_;
    QShortcut* enterKey_;
    StartRecordings* list_ = nullptr;
};

} // namespace veltrane
