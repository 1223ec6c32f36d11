#include "SessionSidebar.hpp"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrane {

SessionSidebar::SessionSidebar(SessionStore&, PaneState& panes, SidebarActions actions, QWidget* parent)
    : QWidget(parent), panes_(panes), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("SessionSidebar"));
    rows_ = new QListWidget(this);
    rows_->setObjectName(QStringLiteral("paneRows"));
    rows_->setFrameShape(QFrame::NoFrame);
    for (const auto pane : Panes::sidebar)
        rows_->addItem(QString::fromUtf8(title(pane).data(), qsizetype(title(pane).size())));
    auto* newLive = new QPushButton(tr("New Session\u2026"), this);
    auto* open = new QPushButton(tr("Open Recording\u2026"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(rows_, 1);
    layout->addWidget(newLive);
    layout->addWidget(open);
    connect(newLive, &QPushButton::clicked, this, [this] {
        if (actions_.newLive) actions_.newLive();
    });
    connect(open, &QPushButton::clicked, this, [this] {
        if (actions_.open) actions_.open();
    });
    connect(rows_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(Panes::sidebar.size())) panes_.setPane(Panes::sidebar[std::size_t(row)]);
    });
    connect(&panes_, &PaneState::paneChanged, this, &SessionSidebar::follow);
    follow();
}

void SessionSidebar::follow() {
    const auto found = std::find(Panes::sidebar.begin(), Panes::sidebar.end(), panes_.pane());
    // The capture pane has no row: the selection clears.
    rows_->setCurrentRow(found == Panes::sidebar.end() ? -1 : int(found - Panes::sidebar.begin()));
}

} // namespace veltrane
