/*
 * Turns a SeenBefore value into one row of widgets and, on demand, a popup list. The text
 * functions take the time as an argument, so the row's tooltips and the list word a recording in
 * the same way. OverviewSeenBefore holds the value; when a different one arrives it throws the row
 * away and builds a new one, and the popup is rebuilt at each opening. A click on a link hands the
 * folder to OpenRequests and closes the popup, so nothing here opens a recording itself.
 */
#include "SeenBeforeView.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "OpenRequests.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QDateTime>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Shared by the tooltip and the row, so that a group has as many help lines as squares: five
// recordings give three squares, three lines and the count 5.
constexpr std::size_t shownSquares = 3;
// Upper bound of the popup's height: content 600 high gets 380 and scrolls, content 200 high keeps
// 200.
constexpr int listMaxHeight = 380;

} // namespace

// ---- texts ----

std::string SeenBeforeTexts::outcomeWord(const std::optional<Outcome>& outcome) {
    if (!outcome) return "not judged";
    switch (*outcome) {
    case Outcome::apSide: return "AP side";
    case Outcome::clientSide: return "client side";
    case Outcome::rfEnvironment: return "RF environment";
    case Outcome::upstream: return "upstream / not Wi-Fi";
    case Outcome::measurementLimit: return "measurement limit";
    case Outcome::undecided: return "undecided";
    }
    // Reached just by a value outside the enumerators above; without it the function would run off
    // its end.
    return "not judged";
}

ColorPair SeenBeforeTexts::outcomeColor(const std::optional<Outcome>& outcome) {
    return outcome ? BannerColors::forOutcome(*outcome).ink : Theme::muted;
}

std::string SeenBeforeTexts::startText(const RecentRecording& recording, double now) {
    return recording.startedText(now).value_or(recording->name);
}

std::string SeenBeforeTexts::recordingLine(const RecentRecording& recording, double now) {
    return startText(recording, now) + " " + outcomeWord(recording->outcome);
}

std::string SeenBeforeTexts::groupHelp(const std::vector<RecentRecording>& recordings, double now) {
    std::string out;
    for (std::size_t i = 0; i < recordings.size() && i < shownSquares; ++i) {
        // The break goes before each line but the first, so the help never ends in an empty line.
        // No recordings give an empty text.
        if (i) out += "\n";
        out += recordingLine(recordings[i], now);
    }
    return out;
}

std::string SeenBeforeTexts::linkHelp(const RecentRecording& recording, bool alsoClient) {
    std::string out = recording->label ? *recording->label
                      : recording->client ? recording->client->description()
                                          : recording->name;
    if (alsoClient) out += "\nThis client too";
    const auto outcome = recording.outcomeText();
    if (!outcome.empty()) out += "\n" + outcome;
    return out;
}

// ---- square ----

SeenBeforeSquare::SeenBeforeSquare(const RecentRecording& recording, QWidget* parent)
    : QWidget(parent), color_(SeenBeforeTexts::outcomeColor(recording->outcome)) {
    setObjectName("SeenBeforeSquare");
    setFixedSize(8, 8);
}

void SeenBeforeSquare::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Resolved against this widget at each paint, not once in the constructor, so a repaint
    // follows whatever the pair resolves to by then.
    painter.fillPath(continuousRoundedRect(rect(), 2), resolve(color_, this));
}

// ---- link ----

SeenBeforeLink::SeenBeforeLink(RecentRecording recording, bool alsoClient, double now, QWidget* parent)
    : QAbstractButton(parent), recording_(std::move(recording)),
      start_(qs(SeenBeforeTexts::startText(recording_, now))), word_(qs(SeenBeforeTexts::outcomeWord(recording_->outcome))) {
    // The two texts above read recording_, since the parameter has been moved from by then. That
    // works because recording_ is declared before start_ and word_, and members are initialised in
    // the order of declaration.
    setObjectName("SeenBeforeLink");
    setFont(textFont(TextStyle::callout));
    setPaintedText(*this, start_ + " " + word_);
    setToolTip(plainToolTip(qs(SeenBeforeTexts::linkHelp(recording_, alsoClient))));
    setCursor(Qt::PointingHandCursor);
    // The height stays at the size hint, while the width may shrink below it; paintEvent() then
    // shortens the texts.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Opening only queues the folder: an empty window takes it, else a new one opens for it.
    connect(this, &QAbstractButton::clicked, this, [this] { OpenRequests::shared().add({recording_->url}); });
}

