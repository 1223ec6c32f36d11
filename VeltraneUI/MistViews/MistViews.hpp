#pragma once

// The Link pane's Mist tab: during a live session with Mist the live state (its error, the wait
// after Stop, the client's statistics, events and WLAN settings); for a recording the series kept
// with it (the last poll with readings, every poll, the events in time order, the WLAN settings).
// The views hold no state: the window builds them again from each snapshot.
//
// Threads: the main thread only.

#include "mist/MistClientEvent.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistSeries.hpp"

#include <QWidget>

#include <vector>

namespace veltrane {

class MistState;
class SessionSnapshot;

// The table of the polls kept in a recording, or "No poll yet": the newest 30, the earlier counted
// above them.
class PollsGrid final : public QWidget {
    Q_OBJECT
public:
    explicit PollsGrid(const std::vector<MistSample>& samples, QWidget* parent = nullptr);
};

// "Events": the client's events in the order given, or "None": the last 30, the earlier counted
// above them.
class MistEventsSection final : public QWidget {
    Q_OBJECT
public:
    explicit MistEventsSection(const std::vector<MistClientEvent>& events, QWidget* parent = nullptr);
};

// "WLAN and radio settings" of the series' last read; hidden without a read.
class MistSettingsSection final : public QWidget {
    Q_OBJECT
public:
    explicit MistSettingsSection(const MistSeries& series, QWidget* parent = nullptr);
    bool isEmpty() const { return empty_; }

private:
    bool empty_ = true;
};

class MistLink final : public QWidget {
    Q_OBJECT
public:
    explicit MistLink(const SessionSnapshot& snapshot, QWidget* parent = nullptr);
    // The live form when there is a state, else the recorded form when there is a series, else nothing.
    MistLink(const MistState* state, const MistSeries* series, QWidget* parent = nullptr);

private:
    void build(const MistState* state, const MistSeries* series);
};

} // namespace veltrane
