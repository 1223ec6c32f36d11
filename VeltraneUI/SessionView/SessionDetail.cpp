/*
 * Keeps one content widget in step with the store's snapshot and live session and with the chosen
 * pane. Signals from the store and the pane state lead to refresh(), which compares what should be
 * shown with what is shown and replaces the widget only when the kind of content or the pane
 * differs. Body columns report their width back through a dynamic property, which event() turns
 * into measure(). Resizes and style changes end there too, and measure() publishes the scroll bar
 * widths to the widgets below.
 */
#include "SessionDetail.hpp"

#include "CapturePane.hpp"
#include "ClientPane.hpp"
#include "Environment.hpp"
#include "LeavingBar.hpp"
#include "LinkPane.hpp"
#include "LiveProgress.hpp"
#include "LiveStrip.hpp"
#include "OverviewPane.hpp"
#include "SessionStore.hpp"
#include "SurroundingsPane.hpp"
#include "Theme.hpp"
#include "TimelinePane.hpp"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrane {

SessionDetail::ScrollWidths SessionDetail::scrollWidths(double width, std::optional<double> scrolled, bool legacy,
                                                         double legacyExtent) {
    // A column 785 wide in a detail of 800 gives a bar of 15; with legacy bars of 17 the reserve
    // is 17. A stale column wider than a detail that has just shrunk counts as 0, not as a
    // negative width.
    const double bar = scrolled ? std::max(0.0, width - *scrolled) : 0.0;
    return {bar, std::max(bar, legacy ? legacyExtent : 0.0)};
}

SessionDetail::SessionDetail(SessionStore& store, PaneState& panes, QWidget* parent, AppSettings* settings)
    : QWidget(parent), store_(store), panes_(panes), settings_(settings) {
    setObjectName(QStringLiteral("SessionDetail"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
    // Read before the first measure(), because the field has no initial value of its own.
    legacy_ = readLegacy();
    connect(&store_, &SessionStore::snapshotChanged, this, &SessionDetail::refresh);
    connect(&store_, &SessionStore::liveChanged, this, &SessionDetail::refresh);
    connect(&panes_, &PaneState::paneChanged, this, &SessionDetail::refresh);
    refresh();
    // refresh() measures only when the content changes, so an empty start needs this call. The
    // published widths begin at -1, which no computed width can equal, so the first result always
    // goes out.
    measure();
}

bool SessionDetail::readLegacy() const { return !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this); }

// The two callbacks are used only when the bar is made. While a bar exists, a call changes its
// value in place and the callbacks passed with it are dropped.
void SessionDetail::setWaiting(std::optional<LeavingWaiting> waiting, std::function<void()> leaveNow,
                               std::function<void()> cancel) {
    if (!waiting) {
        delete bar_;
        bar_ = nullptr;
        return;
    }
    if (bar_) {
        bar_->setWaiting(*waiting);
        return;
    }
    bar_ = new LeavingBar(*waiting, std::move(leaveNow), std::move(cancel), this);
    layout_->insertWidget(0, bar_);
    bar_->show();
}

void SessionDetail::setSettings(AppSettings* settings) {
    if (settings == settings_) return;
    settings_ = settings;
    if (shownPane_ == Pane::overview) {
        // Forgetting the shown pane makes refresh() see a difference and build the Overview again.
        // Other panes are not given the settings, so they stay as they are.
        shownPane_.reset();
        refresh();
    }
}

QWidget* SessionDetail::makePane(Pane pane) {
    switch (pane) {
    case Pane::overview:
        return new OverviewPane(store_, panes_, std::nullopt, nullptr, settings_);
    case Pane::timeline:
        return new TimelinePane(store_, panes_);
    case Pane::client:
        return new ClientPane(store_, panes_);
    case Pane::surroundings:
        return new SurroundingsPane(store_, panes_);
    case Pane::link:
        return new LinkPane(store_, panes_);
    case Pane::capture:
        // Capture leaves the switch for the return below it, so every path yields a widget.
        // refresh() gives it its parent.
        break;
    }
    return new CapturePane(store_, panes_);
}

void SessionDetail::refresh() {
    const auto& snapshot = store_.snapshot();
    const bool live = store_.live().has_value();

    if (live && !strip_) {
        strip_ = new LiveStrip(store_, !snapshot, this);
        // The strip goes below the leaving bar if there is one. Deleting either widget also takes
        // it out of the layout, so these indexes stay right.
        layout_->insertWidget(bar_ ? 1 : 0, strip_);
        strip_->show();
    } else if (!live && strip_) {
        delete strip_;
        strip_ = nullptr;
    }
    if (strip_) strip_->setProgress(!snapshot);
    stripProgress_ = strip_ && !snapshot;

    // A snapshot wins over a live session: the pane is shown and the strip stays above it, no
    // longer in progress mode.
    const Shown wanted = snapshot ? Shown::pane : live ? Shown::progress : Shown::nothing;
    const std::optional<Pane> pane = snapshot ? std::optional(panes_.pane()) : std::nullopt;
    // A new snapshot with the same pane changes neither value, so the pane's widget and its state
    // survive.
    if (wanted != shown_ || pane != shownPane_) {
        delete content_;
        content_ = nullptr;
        if (wanted == Shown::pane) content_ = makePane(*pane);
        if (wanted == Shown::progress) content_ = new LiveProgress(store_);
        if (content_) {
            content_->setParent(this);
            // Before the closing stretch, which gives up its share while a content takes the room:
            // a pane scrolls in the detail's whole height.
            layout_->insertWidget(layout_->count() - 1, content_, 1);
            content_->show();
        }
        // Without content the closing stretch takes the free height again, which keeps the bar and
        // the strip at the top.
        layout_->setStretch(layout_->count() - 1, content_ ? 0 : 1);
        shown_ = wanted;
        shownPane_ = pane;
        // The last pane's column measured nothing of the new one.
        scrolled_.reset();
        // An invalid value removes the property. The change event this sends does nothing, since
        // event() acts only on a width that is present.
        setProperty("veltrane.paneScrollWidth", QVariant());
        measure();
    }
    const std::optional<Outcome> outcome = snapshot ? std::optional((*snapshot).report->outcome) : std::nullopt;
    if (outcome_ != outcome) {
        outcome_ = outcome;
        Environment::setVerdictOutcome(this, outcome);
    }
}

void SessionDetail::measure() {
    const double extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const auto widths = scrollWidths(width(), scrolled_, legacy_, extent);
    if (widths == published_) return;
    published_ = widths;
    Environment::set(this, EnvironmentKey::paneScrollBar, widths.bar);
    Environment::set(this, EnvironmentKey::paneScrollReserve, widths.reserve);
}

bool SessionDetail::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange) {
        // A body column below reported its width.
        const auto reported = Environment::paneScrollWidth(this);
        if (reported && reported != scrolled_) {
            scrolled_ = reported;
            measure();
        }
    } else if (event->type() == QEvent::StyleChange) {
        legacy_ = readLegacy();
        measure();
    }
    // Both kinds of event still go on to QWidget, which has its own handling for them.
    return QWidget::event(event);
}

void SessionDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    measure();
}

void SessionDetail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), resolve(Theme::surface, this));
}

} // namespace veltrane
