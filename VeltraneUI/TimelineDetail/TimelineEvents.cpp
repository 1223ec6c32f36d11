/*
 * Shows the timeline's entries as a filtered and searched table, with the chip bar above it and
 * the selected entry beside it. The bar only reports clicks; the view owns the filter, rebuilds
 * the rows and writes filter and counts back to the bar. Rows hold an entry's place in the
 * snapshot's timeline, not the entry, so rows and snapshot have to change together. A new snapshot
 * normally replaces just the rows after the entries both timelines begin with, while a new filter
 * or search rebuilds them all.
 */
#include "TimelineEvents.hpp"
#include "QtText.hpp"

#include "Environment.hpp"
#include "FlowLayout.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "SharedViews.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "TimelineJoins.hpp"
#include "TimelineSelection.hpp"
#include "snapshot/Format.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <span>
#include <utility>

namespace veltrane {

namespace {


// The zone is looked up at each call, so the same time can give another text later; that is why
// the view remembers the zone its rows were built under.
std::string timeOfDay(double macTime) { return Format::timeOfDay(Format::currentZone(), macTime); }

constexpr int columnGap = 12;
constexpr int markWidth = 18, timeWidth = 86, sourceWidth = 44, eventWidth = 176, frameWidth = 100;

// The columns of a row or the header, left to right; the source and frame columns are empty when compact.
struct Columns {
    // A column left at its default has width 0, and elided() then draws nothing in it.
    QRect mark, time, source, event, detail, frame;
};

// Shares out one row's width, for the header and the lines alike. At 620 wide and not compact, the
// fixed part is 18 + 86 + 44 + 100 + 5 × 12 = 308, which leaves 312: 176 for the event and 136 for
// the detail. At 400 wide only 92 is left, so the event gets 92 and the detail 0.
Columns columns(const QRect& rect, bool compact) {
    Columns c;
    int x = rect.left();
    // Cuts the next column off the left and steps over it and one gap; the calls below must
    // therefore stay in reading order.
    const auto take = [&](int width) {
        const QRect r(x, rect.top(), std::max(0, width), rect.height());
        x += std::max(0, width) + columnGap;
        return r;
    };
    // Six columns have five gaps between them, the four compact ones three.
    const int fixed = markWidth + timeWidth + (compact ? 0 : sourceWidth + frameWidth) +
                      columnGap * (compact ? 3 : 5);
    const int rest = std::max(0, rect.width() - fixed);
    // The event keeps its width up to 176 while the detail gives way first.
    const int event = std::min(eventWidth, rest);
    c.mark = take(markWidth);
    c.time = take(timeWidth);
    if (!compact) c.source = take(sourceWidth);
    c.event = take(event);
    c.detail = take(rest - event);
    // The frame column is measured from the right edge. QRect::right() is the last pixel inside,
    // hence the 1: at 620 wide from 0 the column begins at 619 + 1 − 100 = 520, one gap after the
    // detail's end at 508.
    if (!compact) c.frame = QRect(rect.right() + 1 - frameWidth, rect.top(), frameWidth, rect.height());
    return c;
}

// Cuts the text with the painter's current font, so the font has to be set before the call, or the
// text is shortened to the wrong width.
void elided(QPainter& painter, const QRect& rect, int flags, const QString& text) {
    if (rect.width() <= 0) return;
    painter.drawText(rect, flags | Qt::AlignVCenter,
                     QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, rect.width()));
}

void paintLine(QPainter& painter, const EventLine& line, const QRect& rect, const QWidget* widget) {
    const Columns c = columns(rect, line.compact);
    const auto severity = line.entry.severity;
    const char* symbol = "circle.fill";
    double side = 5;
    // Later lines override earlier ones: a problem's size, taken from the font the painter arrives
    // with, replaces the fixed 5 or 7.
    if (severity == TimelineEntry::Severity::success) side = 7;
    if (severity == TimelineEntry::Severity::notice) symbol = "exclamationmark.triangle.fill";
    if (severity == TimelineEntry::Severity::failure) symbol = "xmark.octagon.fill";
    if (TimelineRows::isProblem(severity)) side = QFontMetricsF(painter.font()).height() * 0.8;
    const Ink markInk = severity == TimelineEntry::Severity::normal ? Ink::tertiary() : Palette::severity(severity);
    // Centres the mark in its column: a side of 5 begins (18 − 5) / 2 = 6.5 in. QRect::center()
    // names a whole pixel, and the added half moves to that pixel's middle.
    drawSymbol(painter, symbol, QRectF(c.mark.left() + (markWidth - side) / 2, c.mark.center().y() - side / 2 + 0.5, side, side),
               resolve(markInk, widget));

    const QColor secondary = resolve(Ink::secondary(), widget);
    const QColor primary = resolve(Ink::primary(), widget);
    const QFont plain = textFont(TextStyle::callout);
    // DejaVu Sans writes every digit at one width: times and frame numbers line up in it, and
    // "HH:mm:ss.SSS" fits the time column, which the monospaced face would overrun.
    painter.setFont(plain);
    painter.setPen(secondary);
    elided(painter, c.time, Qt::AlignLeft, qtText(timeOfDay(line.macTime)));
    if (!line.compact) elided(painter, c.source, Qt::AlignLeft, qtText(TimelineRows::sourceWord(line.entry.source)));
    painter.setPen(primary);
    painter.setFont(textFont(TextStyle::callout, TimelineRows::isProblem(severity) ? QFont::DemiBold : QFont::Normal));
    elided(painter, c.event, Qt::AlignLeft, qtText(line.entry.title));
    // Back to the plain weight before the detail, which would otherwise be drawn and shortened in
    // a problem's heavier font.
    painter.setFont(plain);
    painter.setPen(secondary);
    elided(painter, c.detail, Qt::AlignLeft, qtText(line.entry.detail));
    if (!line.compact) elided(painter, c.frame, Qt::AlignRight, qtText(TimelineRows::frameCell(line.entry)));
}

// Uses the same columns() as the lines, so each title stands over its cells; the mark column has
// none. Font and pen are the caller's.
void paintHead(QPainter& painter, const QRect& rect, bool compact) {
    const Columns c = columns(rect, compact);
    elided(painter, c.time, Qt::AlignLeft, QStringLiteral("Time"));
    if (!compact) elided(painter, c.source, Qt::AlignLeft, QStringLiteral("From"));
    elided(painter, c.event, Qt::AlignLeft, QStringLiteral("Event"));
    elided(painter, c.detail, Qt::AlignLeft, QStringLiteral("Detail"));
    if (!compact) elided(painter, c.frame, Qt::AlignRight, QStringLiteral("Frame"));
}

} // namespace

