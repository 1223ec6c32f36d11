/*
 * Builds a page from a head column above a body column, the body either inside a scroll area or
 * laid directly on the page; a second kind of page is a scroll area itself. Both columns place
 * their child with paneColumn and paddings read from the environment, and place it again on a
 * change event. In the other direction, the body reports its width and the page sets the
 * viewport's height on the body. A tab click goes through the tab bar to the page's own signal;
 * swapping the content is left to the listener.
 */
#include "PanePage.hpp"

#include "Clipboard.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "MiniPath.hpp"
#include "PageLayout.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {

// The child is placed by hand in place(), without a layout. The height-for-width flag makes the
// surrounding layout ask heightForWidth, as text in a narrower column may wrap to more lines.
PaneColumn::PaneColumn(Kind kind, QWidget* child, QWidget* parent) : QWidget(parent), kind_(kind), child_(child) {
    setObjectName(kind == Kind::head ? "headColumn" : "bodyColumn");
    child_->setParent(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The head lies outside the scroll area and leaves the whole reserve free; the body leaves what
// the scroll bar does not already take. With a reserve of 16 and a bar of 12, the head pads 16 and
// the body 4, so their right edges meet.
double PaneColumn::trailingPadding() const {
    const double reserve = Environment::paneScrollReserve(this);
    return kind_ == Kind::head ? headTrailingPadding(reserve) : bodyTrailingPadding(reserve, Environment::paneScrollBar(this));
}

QSize PaneColumn::sizeHint() const {
    const QSize hint = child_->sizeHint();
    return QSize(hint.width() + int(std::ceil(trailingPadding())), heightForWidth(hint.width()));
}

QSize PaneColumn::minimumSizeHint() const { return QSize(0, 0); }

// Uses the same frame and the same rounding down as place(), so the height is asked for the width
// the child really gets.
int PaneColumn::heightForWidth(int width) const {
    const auto frame = paneColumn(width, trailingPadding());
    const int columnWidth = int(std::floor(frame.width));
    if (child_->hasHeightForWidth()) return child_->heightForWidth(columnWidth);
    return child_->sizeHint().height();
}

void PaneColumn::place() {
    const auto frame = paneColumn(width(), trailingPadding());
    child_->setGeometry(int(std::lround(frame.x)), 0, int(std::floor(frame.width)), height());
    report();
}

void PaneColumn::report() {
    // Only the column of the page on show speaks for the pane. A page put aside (a tab's earlier
    // page, waiting to be deleted) hears each change as well: were it to report its own width
    // too, the detail would take the two in turn, and each turn is a change it tells again.
    if (kind_ == Kind::body && isVisibleTo(window())) Environment::reportPaneScrollWidth(this, double(width()));
}

void PaneColumn::resizeEvent(QResizeEvent*) { place(); }

bool PaneColumn::event(QEvent* event) {
    if (event->type() == Environment::changeEvent()) {
        place();
        // A changed padding changes the column's width and with it the height, so the layout above
        // has to measure again.
        updateGeometry();
    }
    // Shown again at the size it had, it hears of no resize.
    if (event->type() == QEvent::Show) report();
    // With no layout of its own, this widget has to pass a child's changed size hint up by hand.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

PaneTabButton::PaneTabButton(const QString& title, std::optional<int> count, QWidget* parent)
    : QAbstractButton(parent), count_(count) {
    setPaintedText(*this, title);
    setCheckable(true);
    // Exclusivity is left to PaneTabBar::setSelection, which sets the checked state of all its
    // buttons.
    setAutoExclusive(false);
    setFont(textFont(TextStyle::body, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void PaneTabButton::setCount(std::optional<int> count) {
    if (count == count_) return;
    count_ = count;
    updateGeometry();
    update();
}

// A title of 40 px with a count of 7 px gives 40 + 5 + 7, plus 1 to spare, so 53. The 14 px of
// height are split in paintEvent, with 7 above the text and the rest holding the underline.
QSize PaneTabButton::sizeHint() const {
    const QFontMetricsF titleMetrics(font());
    double width = titleMetrics.horizontalAdvance(text());
    if (count_) width += 5 + QFontMetricsF(textFont(TextStyle::caption, QFont::Normal, true)).horizontalAdvance(QString::number(*count_));
    return QSize(int(std::ceil(width)) + 1, int(std::ceil(titleMetrics.height() + 14)));
}

void PaneTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool selected = isChecked();
    const QFontMetricsF titleMetrics(font());
    const double baseline = 7 + titleMetrics.ascent();
    painter.setFont(font());
    painter.setPen(resolve(selected ? Ink::primary() : Ink::secondary(), this));
    painter.drawText(QPointF(0, baseline), text());
    if (count_) {
        const QFont countFont = textFont(TextStyle::caption, QFont::Normal, true);
        painter.setFont(countFont);
        painter.setPen(resolve(Ink::secondary(), this));
        // The count is in a smaller font but shares the title's baseline.
        painter.drawText(QPointF(titleMetrics.horizontalAdvance(text()) + 5, baseline), QString::number(*count_));
    }
    if (selected) painter.fillRect(QRectF(0, height() - 2, width(), 2), resolve(Ink::primary(), this));
}

PaneTabBar::PaneTabBar(const QStringList& tabs, int selection, const std::map<int, int>& counts, QWidget* parent)
    : QWidget(parent), selection_(selection) {
    setObjectName("paneTabBar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    for (int i = 0; i < tabs.size(); ++i) {
        // Counts are keyed by tab index; a tab without an entry shows no number.
        const auto found = counts.find(i);
        auto* button = new PaneTabButton(tabs[i], found == counts.end() ? std::nullopt : std::optional<int>(found->second), this);
        button->setObjectName(QStringLiteral("tab-%1").arg(i));
        connect(button, &QAbstractButton::clicked, this, [this, i] { setSelection(i); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
    // selection_ already holds this value, so the call marks the buttons and emits nothing.
    setSelection(selection);
}

PaneTabButton* PaneTabBar::tab(int index) const {
    return index >= 0 && std::size_t(index) < buttons_.size() ? buttons_[std::size_t(index)] : nullptr;
}

// A click has already toggled the checkable button, so clicking the selected tab would leave it
// unchecked. Setting the states before the early return puts that right. An index outside the tabs
// leaves all of them unchecked but is still stored and emitted.
void PaneTabBar::setSelection(int selection) {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool selected = int(i) == selection;
        buttons_[i]->setChecked(selected);
        buttons_[i]->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    }
    if (selection_ == selection) return;
    selection_ = selection;
    Q_EMIT selectionChanged(selection);
}

namespace {
class TabRowView : public QWidget {
public:
    explicit TabRowView(QWidget* parent) : QWidget(parent) { setObjectName("tabRow"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(0, height() - 1, width(), 1), resolve(Theme::hairline, this));
    }
};
} // namespace

namespace {
// The title keeps its width before the subtitle gives up any; the path diagram keeps its own; the
// texts share the last baseline.
class TitleRow : public QWidget {
public:
    TitleRow(LineText* title, LineText* subtitle, MiniPath* path, QWidget* parent)
        : QWidget(parent), title_(title), subtitle_(subtitle), path_(path) {
        setObjectName("titleRow");
        // Subtitle and path diagram may be null, here and in the methods below; the title must
        // exist.
        for (QWidget* child : std::initializer_list<QWidget*>{title, subtitle, path})
            if (child) child->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        int height = title_->sizeHint().height();
        if (path_) height = std::max(height, path_->sizeHint().height());
        int width = title_->sizeHint().width() + 12;
        if (subtitle_) width += 10 + subtitle_->sizeHint().width();
        if (path_) width += 10 + path_->sizeHint().width();
        return QSize(width, height);
    }
    // A minimum width of 0 lets the row shrink below its texts, which resizeEvent then cuts.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int pathWidth = path_ ? path_->sizeHint().width() : 0;
        // Shares out what the path diagram leaves: at width 500 with a path of 150, room is 500 -
        // 12 - 160 = 328. A title of 200 takes its full width and the subtitle gets at most 328 -
        // 210 = 118.
        const int room = std::max(0, width() - 12 - (path_ ? pathWidth + 10 : 0));
        const int titleWidth = std::min(title_->sizeHint().width(), room);
        const int titleHeight = title_->sizeHint().height();
        title_->setGeometry(0, height() - titleHeight, titleWidth, titleHeight);
        if (subtitle_) {
            const int left = titleWidth + 10;
            const int subtitleWidth = std::max(0, std::min(subtitle_->sizeHint().width(), room - left));
            const int subtitleHeight = subtitle_->sizeHint().height();
            // On the title's last baseline.
            const int baseline = height() - titleHeight + QFontMetrics(title_->font()).ascent() +
                                 (titleHeight - QFontMetrics(title_->font()).height()) / 2;
            const int top = baseline - QFontMetrics(subtitle_->font()).ascent() -
                            (subtitleHeight - QFontMetrics(subtitle_->font()).height()) / 2;
            subtitle_->setGeometry(left, top, subtitleWidth, subtitleHeight);
            // Hidden when no width is left for it, and shown again once the row grows.
            subtitle_->setVisible(subtitleWidth > 0);
        }
        if (path_) {
            const QSize hint = path_->sizeHint();
            path_->setGeometry(width() - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
        }
    }

private:
    LineText* title_;
    LineText* subtitle_;
    MiniPath* path_;
};
} // namespace

PanePage::PanePage(const PanePageSetup& setup, QWidget* accessory, QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName("panePage");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* head = new QWidget;
    auto* headStack = new QVBoxLayout(head);
    headStack->setContentsMargins(40, 22, 40, 14);
    headStack->setSpacing(12);
    auto* title = new LineText(setup.title, systemFont(24, QFont::Bold), Ink::primary());
    title->setObjectName("pageTitle");
    title->setElideMode(Qt::ElideMiddle);
    // One line elided in the middle cannot be a selectable label: its whole text is copied instead.
    title->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyTitle = new QAction(QStringLiteral("Copy"), title);
    const QString fullTitle = setup.title;
    // The title is captured by value, because setup is a reference that need not outlive the
    // constructor.
    connect(copyTitle, &QAction::triggered, title, [fullTitle] { Clipboard::shared().copy(fullTitle); });
    title->addAction(copyTitle);
    LineText* subtitle = nullptr;
    if (setup.subtitle) {
        subtitle = new LineText(*setup.subtitle, textFont(TextStyle::callout, QFont::Normal, true), Ink::secondary());
        subtitle->setObjectName("pageSubtitle");
    }
    headStack->addWidget(new TitleRow(title, subtitle, setup.zones.empty() ? nullptr : new MiniPath(setup.zones), head));

    // An accessory alone gives the row without a tab bar; a single tab without an accessory gives
    // no row.
    const auto rowRule = tabRow(std::size_t(setup.tabs.size()), accessory != nullptr);
    if (rowRule.shown) {
        auto* row = new TabRowView(head);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        if (rowRule.bar) {
            tabBar_ = new PaneTabBar(setup.tabs, setup.selection, setup.counts, row);
            connect(tabBar_, &PaneTabBar::selectionChanged, this, &PanePage::selectionChanged);
            rowLayout->addWidget(tabBar_, 0, Qt::AlignVCenter);
        }
        rowLayout->addSpacing(8);
        // The stretch pushes the accessory to the right end.
        rowLayout->addStretch(1);
        if (accessory) rowLayout->addWidget(accessory, 0, Qt::AlignVCenter);
        headStack->addWidget(row);
    }
    page->addWidget(new PaneColumn(PaneColumn::Kind::head, head, this));

    auto* padded = new QWidget;
    padded->setObjectName("pageBody");
    bodyStack_ = new QVBoxLayout(padded);
    content_ = content;
    body_ = new PaneColumn(PaneColumn::Kind::body, padded);
    pageStack_ = page;
    // Has to come last: placeBody uses the four members set just above, and the head must already
    // be in the page's stack for the body to land below it.
    placeBody(setup.scrolls);
}

// The scroll area is kept, hidden, after a switch to a page that does not scroll, so the flag
// decides and not the pointer.
QScrollArea* PanePage::scrollArea() const { return scrolls_ ? scrollArea_ : nullptr; }

void PanePage::setScrolls(bool scrolls) {
    if (scrolls != scrolls_) placeBody(scrolls);
}

// Moves the same body between the scroll area and the page, so the content widget and its state
// survive a switch.
void PanePage::placeBody(bool scrolls) {
    scrolls_ = scrolls;
    while (QLayoutItem* item = bodyStack_->takeAt(0)) delete item;
    bodyStack_->setContentsMargins(40, scrolls ? 4 : 0, 40, scrolls ? 40 : 24);
    // Content of a page that does not scroll may take the height left (a table that scrolls by
    // itself) by asking to expand; any other stays at its own height, at the top.
    if (!scrolls && (content_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag)) {
        bodyStack_->addWidget(content_, 1);
    } else {
        bodyStack_->addWidget(content_, 0, Qt::AlignTop);
        if (!scrolls) bodyStack_->addStretch(1);
    }
    if (scrolls) {
        // Created on first use and reused later; the event filter is therefore installed once.
        if (!scrollArea_) {
            scrollArea_ = new QScrollArea(this);
            scrollArea_->setObjectName("pageScroll");
            scrollArea_->setFrameShape(QFrame::NoFrame);
            scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scrollArea_->setWidgetResizable(true);
            scrollArea_->viewport()->setAutoFillBackground(false);
            scrollArea_->viewport()->installEventFilter(this);
            pageStack_->addWidget(scrollArea_, 1);
        }
        // The body has to leave the page's layout before the scroll area takes it as its own
        // widget.
        pageStack_->removeWidget(body_);
        scrollArea_->setWidget(body_);
        // setWidget turns the body's background fill on, so it must be turned off after that call,
        // not before.
        body_->setAutoFillBackground(false);
        scrollArea_->show();
        return;
    }
    if (scrollArea_) {
        // takeWidget gives up ownership of the body; left inside, it would be hidden along with
        // the area.
        if (scrollArea_->widget() == body_) scrollArea_->takeWidget();
        scrollArea_->hide();
    }
    body_->setParent(this);
    pageStack_->addWidget(body_, 1);
    // A change of parent hides a widget, so it has to be shown again.
    body_->show();
}

// Watches without consuming: the event goes on to the viewport whatever happens here.
bool PanePage::eventFilter(QObject* watched, QEvent* event) {
    // Every change of the visible height reaches the content, without threshold or rounding.
    if (scrollArea_ && watched == scrollArea_->viewport() && event->type() == QEvent::Resize)
        Environment::set(body_, EnvironmentKey::paneViewport, double(scrollArea_->viewport()->height()));
    return QWidget::eventFilter(watched, event);
}

CanvasPage::CanvasPage(bool centered, QWidget* content, QWidget* parent) : QScrollArea(parent), centered_(centered) {
    setObjectName("canvasPage");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    holder_ = new QWidget;
    holder_->setObjectName("canvasContent");
    auto* stack = new QVBoxLayout(holder_);
    stack->setContentsMargins(0, 0, 0, 0);
    // Centred content has equal stretches above and below; otherwise the one below holds it at the
    // top.
    if (centered) stack->addStretch(1);
    stack->addWidget(content);
    stack->addStretch(1);
    setWidget(holder_);
    viewport()->setAutoFillBackground(true);
    // Comes after setWidget, which turns this fill on; the surface colour is painted by the
    // viewport behind.
    holder_->setAutoFillBackground(false);
    // No change event has arrived yet, so the first colour is set by hand.
    refresh();
}

// The colour is a fixed copy in the viewport's palette, so it has to be resolved again whenever
// the palette or the environment changes.
void CanvasPage::refresh() {
    QPalette surface = viewport()->palette();
    surface.setColor(QPalette::Window, resolve(Theme::surface, this));
    viewport()->setPalette(surface);
}

void CanvasPage::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Read after the base class has handled the resize.
    viewport_ = viewport()->height();
}

bool CanvasPage::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == Environment::changeEvent()) refresh();
    return QScrollArea::event(event);
}

} // namespace veltrane
