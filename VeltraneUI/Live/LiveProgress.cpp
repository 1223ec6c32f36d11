#include "LiveProgress.hpp"

#include "SessionStore.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace veltrane {

LiveProgress::LiveProgress(SessionStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("LiveProgress"));
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    connect(&store_, &SessionStore::liveChanged, this, &LiveProgress::refresh);
    refresh();
}

void LiveProgress::refresh() {
    const auto& live = store_.live();
    setVisible(live.has_value());
    if (!live) return;
    text_->setText(QString::fromStdString(std::string(live->phase.title())) + QStringLiteral("\n") +
                   tr("The first snapshot comes once the radios have heard the client."));
}

} // namespace veltrane
