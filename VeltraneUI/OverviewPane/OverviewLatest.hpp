#pragma once

// The "Latest" card of a recording session: the newest lines of its story with their Mac-clock
// times, severity marks and source tags, and the link to the whole Timeline.
//
// Threads: the main thread only.

#include "overview/story/StoryPhase.hpp"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace veltrane {

struct SessionSnapshot;

// One grid row a line: time, severity mark in a 14-wide box, the text with its tag and the note.
class OverviewLines : public QWidget {
    Q_OBJECT
public:
    OverviewLines(const std::vector<StoryLine>& lines, const SessionSnapshot& snapshot, double spacing,
                  QWidget* parent = nullptr);
    // The time shown for a line: its sensor time on the Mac's clock, "HH:mm:ss".
    static std::string timeText(const StoryLine& line, const SessionSnapshot& snapshot);
};

class OverviewLatestEvents : public QWidget {
    Q_OBJECT
public:
    // `showAll` runs on "Show all"; an empty one does nothing.
    OverviewLatestEvents(std::function<void()> showAll, QWidget* parent = nullptr);
    // Rebuilds the lines only when they or their times changed.
    void setLines(const std::vector<StoryLine>& lines, const SessionSnapshot& snapshot);

private:
    std::function<void()> showAll_;
    QVBoxLayout* body_;
    QWidget* content_ = nullptr;
    std::vector<StoryLine> lines_;
    std::vector<std::string> times_;
    bool built_ = false;
};

} // namespace veltrane
