#pragma once

// The start window's recordings: a heading with their number and a link to the folder, the chips of
// the active filters, and cards grouped by day, month or "Other", two to a row. Cards are made only
// for the recordings shown (at first 6), so a folder of thousands makes a handful of widgets.
//
// Threads: the main thread only.

#include "ColorPair.hpp"
#include "library/RecordingQuery.hpp"
#include "library/RecentRecording.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace veltrane {

class RecordingDialogs;
class RecordingsInUse;

// A client's address in its text form, with "private" for a locally administered one when asked.
class ClientAddress : public QWidget {
    Q_OBJECT
public:
    ClientAddress(MACAddress address, bool showsPrivate, const QFont& font, Ink ink, QWidget* parent = nullptr);
    // Six upper-case hexadecimal pairs joined by ":".
    static QString text(const MACAddress& address);
    static bool marksPrivate(const MACAddress& address, bool showsPrivate);
};

// One active filter, with a button that clears it.
class FilterChip : public QWidget {
    Q_OBJECT
public:
    FilterChip(const QString& title, std::function<void()> clear, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One recording, clickable as a whole.
class RecentCard : public QAbstractButton {
    Q_OBJECT
public:
    RecentCard(const RecentRecording& recent, double now, QWidget* parent = nullptr);
    // What the card's head shows first: the label, the client, or the folder's name.
    QString headText() const { return head_; }
    // The icon tile's symbol: the outcome's, "waveform" when not judged.
    static std::string_view tileSymbol(const std::optional<Outcome>& outcome);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString head_;
};

// "Show next N" across the full width.
class ShowNextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShowNextButton(int next, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class StartRecordings : public QWidget {
    Q_OBJECT
public:
    struct StartRow {
        enum class Kind { title, cards };
        std::string id;
        Kind kind = Kind::title;
        std::string heading;                 ///< for a title row
        std::vector<RecentRecording> cards;  ///< one or two, for a card row
    };

    struct Actions {
        std::function<void(const std::filesystem::path&)> openRecording;
        std::function<void()> showInFinder;
        // The view wrote the query back (a chip cleared one field).
        std::function<void(const RecordingQuery&)> queryChanged;
    };

    StartRecordings(std::vector<RecentRecording> recordings, RecordingQuery query, Actions actions,
                    RecordingsInUse& inUse, RecordingDialogs& dialogs, QWidget* parent = nullptr);

    static constexpr int firstLimit = 6;
    static constexpr int step = 10;

    // The recordings the query lets through, in order; all of them without a chip.
    static std::vector<RecentRecording> shown(const std::vector<RecentRecording>& recordings, const RecordingQuery& query);
    // The first `limit` of `shown` under their headings, in the zone (this computer's by default).
    static std::vector<StartRow> rows(const std::vector<RecentRecording>& shown, int limit, double now);
    static std::vector<StartRow> rows(const std::vector<RecentRecording>& shown, int limit, double now,
                                      std::string_view zone);
    // The query with the one field of `part` reset.
    static RecordingQuery cleared(RecordingQuery query, RecordingQuery::Part part);

    void setRecordings(std::vector<RecentRecording> recordings);
    // Another query brings the limit back to the first one.
    void setQuery(const RecordingQuery& query);
    const RecordingQuery& query() const { return query_; }
    int limit() const { return limit_; }
    void showNext();
    // The clock "Today" is judged by (seconds since 1970); the system's by default.
    void setClock(std::function<double()> now);

private:
    void rebuild();
    std::vector<RecentRecording> recordings_;
    RecordingQuery query_;
    Actions actions_;
    RecordingsInUse& inUse_;
    RecordingDialogs& dialogs_;
    std::function<double()> now_;
    int limit_ = firstLimit;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_;
};

} // namespace veltrane
