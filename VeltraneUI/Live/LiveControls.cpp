/*
 * Shows the state of a live session with its action buttons in one row, and lets a marked moment
 * be given words in a popover. The store holds the state everything here works from: buttons call
 * it, and its signals lead back to refresh() or followNaming(), which set the widgets anew.
 * Marking goes round the same way: the click only calls the store, the popover opens once the
 * store has a naming, and however it closes, commitWords() stores the words and ends the naming. A
 * timer of one second moves the elapsed time on between signals.
 */
#include "LiveControls.hpp"
#include "QtText.hpp"

#include "LiveWidgets.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "SessionStore.hpp"
#include "TextStyles.hpp"
#include "WindowLoops.hpp"

#include "snapshot/Format.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrane {


// The arrow at the popover's top edge that points at the button.
static constexpr int arrowHeight = 8;
static constexpr int arrowHalfWidth = 9;

// As a Qt::Popup the window closes itself on a click outside it, so hideEvent() is the one place
// that sees every way of closing.
MarkPopover::MarkPopover(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("markPopover");
    auto* stack = new QVBoxLayout(this);
    // The top margin is 14 + 8 = 22, which keeps the content below the arrow.
    stack->setContentsMargins(14, 14 + arrowHeight, 14, 14);
    stack->setSpacing(8);
    time_ = new InkLabel(QString(), textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), this);
    time_->setObjectName("markTime");
    stack->addWidget(time_);
    field_ = new QLineEdit(this);
    field_->setObjectName("markWords");
    field_->setPlaceholderText(QStringLiteral("Describe the issue"));
    field_->setFixedWidth(320);
    stack->addWidget(field_);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName("markDone");
    line->addWidget(done_);
    stack->addLayout(line);
}

void MarkPopover::openBelow(const QWidget* anchor) {
    // The width is needed for centring below, and before the first show it is not yet that of the
    // content.
    adjustSize();
    const QPoint foot = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QPoint place(foot.x() - width() / 2, foot.y());
    // Kept on the anchor's screen; the arrow stays on the button.
    if (const auto* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the popover is wider than the screen. With a screen from 0 to 1919, a
        // width of 348 and a button centred at 1900, x would be 1726 and becomes 1571.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    move(place);
    show();
    field_->setFocus(Qt::PopupFocusReason);
}

// The rounded box with its arrow, inset by `inset` from the widget's edges.
static QPainterPath popoverShape(QSizeF size, double inset) {
    // The arrow's height is taken off the top only. For a size of 348 by 100, inset 0 gives a box
    // from y 8 to 100, and inset 1 one from 9 to 99.
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(inset, arrowHeight + inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    const double middle = size.width() / 2.0;
    QPainterPath arrow;
    // The foot of the arrow lies 1 inside the box, so the two overlap and unite into a single
    // outline.
    arrow.moveTo(middle - arrowHalfWidth, box.top() + 1);
    arrow.lineTo(middle, inset);
    arrow.lineTo(middle + arrowHalfWidth, box.top() + 1);
    arrow.closeSubpath();
    return shape.united(arrow);
}

void MarkPopover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Shaped by a mask rather than a transparent window, which a screen without compositing fills
    // with black.
    setMask(QRegion(popoverShape(QSizeF(size()), 0).toFillPolygon().toPolygon()));
}

void MarkPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The base colour sets the popover off the toolbar it hangs from.
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    // Drawn with an inset of 1 while the mask has 0, so a thin rim of the fill beneath stays
    // visible as the border.
    painter.drawPath(popoverShape(QSizeF(size()), 1));
}

// Sent on every hide, including those started by followNaming() and commitWords(), so whoever
// listens must bear being called in the middle of its own work.
void MarkPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

MarkButton::MarkButton(SessionStore& store, QWidget* parent)
    : QPushButton(QStringLiteral("Mark"), parent), store_(&store) {
    setObjectName("mark");
    setIcon(liveIcon("flag", this));
    // The menu's "Mark the Moment" key, written as this platform writes it ("Ctrl+Shift+M" here).
    const QString key = QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_M).toString(QKeySequence::NativeText);
    setToolTip(plainToolTip(qtText(ControlTexts::markHelp) + " (" + key + ")"));
    popover_ = new MarkPopover(this);
    // Up, it holds the window as a menu's loop would: a close meanwhile waits until it has gone,
    // and the words typed in it are named first.
    WindowLoops::hold(popover_, this);
    // The click does not open the popover itself; followNaming() does, when the store reports a
    // naming.
    connect(this, &QPushButton::clicked, this, [this] {
        if (store_) store_->markMoment();
    });
    // Return and Done commit directly and then hide the popover, which sends closed() as well; a
    // click outside arrives only through closed().
    connect(popover_, &MarkPopover::closed, this, &MarkButton::commitWords);
    connect(popover_->field(), &QLineEdit::returnPressed, this, &MarkButton::commitWords);
    connect(popover_->done(), &QPushButton::clicked, this, &MarkButton::commitWords);
    connect(&store, &SessionStore::namingChanged, this, &MarkButton::followNaming);
    // The time of the mark is worked out from the live state, so an open popover is written again
    // when that changes.
    connect(&store, &SessionStore::liveChanged, this, [this] {
        if (popover_->isVisible()) showTime();
    });
    // Called once by hand, as the store may already have a naming when the button is made.
    followNaming();
}

