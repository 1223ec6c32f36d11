/*
 * Builds the toolbar over a splitter of sidebar and detail, and animates the sidebar's column. The
 * sidebar and the detail share one store and one pane state, so a choice made through either
 * reaches both. The toolbar's controls replace themselves when the store turns live or stops being
 * live. The sidebar's state changes at once in setSidebarShown(), while its width follows over the
 * slide and its visibility settles at the end.
 */
#include "SessionView.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "LiveControls.hpp"
#include "PlaybackControls.hpp"
#include "SessionDetail.hpp"
#include "SessionStore.hpp"
#include "Theme.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veltrane {

SessionControls::SessionControls(SessionStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("SessionControls"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    connect(&store_, &SessionStore::modeChanged, this, &SessionControls::follow);
    connect(&store_, &SessionStore::liveChanged, this, &SessionControls::follow);
    follow();
}

void SessionControls::follow() {
    // Both conditions are needed, so either signal may arrive first; the state is worked out
    // afresh each time.
    const bool live = store_.mode() == SessionStore::Mode::live && store_.live();
    // The stored value starts empty, equal to neither true nor false, so the constructor's call
    // always builds a first set of controls.
    if (live_ == live) return;
    live_ = live;
    delete controls_;
    controls_ = live ? static_cast<QWidget*>(new LiveControls(store_, this)) : new PlaybackControls(store_, this);
    layout()->addWidget(controls_);
    // Made while the toolbar shows: shown and measured now, not at the next layout pass.
    controls_->show();
    layout()->activate();
    updateGeometry();
}

void SessionControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // The half-pixel inset centres the 1-wide pen inside the edge: at a width of 100 the outline
    // runs from 0.5 to 99.5 and its stroke covers 0 to 100. Without it the outer half would be
    // clipped.
    pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(pill, resolve(Theme::surface, this));
    painter.setPen(QPen(resolve(Theme::hairline, this), 1));
    painter.drawPath(pill);
}

SessionView::SessionView(SessionStore& store, Setup setup, QWidget* parent)
    : QWidget(parent), store_(store), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("SessionView"));
    // Made before the sidebar and the detail, which both take a reference to it.
    panes_ = new PaneState(setup_.initialPane, setup_.initialTabs, this);

    // The toolbar: the sidebar button, the controls in the middle, the window's main action.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("SessionToolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 6, 10, 6);
    sidebarButton_ = new QToolButton(toolbar);
    sidebarButton_->setObjectName(QStringLiteral("sidebarButton"));
    sidebarButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    sidebarButton_->setAutoRaise(true);
    controls_ = new SessionControls(store_, toolbar);
    primary_ = new QHBoxLayout;
    primary_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sidebarButton_);
    row->addStretch(1);
    row->addWidget(controls_);
    row->addStretch(1);
    row->addLayout(primary_);

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    sidebar_ = new SessionSidebar(store_, *panes_, setup_.actions, split_, setup_.settings);
    sidebar_->setOpenSettings(setup_.openSettings);
    sidebar_->setMinimumWidth(sidebarMinimum);
    sidebar_->setMaximumWidth(sidebarMaximum);
    detail_ = new SessionDetail(store_, *panes_, split_, setup_.settings);
    split_->addWidget(sidebar_);
    split_->addWidget(detail_);
    // When the window is resized the detail takes the change and the sidebar keeps its width.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarIdeal, 10000});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(split_, 1);

    // Showing and hiding the sidebar slides its column.
    slide_ = new QVariantAnimation(this);
    slide_->setDuration(200);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const int width = value.toInt();
        // The minimum must sink with the slide or the splitter would stop at 200. At width 120 the
        // minimum is 120; at 215 it is 200 again.
        sidebar_->setMinimumWidth(std::min(width, sidebarMinimum));
        split_->setSizes({width, std::max(0, split_->width() - width)});
    });
    connect(slide_, &QVariantAnimation::finished, this, [this] {
        // Hidden only now, so that the column stays visible while it narrows. The usual minimum
        // then returns for the user's own drags.
        sidebar_->setVisible(shown_);
        sidebar_->setMinimumWidth(sidebarMinimum);
        if (shown_) split_->setSizes({sidebarIdeal, std::max(0, split_->width() - sidebarIdeal)});
    });
    connect(sidebarButton_, &QToolButton::clicked, this, [this] { setSidebarShown(!shown_); });
    labelSidebarButton();
}

// The wanted state is stored first, because the button's label and the end of the slide both read
// it.
void SessionView::setSidebarShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    labelSidebarButton();
    // A slide stopped halfway does not emit finished, so only the last one settles the column.
    slide_->stop();
    // A slide that is turned round goes on from where it was: a sidebar caught at 90 while hiding
    // widens from 90 to 230. One that is not visible starts at 0.
    const int from = sidebar_->isVisible() ? sidebar_->width() : 0;
    if (shown) sidebar_->show();
    // Lifted before the start, so that the first narrow steps are not held at the usual minimum.
    sidebar_->setMinimumWidth(0);
    slide_->setStartValue(from);
    slide_->setEndValue(shown ? sidebarIdeal : 0);
    slide_->start();
}

void SessionView::labelSidebarButton() {
    sidebarButton_->setToolTip(plainToolTip(shown_ ? tr("Hide the sidebar") : tr("Show the sidebar")));
    sidebarButton_->setAccessibleName(shown_ ? tr("Hide Sidebar") : tr("Show Sidebar"));
}

// An equal value stops here and does not touch the bar. The callbacks are copied from the setup on
// each call, so they remain for a later bar.
void SessionView::setLeaving(std::optional<LeavingWaiting> leaving) {
    if (leaving == leaving_) return;
    leaving_ = std::move(leaving);
    detail_->setWaiting(leaving_, setup_.leaveNow, setup_.cancelLeaving);
}

} // namespace veltrane
