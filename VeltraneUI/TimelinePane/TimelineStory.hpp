#pragma once

// The Timeline's Story tab: the session told as phases, each a time column, a ring in its
// severity's colour joined to the next by a line, and its title over its lines; each line a card
// with its severity mark, text, note, source and time. An empty story shows the empty state.
//
// A live session or a playing replay brings a new snapshot every second, and a flood of forged
// frames may bring thousands of lines with one, each reading otherwise (a forged frame chooses its
// reason code and its signal). So the story lays itself out by arithmetic: a line's card is
// measured only once it comes near the visible part, and until then takes a height estimated from
// its texts' lengths; and it makes widgets only for the phases and lines in and near that part. A
// line measured that lies above what is seen scrolls the view by what it corrected, so that what is
// seen stays where it is. A new snapshot or a new width costs what is shown, however many lines
// arrived; the heights measured at a width are kept for it, so a scroll bar that comes and goes
// measures nothing again. A line keeps its widget while it is near the visible
// part and reads the same (a text the user selected in it stays selected); one that reads
// otherwise is made again; a new clock or time zone writes only the times that changed. An equal
// story touches nothing. What it shows is always what a fresh build would show.
//
// Threads: the main thread only.

#include "snapshot/SessionSnapshot.hpp"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QScrollArea;

namespace veltrane {

class InkLabel;
class SeverityMark;

class TimelineStoryLine : public QWidget {
public:
    TimelineStoryLine(const StoryLine& line, std::optional<QString> time, QWidget* parent = nullptr);
    // A line given a time shows the new one; the clock model or the time zone changed.
    void setTime(const QString& time);

    // Whether two lines show the same, whatever their ids.
    static bool readsTheSame(const StoryLine& a, const StoryLine& b);
    // Whether two lines' cards take the same height at every width.
    static bool sameHeight(const StoryLine& a, const StoryLine& b);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class StoryMeasure;
    // Another text and note in the same card, for measuring.
    void setTexts(const QString& text, const std::optional<QString>& note);
    // How wide the text and the note wrap in a card of a width.
    int textWidth(int width) const;
    // Where the parts go at a width; the card's height.
    int place(int width, bool move) const;

