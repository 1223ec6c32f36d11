#pragma once

// The joins of the client's link, one row each (what it was, when, how it ended, how long it took);
// an opened join lists its key handshakes (the acknowledged M1 and M3, the timed steps) and its EAP
// exchanges (who resent what). Given joins are shown as they are; without, the view makes them
// from the snapshot's analysis. Opened joins are the view's own state and start empty.
//
// A live session brings a new snapshot every second. A join's row stays while the join starts at
// the same time and is set again only when the join or the clock changed; the lines behind a row,
// which read every event of the link, are written only while the row is open (a closed row's when
// it opens), so that an unchanged list of joins costs nearly nothing and shows what a fresh build
// would.
//
// Threads: the main thread only.

#include "overview/Join.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace veltrane {

class HouseDisclosure;

class TimelineJoins : public QWidget {
public:
    TimelineJoins(SessionSnapshot snapshot, std::optional<std::vector<Join>> given = std::nullopt,
                  QWidget* parent = nullptr);
    void setSnapshot(SessionSnapshot snapshot);

    const std::vector<Join>& joins() const { return joins_; }
    // The starts of the opened joins.
    const std::set<double>& open() const { return open_; }
    const std::optional<QString>& readout() const { return readout_; }
    std::vector<HouseDisclosure*> rows() const { return rows_; }

    // "Login · 10:00:01 · complete · 120 ms".
    static QString joinTitle(const Join& join, const SessionSnapshot& snapshot);
    // The lines an opened join shows.
    static QStringList joinLines(const Join& join, const SessionSnapshot& snapshot);

private:
    // What every time the view shows is written with.
    struct Clock {
        ClockModel model;
        std::string zone;
        friend bool operator==(const Clock&, const Clock&) = default;
    };

    void follow();
    HouseDisclosure* makeRow(const Join& join);
    // The lines of the open row `index`, written again when the snapshot changed since.
    void fill(std::size_t index);

    SessionSnapshot snapshot_;
    std::optional<std::vector<Join>> given_;
    std::vector<Join> joins_;
    std::set<double> open_;
    std::optional<QString> readout_;
    QVBoxLayout* stack_;
    QWidget* empty_ = nullptr;
    std::vector<HouseDisclosure*> rows_;
    std::vector<bool> filled_; ///< per row: its lines are those of the current snapshot
    std::optional<Indirect<SessionAnalyzer>> analyzer_; ///< the analysis the rows tell
    Clock clock_;
};

} // namespace veltrane
