#pragma once

// The Timeline pane's Events tab: the filter bar (a chip per category with its count in the whole
// timeline, the shown count, "Only notices and failures"), the table of the shown entries and the
// column that shows the selected entry; and the Handshakes tab's joins view. The shown entries are
// computed when the snapshot, a filter or the search changes, never while painting.
//
// Threads: the main thread only.

#include "HairlineTable.hpp"
#include "TimelineTexts.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include "EventFilterBar.hpp"

#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace veltrane {

class EmptyNote;
class InkLabel;
class SessionStore;
class TimelineJoins;
class TimelineSelection;

// One row of the table: the entry's place in the snapshot's timeline (which the view holds), its id
// and its Mac time. A place, not the entry's address: a live session's next timeline is a new list
// that begins with the same entries, and the rows of those stand as they are.
struct EventRow {
    std::int64_t id = 0;
    std::size_t place = 0;
    double macTime = 0;
};

// What one row draws; an equal line is not painted again.
struct EventLine {
    TimelineEntry entry;
    double macTime = 0;
    bool compact = false;
    friend bool operator==(const EventLine&, const EventLine&) = default;
};

using EventTable = HairlineTable<EventRow, EventLine>;

// The Events tab: filters, selection and the table, afresh each time it is made.
class TimelineEvents : public QWidget {
public:
    TimelineEvents(SessionStore& store, SessionSnapshot snapshot, QString search, QWidget* parent = nullptr);

    void setSnapshot(SessionSnapshot snapshot);
    void setSearch(QString search);
    void setFilter(TimelineRows::Filter filter);

    const TimelineRows::Filter& filter() const { return filter_; }
    // The shown entries, in the snapshot's timeline, in order.
    std::vector<const TimelineEntry*> shown() const;
    std::optional<std::int64_t> selection() const;
    const TimelineEntry* selectedEntry() const;
    EventFilterBar* bar() const { return bar_; }
    EventTable* table() const { return table_; }
    EmptyNote* emptyNote() const { return empty_; }
    TimelineSelection* selectionView() const { return selectionView_; }

    // The help text at a point of the table's rows: the detail under it, none elsewhere.
    std::optional<QString> helpAt(QPoint viewportPoint) const;

    // The table's pieces, for its rows and its copy.
    std::vector<std::string> copyCells(const EventRow& row) const;
    static QString spokenText(const EventLine& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shown entries and their rows made from the whole timeline.
    void recompute();
    // From the snapshot shown before to the new one: only the entries after what both timelines
    // begin with are filtered and searched.
    void follow(const SessionSnapshot& before);
    void showCounts();
    void showSelected();

    SessionStore& store_;
    SessionSnapshot snapshot_;
    QString search_;
    TimelineRows::Filter filter_;
    std::string zone_; ///< the rows' times are written in
    std::array<std::int64_t, 8> counts_{}; ///< the chips' counts of the whole timeline
    EventFilterBar* bar_;
    EventTable* table_;
    EmptyNote* empty_;
    QScrollArea* detail_;
    TimelineSelection* selectionView_;
};

// The Handshakes tab: the joins view made from the snapshot, nothing opened.
class TimelineKeys : public QWidget {
public:
    explicit TimelineKeys(SessionSnapshot snapshot, QWidget* parent = nullptr);
    void setSnapshot(SessionSnapshot snapshot);
    TimelineJoins* joins() const { return joins_; }

private:
    TimelineJoins* joins_;
};

} // namespace veltrane
