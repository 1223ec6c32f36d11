#include "LiveStrip.hpp"

#include "SessionStore.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace veltrane {

LiveStrip::LiveStrip(SessionStore& store, bool progress, QWidget* parent)
    : QWidget(parent), store_(store), progress_(progress) {
    setObjectName(QStringLiteral("LiveStrip"));
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->addWidget(text_, 1);
    connect(&store_, &SessionStore::liveChanged, this, &LiveStrip::refresh);
    refresh();
}

void LiveStrip::setProgress(bool progress) {
    if (progress == progress_) return;
    progress_ = progress;
    refresh();
}

void LiveStrip::refresh() {
    const auto& live = store_.live();
    setVisible(live.has_value());
    if (!live) return;
    const auto phase = QString::fromStdString(std::string(live->phase.title()));
    text_->setText(progress_ ? phase + tr(" \u00b7 the first snapshot is on its way") : phase);
}

} // namespace veltrane