// The popover is a child, deleted by the base class after this class's own part is gone; a
// closed() sent then must not reach commitWords().
MarkButton::~MarkButton() {
    // A popover closed by the teardown names nothing.
    disconnect(popover_, nullptr, this, nullptr);
}

// Without a live state the store's present time is shown.
void MarkButton::showTime() {
    if (!store_) return;
    const auto& live = store_->live();
    const double time = live ? ControlTexts::markTime(*live, store_->naming(), store_->now()) : store_->now();
    popover_->time()->setText("Marked at " + QString::fromStdString(Format::clockTime(Format::currentZone(), time)));
}

// Makes the popover agree with the store in both directions. One that is already up gets its time
// written again but is not moved.
void MarkButton::followNaming() {
    if (store_ && store_->naming()) {
        showTime();
        if (!popover_->isVisible()) popover_->openBelow(this);
        return;
    }
    // Hiding runs commitWords() through closed(). When the naming was ended elsewhere, that call
    // finds none, so the typed words are dropped and the field cleared; when commitWords() ended
    // it, the call returns at once.
    if (popover_->isVisible()) popover_->hide();
}

void MarkButton::commitWords() {
    // Ending the naming closes the popover, which commits again: that second call has nothing to do.
    if (committing_) return;
    committing_ = true;
    const std::string words = popover_->field()->text().toStdString();
    // Must come before the naming is ended below, since the mark to name is read from it. Without
    // words, or without a live session, the mark is left as it is and only the naming ends.
    if (store_ && store_->naming() && ControlTexts::hasWords(words) && store_->liveSession())
        store_->nameMark(*store_->naming(), words);
    // Emptied whether or not the words were used, so the next mark starts with a blank field.
    popover_->field()->clear();
    if (store_) store_->setNaming(std::nullopt);
    // Usually hidden by now through followNaming(); this covers the case where the store sent no
    // change.
    if (popover_->isVisible()) popover_->hide();
    committing_ = false;
}

static QPushButton* actionButton(const QString& title, std::string_view symbol, const char* name, QWidget* parent) {
    auto* button = new QPushButton(plainButtonText(title), parent);
    button->setObjectName(name);
    button->setIcon(liveIcon(symbol, button));
    return button;
}

