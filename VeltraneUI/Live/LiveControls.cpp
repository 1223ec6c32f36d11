#include "LiveControls.hpp"

#include "SessionStore.hpp"

#include <QHBoxLayout>
#include <QPushButton>

namespace veltrane {

LiveControls::LiveControls(SessionStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("LiveControls"));
    stop_ = new QPushButton(tr("Stop"), this);
    mark_ = new QPushButton(tr("Mark"), this);
    mark_->setToolTip(tr("Mark the Moment"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(stop_);
    layout->addWidget(mark_);
    connect(stop_, &QPushButton::clicked, &store_, &SessionStore::stop);
    connect(mark_, &QPushButton::clicked, &store_, &SessionStore::markMoment);
    connect(&store_, &SessionStore::liveChanged, this, &LiveControls::refresh);
    refresh();
}

void LiveControls::refresh() {
    const auto& live = store_.live();
    setVisible(live.has_value());
    stop_->setEnabled(live && live->isRunning());
    mark_->setEnabled(store_.isCapturing());
}

} // namespace veltrane
