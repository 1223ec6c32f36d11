#pragma once

// The Timeline's Story tab: the session told as phases, each a time column, a ring in its
// severity's colour joined to the next by a line, and its title over its lines; each line a card
// with its severity mark, text, note, source and time. An empty story shows the empty state.
//
// Threads: the main thread only.

#include "snapshot/SessionSnapshot.hpp"

#include <QWidget>

class QVBoxLayout;

namespace veltrane {

class TimelineStoryLine : public QWidget {
public:
    TimelineStoryLine(const StoryLine& line, std::optional<QString> time, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The ring and the line under it.
class PhaseMarker : public QWidget {
public:
    PhaseMarker(TimelineEntry::Severity severity, bool last, QWidget* parent = nullptr);
    QColor ringColor() const;
    bool joined() const { return !last_; }
    QSize sizeHint() const override { return QSize(14, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineEntry::Severity severity_;
    bool last_;
};

class TimelinePhase : public QWidget {
public:
    TimelinePhase(const StoryPhase& phase, const SessionSnapshot& snapshot, bool last, QWidget* parent = nullptr);
    QString timeText() const;
    PhaseMarker* marker() const { return marker_; }
    int bottomInset() const;

private:
    class InkLabel* time_;
    PhaseMarker* marker_;
    QVBoxLayout* content_;
};

class TimelineStory : public QWidget {
public:
    explicit TimelineStory(const SessionSnapshot& snapshot, QWidget* parent = nullptr);
    // Drawn again from the new snapshot: the story holds no state of its own.
    void setSnapshot(const SessionSnapshot& snapshot);

private:
    QVBoxLayout* column_;
};

} // namespace veltrane
