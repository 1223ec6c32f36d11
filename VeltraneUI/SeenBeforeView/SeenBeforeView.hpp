#pragma once

// "Seen before": whether this AP or this client was recorded earlier and how those sessions
// ended, one group each with up to three squares coloured by the outcome and the group's count;
// "Show" opens the list of every such recording, and a click on one queues its folder to open.
// Start texts are written for the time of the clock handed in.
//
// Threads: the main thread only.

#include "ColorPair.hpp"

#include "library/SeenBefore.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QPushButton;

namespace veltrane {

namespace SeenBeforeTexts {
// "AP side", "client side", …; "not judged" without an outcome.
std::string outcomeWord(const std::optional<Outcome>& outcome);
// The outcome's banner ink; the muted colour without an outcome.
ColorPair outcomeColor(const std::optional<Outcome>& outcome);
// The recording's start for the time `now`, or its folder's name without a start.
std::string startText(const RecentRecording& recording, double now);
// The start text, a space and the outcome word.
std::string recordingLine(const RecentRecording& recording, double now);
// The group's help: the lines of its first three recordings.
std::string groupHelp(const std::vector<RecentRecording>& recordings, double now);
// The link's help: the label, else the client's address, else the name; "This client too"; the
// library's outcome text.
std::string linkHelp(const RecentRecording& recording, bool alsoClient);
} // namespace SeenBeforeTexts

// 8 by 8 in the outcome's colour, corners of 2.
class SeenBeforeSquare : public QWidget {
    Q_OBJECT
public:
    explicit SeenBeforeSquare(const RecentRecording& recording, QWidget* parent = nullptr);
    ColorPair color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorPair color_;
};

// The square, the start text and the outcome word on one line; a click queues the folder.
class SeenBeforeLink : public QAbstractButton {
    Q_OBJECT
public:
    SeenBeforeLink(RecentRecording recording, bool alsoClient, double now, QWidget* parent = nullptr);
    const RecentRecording& recording() const { return recording_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RecentRecording recording_;
    QString start_;
    QString word_;
};

class OverviewSeenBefore : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<double()>;
    // `now` gives the current time, seconds since 1970 (this computer's clock when empty).
    OverviewSeenBefore(SeenBefore seen, Clock now = {}, QWidget* parent = nullptr);
    // Rebuilds only when the value differs.
    void setSeen(SeenBefore seen);
    const SeenBefore& seen() const { return seen_; }

    // "Show": opens the list; while it is shown, `open` is true.
    void showList();
    bool isOpen() const;
    QWidget* list() const { return list_; }
    // How many times the line was built.
    int builds() const { return builds_; }

private:
    void build();
    double now() const;

    SeenBefore seen_;
    Clock now_;
    QWidget* row_ = nullptr;
    QPushButton* show_ = nullptr;
    QPointer<QWidget> list_;
    int builds_ = 0;
};

} // namespace veltrane