// Makes every control once, whatever the state; from then on refresh() only shows, hides and
// relabels them, so their order in the row never changes.
LiveControls::LiveControls(SessionStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName("LiveControls");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(10);

    spinner_ = new Spinner(14, this);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    dot_ = new SymbolMark("circle.fill", Palette::fixedRed, 10, this);
    dot_->setObjectName("recordingDot");
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    recording_ = new InkLabel(QStringLiteral("Recording"), textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), this);
    recording_->setObjectName("recording");
    row->addWidget(recording_, 0, Qt::AlignVCenter);
    status_ = new SymbolLabel(QString(), QString(), textFont(TextStyle::body), Ink::primary(), this);
    status_->setObjectName("status");
    status_->title()->setWordWrap(false);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    elapsed_ = new InkLabel(QString(), textFont(TextStyle::callout, QFont::Normal, true), Ink::secondary(), this);
    elapsed_->setObjectName("elapsed");
    // A least width, so that small changes in the text's length do not push the buttons after it
    // about each second.
    elapsed_->setMinimumWidth(48);
    elapsed_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(elapsed_, 0, Qt::AlignVCenter);

    detach_ = actionButton(QStringLiteral("Detach Sensor"), "figure.walk", "detach", this);
    row->addWidget(detach_, 0, Qt::AlignVCenter);
    reattach_ = actionButton(QStringLiteral("Reattach"), "cable.connector", "reattach", this);
    row->addWidget(reattach_, 0, Qt::AlignVCenter);
    mark_ = new MarkButton(store, this);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    stop_ = actionButton(QStringLiteral("Stop"), "stop.fill", "stop", this);
    row->addWidget(stop_, 0, Qt::AlignVCenter);

    // A holder of its own, so that the spinner and its words show and hide together.
    mistWait_ = new QWidget(this);
    mistWait_->setObjectName("mistWait");
    mistWait_->setToolTip(plainToolTip(qtText(ControlTexts::mistHelp)));
    auto* wait = new QHBoxLayout(mistWait_);
    wait->setContentsMargins(0, 0, 0, 0);
    wait->setSpacing(6);
    wait->addWidget(new Spinner(12, mistWait_), 0, Qt::AlignVCenter);
    auto* waiting = new InkLabel(QStringLiteral("Waiting for Mist"), textFont(TextStyle::body), Ink::secondary(), mistWait_);
    waiting->setObjectName("waitingForMist");
    wait->addWidget(waiting, 0, Qt::AlignVCenter);
    row->addWidget(mistWait_, 0, Qt::AlignVCenter);
    open_ = new QPushButton(QStringLiteral("Open as Replay"), this);
    open_->setObjectName("openAsReplay");
    row->addWidget(open_, 0, Qt::AlignVCenter);

    // Each action goes to the store, which tests the live state again before it reaches the run.
    connect(detach_, &QPushButton::clicked, this, [this] {
        if (store_) store_->detach();
    });
    connect(reattach_, &QPushButton::clicked, this, [this] {
        if (store_) store_->reattach();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (store_) store_->stop();
    });
    connect(open_, &QPushButton::clicked, this, &LiveControls::openAsReplay);

    connect(&store, &SessionStore::liveChanged, this, &LiveControls::refresh);
    connect(&store, &SessionStore::mistChanged, this, &LiveControls::refresh);
    connect(&store, &SessionStore::modeChanged, this, &LiveControls::refresh);
    // The duration enters only the elapsed text, so a full refresh is not needed for it.
    connect(&store, &SessionStore::durationChanged, this, &LiveControls::showElapsed);
    // The elapsed text depends on the store's present time, which moves on without a signal. The
    // timer keeps running with no live state, and showElapsed() then returns at once.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &LiveControls::showElapsed);
    tick_.start();
    // Comes last, as it touches every widget made above.
    refresh();
}

// Sets every control from one value worked out afresh, never from what was shown before, so it may
// be called any number of times and in any order of signals.
void LiveControls::refresh() {
    std::optional<ControlTexts::Controls> c;
    if (store_ && store_->live()) c = ControlTexts::controls(*store_->live(), store_->leaveWait());
    shown_ = c;
    // Stands in when there is no live state, so the lines below need no test of their own; only
    // the status and the elapsed time ask for `c` as well.
    const ControlTexts::Controls none;
    const auto& shown = c ? *c : none;
    spinner_->setVisible(shown.spinner);
    dot_->setVisible(shown.recordingDot);
    recording_->setVisible(shown.recordingDot);
    // The dot with "Recording" and the status label take turns: with a live state exactly one of
    // them shows, and without one the label is hidden.
    status_->setVisible(c && !shown.recordingDot);
    if (c && !shown.recordingDot) status_->set(qtText(shown.status), qtText(shown.symbol), Ink::primary());
    elapsed_->setVisible(c.has_value());
    detach_->setVisible(shown.detach);
    detach_->setEnabled(shown.detachEnabled);
    detach_->setToolTip(plainToolTip(qtText(shown.detachHelp)));
    reattach_->setVisible(shown.reattach);
    reattach_->setToolTip(plainToolTip(qtText(ControlTexts::reattachHelp)));
    mark_->setVisible(shown.mark);
    stop_->setVisible(shown.stop);
    stop_->setToolTip(plainToolTip(qtText(shown.stopHelp)));
    mistWait_->setVisible(shown.waitingForMist);
    open_->setVisible(shown.openAsReplay);
    open_->setEnabled(shown.openEnabled);
    open_->setToolTip(plainToolTip(qtText(shown.openHelp)));
    showElapsed();
}

// With no live state the old text stays, unseen, since refresh() hides the label.
void LiveControls::showElapsed() {
    if (!store_ || !store_->live()) return;
    elapsed_->setText(QString::fromStdString(ControlTexts::elapsedText(*store_->live(), store_->now(), store_->duration())));
}

void LiveControls::openAsReplay() {
    // Opened in a step of its own, after the click has been handled; by then the state may have moved.
    QMetaObject::invokeMethod(this, [this] {
        if (!store_ || !store_->live()) return;
        // Worked out again instead of taken from the last refresh, because the state may have
        // changed while the call was queued.
        const auto controls = ControlTexts::controls(*store_->live(), store_->leaveWait());
        if (!controls.openEnabled) return;
        // A copy, so that the folder stays valid if open() replaces the live state it was read
        // from.
        const auto folder = *store_->live()->record;
        store_->open(folder);
    }, Qt::QueuedConnection);
}

} // namespace veltrane