QSize SeenBeforeLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Square, gap, start, gap, word: the same distances paintEvent() uses, so change both
    // together. With a start of 90 and a word of 45 this is 8 + 6 + 90 + 6 + 45 = 155.
    const double width = 8 + 6 + metrics.horizontalAdvance(start_) + 6 + metrics.horizontalAdvance(word_);
    // Rounded up, as a width of 154.2 cut to 154 would shorten the word.
    return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())));
}

void SeenBeforeLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const double middle = height() / 2.0;
    painter.fillPath(continuousRoundedRect(QRectF(0, middle - 4, 8, 8), 2),
                     resolve(SeenBeforeTexts::outcomeColor(recording_->outcome), this));
    // Centres the text's ascent and descent on the middle: at height 16 with ascent 12 and descent
    // 4 the baseline is 8 + 4 = 12, and the text fills 0 to 16.
    const double baseline = middle + (metrics.ascent() - metrics.descent()) / 2;
    // One line, cut at the end rather than wrapped.
    const double room = std::max(0.0, width() - 14.0);
    // The start text is served first and may take all the room after the square; the outcome word
    // gets what is left.
    const QString start = metrics.elidedText(start_, Qt::ElideRight, room);
    painter.setPen(resolve(Ink::primary(), this));
    painter.drawText(QPointF(14, baseline), start);
    // Measured on the shortened text, so that the word follows what was really drawn.
    const double wordX = 14 + metrics.horizontalAdvance(start) + 6;
    if (wordX < width()) {
        painter.setPen(resolve(Ink::secondary(), this));
        painter.drawText(QPointF(wordX, baseline), metrics.elidedText(word_, Qt::ElideRight, width() - wordX));
    }
}

// ---- the line ----

