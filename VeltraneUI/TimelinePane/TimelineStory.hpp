#pragma once

// The Timeline's Story tab: the session told as phases, each a time column, a ring in its
// severity's colour joined to the next by a line, and its title over its lines; each line a card
// with its severity mark, text, note, source and time. An empty story shows the empty state.
//
// A live session or a playing replay brings a new snapshot every second, and the story rarely
// changes more than at its end. So a new snapshot changes the shown story in place: a phase keeps
// its widget and only what differs in it is set again, a line keeps its widget while it reads the
// same (a text the user selected in it stays selected), new lines and phases are added, and an
// equal story touches nothing. What it shows is always what a fresh build would show.
//
// Threads: the main thread only.

#include "snapshot/SessionSnapshot.hpp"

#include <QWidget>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace veltrane {

// A widget whose layout lies in a body of its own, and which keeps the body's size hints and its
// heights per width until the body's layout changes. A layout asks every wrapped label under it for
// its height again at each of its own relayouts, at more than one width, and Qt keeps none of the
// minimum heights it asks; over a story of a thousand lines one appended line cost a third of a
// second. Kept here, an unchanged line answers from what it knows.
class HeightKeepingWidget : public QWidget {
public:
    explicit HeightKeepingWidget(QWidget* parent = nullptr);
    QWidget* body() const { return body_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // The body changed: it is laid out again at once, what was kept is asked again and the layout
    // around learns of it.
    void settle();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void forget();

private:
    QWidget* body_;
    mutable std::optional<QSize> hint_;
    mutable std::optional<QSize> minimum_;
    mutable std::array<std::pair<int, int>, 4> heights_; ///< (width, height); width −1: none
    mutable std::size_t nextHeight_ = 0;
};

class TimelineStoryLine : public HeightKeepingWidget {
public:
    TimelineStoryLine(const StoryLine& line, std::optional<QString> time, QWidget* parent = nullptr);
    // A line given a time shows the new one; the clock model or the time zone changed.
    void setTime(const QString& time);

    // Whether two lines show the same, whatever their ids.
    static bool readsTheSame(const StoryLine& a, const StoryLine& b);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class InkLabel* time_ = nullptr;
};

// The ring and the line under it.
class PhaseMarker : public QWidget {
public:
    PhaseMarker(TimelineEntry::Severity severity, bool last, QWidget* parent = nullptr);
    void set(TimelineEntry::Severity severity, bool last);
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
    // From `shown`, the phase this widget shows now, to `phase` of the new snapshot. `retime`: the
    // snapshot's clock model, time zone or end changed, so that every time is written again.
    void setPhase(const StoryPhase& shown, const StoryPhase& phase, const SessionSnapshot& snapshot, bool last,
                  bool retime);
    QString timeText() const;
    PhaseMarker* marker() const { return marker_; }
    int bottomInset() const;
    const std::vector<TimelineStoryLine*>& lines() const { return lines_; }

private:
    // Lines are kept in groups of this many, so that a line added or changed lays out and paints
    // beside a few dozen others, not beside every line of a long phase.
    static constexpr std::size_t chunkLines = 32;

    // The chunk that took the line.
    std::size_t appendLine(const StoryLine& line, const std::string& time);

    class InkLabel* time_;
    PhaseMarker* marker_;
    class InkLabel* title_;
    QWidget* column_;
    QVBoxLayout* content_;
    QVBoxLayout* lineColumn_;
    std::vector<HeightKeepingWidget*> chunks_; ///< line i in chunk i / chunkLines
    std::vector<TimelineStoryLine*> lines_;
};

class TimelineStory : public QWidget {
public:
    explicit TimelineStory(const SessionSnapshot& snapshot, QWidget* parent = nullptr);
    // The shown story brought to the snapshot's, in place.
    void setSnapshot(const SessionSnapshot& snapshot);
    const std::vector<TimelinePhase*>& phases() const { return phases_; }

private:
    // What every time the story shows is written with.
    struct Clock {
        ClockModel model;
        std::string zone;
        bool finished = false;
        friend bool operator==(const Clock&, const Clock&) = default;
    };

    void clear();

    QVBoxLayout* column_;
    QWidget* empty_ = nullptr;
    std::vector<TimelinePhase*> phases_;
    Indirect<std::vector<StoryPhase>> shown_;
    Clock clock_;
};

} // namespace veltrane