    SeverityMark* mark_;
    InkLabel* text_;
    InkLabel* note_ = nullptr;
    InkLabel* source_;
    InkLabel* time_ = nullptr;
};

// The ring and the line under it.
class PhaseMarker : public QWidget {
public:
    PhaseMarker(TimelineEntry::Severity severity, bool last, QWidget* parent = nullptr);
    void set(TimelineEntry::Severity severity, bool last);
    QColor ringColor() const;
    bool joined() const { return !last_; }
    static constexpr int hintHeight = 20;
    QSize sizeHint() const override { return QSize(14, hintHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineEntry::Severity severity_;
    bool last_;
};

// The time, the ring and the title of one phase, and the widgets of those of its lines that the
// story shows, where the story places them.
class TimelinePhase : public QWidget {
public:
    TimelinePhase(const StoryPhase& phase, const SessionSnapshot& snapshot, bool last, QWidget* parent = nullptr);
    QString timeText() const;
    PhaseMarker* marker() const { return marker_; }
    int bottomInset() const { return last_ ? 0 : insetBelow; }
    // One entry a line of the phase: its widget, none while it lies away from the visible part.
    const std::vector<TimelineStoryLine*>& lines() const { return lines_; }

    // Sizes shared with the story's arithmetic.
    static constexpr int timeWidth = 86;
    static constexpr int columnLeft = 86 + 12 + 14 + 12; ///< time, gap, ring, gap
    static constexpr int titleGap = 6;
    static constexpr int insetBelow = 22;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TimelineStory;
    TimelinePhase(const StoryPhase& phase, const QString& time, bool last, QWidget* parent);
    // The phase's time text, title, ring and place among the phases.
    void setHead(const StoryPhase& phase, const QString& time, bool last);
    // The lines' widgets: `count` of them, those outside [keepFrom, keepTo) of the phase dropped.
    void keepLines(std::size_t count, int keepFrom, int keepTo, const std::vector<int>& tops);

    InkLabel* time_;
    PhaseMarker* marker_;
    InkLabel* title_;
    bool last_;
    std::vector<TimelineStoryLine*> lines_;
};

// Measures what the story lays out: cards of hidden lines and hidden labels configured as the
// shown ones are, each kind of card asked once a width.
class StoryMeasure {
public:
    StoryMeasure();
    ~StoryMeasure();
    // The card's height at the width of the phases' column.
    int lineHeight(const StoryLine& line, int width);
    // The height measured before for such a card at the width, if it was.
    std::optional<int> knownHeight(const StoryLine& line, int width);
    // What the card takes at the width judged from its texts' lengths, measuring no text: exact for
    // texts of one row, near for longer ones.
    int estimatedHeight(const StoryLine& line, int width);
    int titleHeight(const std::string& title);
    // The time column's height for a text; the most a text of two lines takes.
    int timeHeight(const QString& text);
    int twoLineTimeHeight() const { return twoLines_; }
    // Everything measured is asked again: the fonts changed.
    void forget();
    // The cards measured carry dated times from now on (or clock times again); all is asked again.
    void setDated(bool dated);

private:
    std::unique_ptr<QWidget> holder_; ///< never shown
    TimelineStoryLine* cards_[2];    ///< from the sensor, from Mist
    InkLabel* title_;
    InkLabel* time_;
    int twoLines_ = 0;
    // What an estimate at a width starts from: a card's height with a text of one row, without and
    // with a note of one row, and the width its texts wrap in; by source.
    struct Rows {
        int oneRow[2][2];
        int textWidth[2];
    };
    const Rows& rowsAt(int width);
    const std::string& keyOf(const StoryLine& line);
    std::map<int, Rows> rows_;
    int bodyRow_ = 0;
    int noteRow_ = 0;
    double bodyChar_ = 0;
    double noteChar_ = 0;
    std::string key_;
    // Card heights by text, note and source, for a few widths, and when each width was measured at.
    struct Heights {
        std::unordered_map<std::string, int> byText;
        std::uint64_t used = 0;
    };
    std::map<int, Heights> heights_;
    std::uint64_t uses_ = 0;
    std::unordered_map<std::string, int> titles_;
};

class TimelineStory : public QWidget {
public:
    explicit TimelineStory(const SessionSnapshot& snapshot, QWidget* parent = nullptr);
    ~TimelineStory() override;
    // The shown story brought to the snapshot's, in place.
    void setSnapshot(const SessionSnapshot& snapshot);
    // The widgets of the phases in or near the visible part, in story order.
    std::vector<TimelinePhase*> phases() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What every time the story shows is written with.
    struct Clock {
        ClockModel model;
        std::string zone;
        bool finished = false;
        bool dated = false; // the story passes midnight: its times carry their dates
        friend bool operator==(const Clock&, const Clock&) = default;
    };
    // Where a phase and its lines lie, in the story and in the phase.
    struct PhaseBox {
        int top = 0;
        int height = 0;
        std::vector<int> lineTops; ///< one a line, then where the last ends
        std::vector<bool> measured; ///< one a line: its height is its card's, not an estimate
    };
    // The story's arithmetic at one width.
    struct Layout {
        int width = -1;
        int height = 0;
        std::vector<PhaseBox> phases;
    };

    const Layout& layoutAt(int width) const;
    // The layout of the shown story at a width; `before`, when given, is the layout of `was` at the
    // same width, whose cards that take the same height are not measured again.
    Layout makeLayout(int width, const std::vector<StoryPhase>* was, const Layout* before) const;
    QString clockText(double time) const;
    QString phaseTime(const StoryPhase& phase) const;
    // The phase's height once its lines are laid out.
    int phaseHeight(const StoryPhase& phase, const PhaseBox& box, bool last) const;
    // The lines in `from`..`to` not measured yet measured, those after moved by what they corrected;
    // how many were, and in `moved` how far the story's point `anchor` moved.
    int measureNear(Layout& layout, int from, int to, int anchor, int& moved);
    Layout& layoutFor(int width) const;
    // The scroll area the story scrolls in, directly or in what holds it.
    QScrollArea* scrolledBy() const;
    // Makes, places and drops the widgets for the part of the story that is visible now.
    void placeShown();
    void showEmpty(bool empty);

    mutable StoryMeasure measure_;
    // The last widths asked, the newest last; a layout stays where it is while others come and go.
    mutable std::deque<Layout> layouts_;
    Indirect<std::vector<StoryPhase>> shown_;
    Clock clock_;
    std::function<std::string(double)> sensorClock_;
    std::map<std::size_t, TimelinePhase*> built_;
    QWidget* empty_ = nullptr;
    class VisiblePart* visible_;
    bool placing_ = false;
};

} // namespace veltrane