OverviewSeenBefore::OverviewSeenBefore(SeenBefore seen, Clock now, QWidget* parent)
    : QWidget(parent), seen_(std::move(seen)), now_(std::move(now)) {
    setObjectName("OverviewSeenBefore");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The outer layout holds nothing but row_, so build() can swap the whole row without touching
    // this widget.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

double OverviewSeenBefore::now() const {
    // Milliseconds to seconds, the unit the texts expect: 1500 becomes 1.5.
    return now_ ? now_() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void OverviewSeenBefore::setSeen(SeenBefore seen) {
    // An equal value keeps the widgets, an open popup and the build count as they are.
    if (seen == seen_) return;
    seen_ = std::move(seen);
    const bool open = isOpen();
    build();
    // An open list follows the new answer in its place, over the new "Show".
    if (open) showList();
}

void OverviewSeenBefore::build() {
    ++builds_;
    // Deletes the old title, groups and button with it and takes the row out of the layout; show_
    // dangles until it is set again below. At the first build row_ is null and this does nothing.
    delete row_;
    row_ = new QWidget(this);
    layout()->addWidget(row_);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    const QFont callout = textFont(TextStyle::callout);
    auto* title = new InkLabel(QStringLiteral("Seen before"), textFont(TextStyle::callout, QFont::DemiBold), Ink::primary(), row_);
    title->setObjectName("seenTitle");
    row->addWidget(title, 0, Qt::AlignVCenter);
    // Read once, so that all groups of one build are worded for the same moment. The tooltips then
    // keep that wording until the next build.
    const double at = now();
    for (const auto& [name, recordings] : seen_.groups()) {
        auto* group = new QWidget(row_);
        group->setObjectName("seenGroup");
        group->setToolTip(plainToolTip(qs(SeenBeforeTexts::groupHelp(recordings, at))));
        auto* line = new QHBoxLayout(group);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* groupTitle = new InkLabel(qs(name), callout, Ink::secondary(), group);
        groupTitle->setObjectName("groupTitle");
        // A name that happens to look like markup is shown as it is written.
        groupTitle->setTextFormat(Qt::PlainText);
        line->addWidget(groupTitle, 0, Qt::AlignVCenter);
        auto* squares = new QHBoxLayout;
        squares->setContentsMargins(0, 0, 0, 0);
        squares->setSpacing(3);
        for (std::size_t i = 0; i < recordings.size() && i < shownSquares; ++i)
            squares->addWidget(new SeenBeforeSquare(recordings[i], group), 0, Qt::AlignVCenter);
        line->addLayout(squares);
        auto* count = new InkLabel(QString::number(qlonglong(recordings.size())), callout, Ink::primary(), group);
        count->setObjectName("groupCount");
        line->addWidget(count, 0, Qt::AlignVCenter);
        row->addWidget(group, 0, Qt::AlignVCenter);
    }
    show_ = new QPushButton(QStringLiteral("Show"), row_);
    show_->setObjectName("seenShow");
    show_->setFlat(true);
    show_->setFont(callout);
    show_->setCursor(Qt::PointingHandCursor);
    show_->setToolTip(plainToolTip(QStringLiteral("Every earlier recording of this AP and this client")));
    show_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(highlight); }"));
    connect(show_, &QPushButton::clicked, this, &OverviewSeenBefore::showList);
    row->addWidget(show_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // A child made while its parent is already on screen starts hidden, which is the case at every
    // rebuild.
    row_->show();
}

// list_ is a QPointer, so it turns null by itself if the popup is destroyed.
bool OverviewSeenBefore::isOpen() const { return list_ && list_->isVisible(); }

void OverviewSeenBefore::showList() {
    // Built afresh each time it opens, from the present answer.
    delete list_;
    auto* popup = surfacePopup(this, "seenList");
    auto* scroll = new QScrollArea(popup);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(true);
    // Made without a parent; the scroll area takes ownership in setWidget() below.
    auto* inner = new QWidget;
    inner->setObjectName("seenListGrid");
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    const double at = now();
    int gridRow = 0;
    bool first = true;
    for (const auto& [name, recordings] : seen_.groups()) {
        auto* title = new InkLabel(qs(name), textFont(TextStyle::callout, QFont::DemiBold), Ink::primary(), inner);
        title->setObjectName("listGroupTitle");
        title->setTextFormat(Qt::PlainText);
        if (!first) title->setContentsMargins(0, 8, 0, 0);
        first = false;
        grid->addWidget(title, gridRow++, 0, 1, 2);
        for (const auto& recording : recordings) {
            // Column 0 holds just this spacer, which indents the links: 4 plus the spacing of 14
            // puts them 18 to the right of their group's title.
            grid->addItem(new QSpacerItem(4, 1, QSizePolicy::Fixed, QSizePolicy::Fixed), gridRow, 0);
            auto* link = new SeenBeforeLink(recording, seen_.apAndClient.contains(recording->url), at, inner);
            // Connected after the link's own handler, so the folder is queued before the popup
            // closes.
            connect(link, &QAbstractButton::clicked, popup, &QWidget::close);
            grid->addWidget(link, gridRow++, 1);
        }
    }
    grid->setColumnStretch(1, 1);
    scroll->setWidget(inner);
    // Has to follow setWidget(), which switches the inner widget's background filling on.
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    popup->layout()->addWidget(scroll);
    const QSize content = inner->sizeHint();
    // The vertical bar is always there and takes its width from the viewport. Without this
    // addition the links would lose that much, and no horizontal bar would let one reach it.
    const int scrollBar = scroll->verticalScrollBar() ? scroll->verticalScrollBar()->sizeHint().width() : 0;
    popup->resize(content.width() + scrollBar, std::min(content.height(), listMaxHeight));
    // Above the button, so that its arrow would stand on the popup's bottom edge.
    const QPoint anchor = show_->mapToGlobal(QPoint(0, 0));
    // Needs the final height, so it comes after resize(): with the button's top at 700 and a
    // height of 380 the popup starts at 320.
    popup->move(anchor.x(), anchor.y() - popup->height());
    list_ = popup;
    popup->show();
}

} // namespace veltrane