// ---- chips ----

EventChip::EventChip(TimelineEntry::Category category, QWidget* parent) : QAbstractButton(parent), category_(category) {
    setObjectName(QStringLiteral("chip-%1").arg(qtText(std::string(rawValue(category)))));
    setCheckable(true);
    setChecked(true);
    setPaintedText(*this, qtText(std::string(title(category))));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last because the accessible name is built from text(), while the setChecked() above
    // has already run describe() once, before the title was set.
    describe();
}

// The count is part of the chip's width, so a new one needs a new layout as well as a repaint; an
// equal one costs neither.
void EventChip::setCount(std::int64_t count) {
    if (count == count_) return;
    count_ = count;
    describe();
    updateGeometry();
    update();
}

// Tooltip and accessible texts are derived from the title, the count and the checked state, so
// whatever changes one of these has to call this again.
void EventChip::describe() {
    setToolTip(plainToolTip(qtText(TimelineRows::chipHelp(category_, isChecked()))));
    setAccessibleName(QStringLiteral("%1 %2").arg(text()).arg(count_));
    // The on state is the selected trait.
    setAccessibleDescription(isChecked() ? QStringLiteral("selected") : QString());
}

// Qt calls this for setChecked(). It is a virtual call and not a signal, so the texts stay right
// even when the bar sets the state with signals blocked.
void EventChip::checkStateSet() {
    QAbstractButton::checkStateSet();
    describe();
    update();
}

// A click comes through here. The flip is provisional: the clicked signal that follows changes the
// view's filter, which then sets every chip's state again.
void EventChip::nextCheckState() {
    QAbstractButton::nextCheckState();
    describe();
}

// Always measures the title in the medium weight of the on state, so switching a chip does not
// change its width and rewrap the row. With a title of 40.2 and a count of 12, the width is 40.2 +
// 5 + 12 = 57.2, rounded up to 58, plus 8 on each side: 74.
QSize EventChip::sizeHint() const {
    const QFontMetricsF title(textFont(TextStyle::callout, QFont::Medium));
    const QFontMetricsF count(textFont(TextStyle::caption, QFont::Normal, true));
    const double width = title.horizontalAdvance(text()) + 5 + count.horizontalAdvance(QString::number(count_));
    return QSize(int(std::ceil(width)) + 16, int(std::ceil(title.height())) + 8);
}

void EventChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    if (on) {
        painter.setPen(QPen(resolve(Theme::hairline, this), 1));
        painter.setBrush(resolve(Theme::surface, this));
        // Half a pixel in on every side, so that the outline, 1 wide, falls wholly inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    const QFont titleFont = textFont(TextStyle::callout, on ? QFont::Medium : QFont::Normal);
    const QFontMetricsF metrics(titleFont);
    // Both texts share the title's baseline, so the smaller count stands on the same line. At
    // height 26, with a title height of 18 and an ascent of 14, it lies at 4 + 14 = 18.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    painter.setFont(titleFont);
    painter.setPen(resolve(on ? Ink::primary() : Ink::secondary(), this));
    painter.drawText(QPointF(8, baseline), text());
    painter.setFont(textFont(TextStyle::caption, QFont::Normal, true));
    painter.setPen(resolve(Ink::secondary(), this));
    painter.drawText(QPointF(8 + metrics.horizontalAdvance(text()) + 5, baseline), QString::number(count_));
}

// ---- the bar ----

namespace {
// The shared background under the chips, which are its children and so paint over it.
class ChipGroup final : public QWidget {
public:
    explicit ChipGroup(QWidget* parent) : QWidget(parent) { setObjectName("chipGroup"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve(Theme::panel, this));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};
} // namespace

EventFilterBar::EventFilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName("EventFilterBar");
    group_ = new ChipGroup(this);
    auto* flow = new FlowLayout(2, group_);
    // These margins of 2 are the 4 that minimumSizeHint() adds to a chip's width.
    flow->setContentsMargins(2, 2, 2, 2);
    // Chips are made in the order of allCategories, and setCounts() matches counts to them by
    // index. The view indexes the same counts by the category's numeric value, so that list has to
    // be in numeric order.
    for (const auto category : TimelineEntry::allCategories) {
        auto* chip = new EventChip(category, group_);
        flow->addWidget(chip);
        chips_.push_back(chip);
        // clicked comes from a click and not from setChecked(), so writing the filter back cannot
        // start another change.
        connect(chip, &QAbstractButton::clicked, this, [this, category] { Q_EMIT chipClicked(category); });
    }
    status_ = new QWidget(this);
    status_->setObjectName("filterStatus");
    auto* row = new QHBoxLayout(status_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    statusText_ = new InkLabel(QString(), textFont(TextStyle::callout, QFont::Normal, true), Ink::secondary(), status_);
    statusText_->setObjectName("statusText");
    problems_ = new QCheckBox(QStringLiteral("Only notices and failures"), status_);
    problems_->setObjectName("onlyProblems");
    problems_->setFont(textFont(TextStyle::callout));
    row->addWidget(statusText_);
    row->addWidget(problems_);
    // Unlike clicked, toggled also fires when code changes the box; setFilter() blocks it for that
    // reason.
    connect(problems_, &QCheckBox::toggled, this, &EventFilterBar::onlyProblemsChanged);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QLabel* EventFilterBar::statusLabel() const { return statusText_; }

// There may be no more chips than the array's eight counts, since each chip reads the count at its
// own index.
void EventFilterBar::setCounts(const std::array<std::int64_t, 8>& counts) {
    for (std::size_t i = 0; i < chips_.size(); ++i) chips_[i]->setCount(counts[i]);
    group_->updateGeometry();
    updateGeometry();
    // A wider count can end the one-row layout without the bar being resized, so the children are
    // placed here too.
    place();
}

void EventFilterBar::setFilter(const TimelineRows::Filter& filter) {
    for (auto* chip : chips_) {
        const QSignalBlocker quiet(chip);
        chip->setChecked(filter.categories.contains(chip->category()));
    }
    // Without the blocker, showing a filter would come back to the view as a request to change it.
    const QSignalBlocker quiet(problems_);
    problems_->setChecked(filter.onlyProblems);
    place();
}

void EventFilterBar::setStatus(const QString& status) {
    if (statusText_->text() == status) return;
    statusText_->setText(status);
    updateGeometry();
    place();
}

// The width from which chips and status share a row, with a gap of 8: chips of 500 and a status of
// 260 need 768, and at 767 the chips wrap. Both heightForWidth() and place() decide by it.
int EventFilterBar::oneRowWidth() const {
    return group_->layout()->sizeHint().width() + 8 + status_->sizeHint().width();
}

// Has to match place() in its threshold and in the gap of 6, or the parent layout would reserve a
// height that the children do not fill. Wrapped chips of 54 over a status of 20 ask for 54 + 6 +
// 20 = 80.
int EventFilterBar::heightForWidth(int width) const {
    if (width >= oneRowWidth()) return std::max(group_->layout()->sizeHint().height(), status_->sizeHint().height());
    return group_->layout()->heightForWidth(width) + 6 + status_->sizeHint().height();
}

QSize EventFilterBar::sizeHint() const {
    return QSize(oneRowWidth(), std::max(group_->layout()->sizeHint().height(), status_->sizeHint().height()));
}

// Narrow enough for the first chip alone or for the status, whichever is wider. It needs at least
// one chip, which the constructor's loop provides.
QSize EventFilterBar::minimumSizeHint() const {
    const QSize chip = chips_.front()->sizeHint();
    return QSize(std::max(chip.width() + 4, status_->sizeHint().width()), heightForWidth(chip.width() + 4));
}

void EventFilterBar::resizeEvent(QResizeEvent*) { place(); }

void EventFilterBar::place() {
    const int w = width();
    const QSize status = status_->sizeHint();
    oneRow_ = w >= oneRowWidth();
    if (oneRow_) {
        const QSize chips = group_->layout()->sizeHint();
        const int h = std::max(chips.height(), status.height());
        // The lower of the two is centred on the higher: with chips of 30 and a status of 20, the
        // status begins at 5.
        group_->setGeometry(0, (h - chips.height()) / 2, chips.width(), chips.height());
        status_->setGeometry(w - status.width(), (h - status.height()) / 2, status.width(), status.height());
    } else {
        // The wrapped chips over the full width, the status under them, trailing.
        const int chipsHeight = group_->layout()->heightForWidth(w);
        group_->setGeometry(0, 0, w, chipsHeight);
        status_->setGeometry(w - status.width(), chipsHeight + 6, status.width(), status.height());
    }
}

// ---- the events view ----

std::vector<std::string> TimelineEvents::copyCells(const EventRow& row) const {
    return TimelineRows::copyCells((*snapshot_.timeline)[row.place], timeOfDay(row.macTime));
}

QString TimelineEvents::spokenText(const EventLine& line) {
    return qtText(TimelineRows::spokenText(line.entry, timeOfDay(line.macTime)));
}

TimelineEvents::TimelineEvents(SessionStore& store, SessionSnapshot snapshot, QString search, QWidget* parent)
    : QWidget(parent), store_(store), snapshot_(std::move(snapshot)), search_(std::move(search)) {
    setObjectName("TimelineEvents");
    // The table takes the page's height and scrolls by itself.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    bar_ = new EventFilterBar(this);
    column->addWidget(bar_);

    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    TableCopy<EventRow> copy{{"Time", "From", "Event", "Detail", "Frame"},
                             [this](const EventRow& r) { return copyCells(r); }};
    EventTable::Drawing drawing{
        [](QPainter& painter, const QRect& rect, bool compact) { paintHead(painter, rect, compact); },
        [this](const EventRow& r, bool compact) { return EventLine{(*snapshot_.timeline)[r.place], r.macTime, compact}; },
        [this](QPainter& painter, const EventLine& line, const QRect& rect, bool) { paintLine(painter, line, rect, table_); },
        &TimelineEvents::spokenText};
    table_ = new EventTable(QStringLiteral("Events"), 620, std::move(copy), std::move(drawing), this);
    table_->setObjectName("EventTable");
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A child of the viewport outside any layout, so its geometry is set by hand in showCounts()
    // and in eventFilter().
    empty_ = new EmptyNote(QString(), table_->viewport());
    // Installed after table_ and empty_ are set, because eventFilter() uses both.
    table_->viewport()->installEventFilter(this);
    row->addWidget(table_, 1);

    detail_ = new QScrollArea(this);
    detail_->setObjectName("selectionColumn");
    detail_->setFixedWidth(300);
    detail_->setFrameShape(QFrame::NoFrame);
    detail_->setWidgetResizable(true);
    // A bar that is always there keeps the column's inner width the same whether or not its
    // content needs scrolling.
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    selectionView_ = new TimelineSelection(store_, CaptureOpener::shared(), holder);
    holderColumn->addWidget(selectionView_);
    holderColumn->addStretch(1);
    detail_->setWidget(holder);
    row->addWidget(detail_, 0);
    column->addLayout(row, 1);
    table_->setMinimumHeight(200);
    detail_->setMinimumHeight(200);

    connect(bar_, &EventFilterBar::chipClicked, this, [this](TimelineEntry::Category category) {
        // Changes a copy, because setFilter() compares it with filter_ and would take a change
        // made in place for no change.
        auto next = filter_;
        // erase() returns 0 when the category was not shown, and only then is it inserted; the
        // chip's own state is not asked.
        if (!next.categories.erase(category)) next.categories.insert(category);
        setFilter(next);
    });
    connect(bar_, &EventFilterBar::onlyProblemsChanged, this, [this](bool on) {
        auto next = filter_;
        next.onlyProblems = on;
        setFilter(next);
    });
    connect(table_, &HairlineTableCore::selectionChanged, this, [this] { showSelected(); });
    recompute();
    showSelected();
}

void TimelineEvents::setSnapshot(SessionSnapshot snapshot) {
    // The old snapshot has to live through follow(), which compares both timelines. The detail is
    // shown again even if no row changed, so that it reads from the new snapshot.
    const SessionSnapshot before = std::exchange(snapshot_, std::move(snapshot));
    follow(before);
    showSelected();
}

void TimelineEvents::setSearch(QString search) {
    if (search == search_) return;
    search_ = std::move(search);
    recompute();
}

void TimelineEvents::setFilter(TimelineRows::Filter filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    recompute();
}

std::optional<std::int64_t> TimelineEvents::selection() const { return table_->selection(); }

const TimelineEntry* TimelineEvents::selectedEntry() const {
    // A built timeline's ids are its entries' places.
    const auto& timeline = *snapshot_.timeline;
    const auto selection = table_->selection();
    // A shortcut past the search: id 7 is taken from place 7 only if the entry there carries id 7.
    // The bounds are tested before the entry is read; everything else goes to the search below.
    if (snapshot_.timelineChange.generation != 0 && selection && *selection >= 0 &&
        static_cast<std::size_t>(*selection) < timeline.size() &&
        timeline[static_cast<std::size_t>(*selection)].id == *selection)
        return &timeline[static_cast<std::size_t>(*selection)];
    return TimelineRows::selectedEntry(timeline, selection);
}

// The pointers lead into the current snapshot's timeline and should not be kept past the next
// setSnapshot().
std::vector<const TimelineEntry*> TimelineEvents::shown() const {
    std::vector<const TimelineEntry*> entries;
    entries.reserve(table_->rows().size());
    for (const auto& row : table_->rows()) entries.push_back(&(*snapshot_.timeline)[row.place]);
    return entries;
}

// Builds rows and counts from nothing. The place is the entry's distance from the timeline's first
// element, so shownEntries() has to return pointers into this timeline: the one at data() + 42 has
// place 42.
void TimelineEvents::recompute() {
    const auto& timeline = *snapshot_.timeline;
    const auto shown = TimelineRows::shownEntries(timeline, filter_, search_.toStdString());
    std::vector<EventRow> rows;
    rows.reserve(shown.size());
    for (const auto* entry : shown)
        rows.push_back({entry->id, static_cast<std::size_t>(entry - timeline.data()), snapshot_.macTime(entry->time)});
    table_->setRows(std::move(rows));
    // Kept for follow(), which rebuilds everything once the current zone differs.
    zone_ = Format::currentZone();
    counts_ = TimelineRows::chipCounts(timeline);
    showCounts();
}

// Brings rows and counts from the old timeline to the new one. They must still describe the old
// one under the current filter and search, which holds because setFilter() and setSearch()
// recompute at once. With 100 old entries, 103 new and 98 in common, 2 are taken off the counts, 5
// are added, and rows from place 98 on are replaced.
void TimelineEvents::follow(const SessionSnapshot& before) {
    const auto& old = *before.timeline;
    const auto& timeline = *snapshot_.timeline;
    // The rows' times are written anew with another clock or zone.
    if (!(before.clockModel() == snapshot_.clockModel()) || zone_ != Format::currentZone()) return recompute();
    // The build found nothing changed: the rows and counts stand.
    if (snapshot_.timeline.sharesBoxWith(before.timeline)) return;
    // A live session's timeline is made anew every second and mostly grows at its end: the entries
    // both begin with keep the verdict of the filters and the search, and only the rest are tried.
    // The build that made this timeline after the one shown counted them; any other is compared.
    std::size_t common = 0;
    const auto& change = snapshot_.timelineChange;
    // The kept number is relative to one earlier build. If the shown one is generation 4 and the
    // change follows 5, a snapshot was passed over and the number says nothing about these rows.
    if (change.after != 0 && change.after == before.timelineChange.generation) {
        // Held within both sizes, since subspan() past the end is undefined.
        common = std::min({change.kept, old.size(), timeline.size()});
    } else {
        // Stops at the first difference, so one changed entry early on makes all later ones be
        // tried again.
        const std::size_t both = std::min(old.size(), timeline.size());
        while (common < both && old[common] == timeline[common]) ++common;
    }
    for (const auto& gone : std::span(old).subspan(common)) --counts_[static_cast<std::size_t>(gone.category)];
    for (const auto& come : std::span(timeline).subspan(common)) ++counts_[static_cast<std::size_t>(come.category)];
    // The span begins at the common end, yet its pointers still lead into the whole timeline: with
    // 98 in common, the first new entry gets place 98 and not 0.
    const auto added = TimelineRows::shownEntries(std::span(timeline).subspan(common), filter_, search_.toStdString());
    // The rows of the entries both begin with stand as they are: the same places hold the same
    // entries, at the same times.
    table_->changeRows([&](std::vector<EventRow>& rows) {
        // The binary search needs rows in rising order of place. Appending only places from the
        // common end on keeps them so.
        rows.erase(std::partition_point(rows.begin(), rows.end(), [&](const EventRow& row) { return row.place < common; }),
                   rows.end());
        for (const TimelineEntry* entry : added)
            rows.push_back({entry->id, static_cast<std::size_t>(entry - timeline.data()), snapshot_.macTime(entry->time)});
    });
    showCounts();
}

// Has to run after the table has its rows, as the status and the empty note depend on how many
// there are. Writing the filter back also settles the state a clicked chip gave itself.
void TimelineEvents::showCounts() {
    const auto& timeline = *snapshot_.timeline;
    bar_->setCounts(counts_);
    bar_->setFilter(filter_);
    const auto shown = table_->rows().size();
    bar_->setStatus(qtText(TimelineRows::statusText(shown, timeline.size())));
    empty_->setText(qtText(TimelineRows::emptyNote(timeline)));
    empty_->setVisible(shown == 0);
    empty_->setGeometry(table_->viewport()->rect().adjusted(0, HairlineTableCore::headHeight, 0, 0));
}

std::optional<QString> TimelineEvents::helpAt(QPoint viewportPoint) const {
    const int y = viewportPoint.y() + table_->verticalScrollBar()->value();
    if (y < 0) return std::nullopt;
    const auto row = static_cast<std::size_t>(y / int(tableRowHeight));
    if (row >= table_->rows().size()) return std::nullopt;
    // The rows are painted 8 in from both sides.
    const Columns c = columns(QRect(8, 0, table_->viewport()->width() - 16, int(tableRowHeight)), table_->compact());
    // Only the detail column answers, at the position it is painted in; both edges belong to it,
    // as QRect::right() is its last pixel.
    if (viewportPoint.x() < c.detail.left() || viewportPoint.x() > c.detail.right()) return std::nullopt;
    const std::string& detail = (*snapshot_.timeline)[table_->rows()[row].place].detail;
    if (detail.empty()) return std::nullopt;
    return qtText(detail);
}

// Watches the table's viewport: a resize is passed on after the note has been fitted to it, while
// a tooltip request ends here, with or without a text to show.
bool TimelineEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        empty_->setGeometry(table_->viewport()->rect().adjusted(0, HairlineTableCore::headHeight, 0, 0));
    if (watched == table_->viewport() && event->type() == QEvent::ToolTip) {
        // The detail cell's help text is the detail itself.
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto text = helpAt(help->pos())) showPlainToolTip(help->globalPos(), *text, table_->viewport());
        else QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Entry and snapshot go together, because the entry points into that snapshot's timeline.
void TimelineEvents::showSelected() { selectionView_->setEntry(selectedEntry(), snapshot_); }

// ---- handshakes ----

TimelineKeys::TimelineKeys(SessionSnapshot snapshot, QWidget* parent) : QWidget(parent) {
    setObjectName("TimelineKeys");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    joins_ = new TimelineJoins(std::move(snapshot), std::nullopt, this);
    column->addWidget(joins_);
}

// The page keeps no snapshot of its own; the joins view holds what is shown.
void TimelineKeys::setSnapshot(SessionSnapshot snapshot) { joins_->setSnapshot(std::move(snapshot)); }

} // namespace veltrane
