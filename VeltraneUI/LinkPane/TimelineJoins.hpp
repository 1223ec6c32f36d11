#pragma once

// The joins of the client's link, one row each (what it was, when, how it ended, how long it took);
// an opened join lists its key handshakes (the acknowledged M1 and M3, the timed steps) and its EAP
// exchanges (who resent what). Given joins are shown as they are; without, the view makes them
// from the snapshot's analysis. Opened joins are the view's own state and start empty.
//
// Threads: the main thread only.

#include "overview/Join.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <QWidget>

#include <optional>
#include <set>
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
    void rebuild();

    SessionSnapshot snapshot_;
    std::optional<std::vector<Join>> given_;
    std::vector<Join> joins_;
    std::set<double> open_;
    std::optional<QString> readout_;
    QVBoxLayout* stack_;
    std::vector<HouseDisclosure*> rows_;
};

} // namespace veltrane
