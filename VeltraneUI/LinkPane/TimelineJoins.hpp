#pragma once

// The joins of the client's link, one row each (what it was, when, how it ended, how long it took);
// an opened join lists its key handshakes (the acknowledged M1 and M3, the timed steps) and its EAP
// exchanges (who resent what). Given joins are shown as they are; without, the view makes them
// from the snapshot's analysis. Opened joins are the view's own state and start empty.
//
// A live session brings a new snapshot every second. The joins are made again only when the link's
// events or their acknowledgements changed; a join's row stays while the join starts at the same
// time and is set again only when the join or the clock changed; the lines behind a row, which
// read every event of the link, are written only while the row is open (a closed row's when it
// opens), so that an unchanged list of joins costs nearly nothing and shows what a fresh build
// would. A flood of forged associations makes a join of every pair: the rows are laid out by
// arithmetic and made only in and near the visible part (and every open row), so a new snapshot
// costs what is shown.
//
// Threads: the main thread only.

#include "TimelineTexts.hpp"

#include "overview/Join.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class HouseDisclosure;
class VisiblePart;

class TimelineJoins : public QWidget {
public:
    TimelineJoins(SessionSnapshot snapshot, std::optional<std::vector<Join>> given = std::nullopt,
                  QWidget* parent = nullptr);
    ~TimelineJoins() override;
    void setSnapshot(SessionSnapshot snapshot);

    const std::vector<Join>& joins() const { return joins_; }
    // The starts of the opened joins.
    const std::set<double>& open() const { return open_; }
    const std::optional<QString>& readout() const { return readout_; }
    // One entry a join: its row, none while it lies away from the visible part and is closed.
    std::vector<HouseDisclosure*> rows() const { return rows_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // "Login · 10:00:01 · complete · 120 ms".
    static QString joinTitle(const Join& join, const SessionSnapshot& snapshot);
    // The lines an opened join shows.
    // `keys`, the key positions of the snapshot's link, spares each row a look over its events.
    static QStringList joinLines(const Join& join, const SessionSnapshot& snapshot, const KeyPositions* keys = nullptr);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What every time the view shows is written with.
    struct Clock {
        ClockModel model;
        std::string zone;
        friend bool operator==(const Clock&, const Clock&) = default;
    };

    void follow();
    HouseDisclosure* makeRow(std::size_t index);
    // The lines of the open row `index`, written again when the snapshot changed since.
    void fill(std::size_t index);
    // A row's height: an open row's own, the closed header's for every other.
    int rowHeight(std::size_t index, int width) const;
    // Places the rows at the present width; makes those in and near the visible part and the open
    // ones, drops closed ones far from it.
    void place();
    void forgetHeight();

    SessionSnapshot snapshot_;
    std::optional<std::vector<Join>> given_;
    std::vector<Join> joins_;
    std::set<double> open_;
    std::optional<QString> readout_;
    QWidget* empty_ = nullptr;
    std::vector<HouseDisclosure*> rows_;
    std::vector<bool> filled_; ///< per row: its lines are those of the current snapshot
    std::optional<Indirect<SessionAnalyzer>> analyzer_; ///< the analysis the rows tell
    std::optional<KeyPositions> keys_; ///< of analyzer_'s link, once a row needed them
    Clock clock_;
    mutable int closedHeight_ = -1; ///< a closed row's, measured once
    mutable std::optional<std::pair<int, int>> height_; ///< (width, height) last asked
    VisiblePart* visible_;
    bool placing_ = false;
};

} // namespace veltrane
