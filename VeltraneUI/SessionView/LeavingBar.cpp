/*
 * Shows one line of text beside a busy indicator, with two buttons that appear only during a Mist
 * wait. The constructor builds all the widgets once, and setWaiting() then switches text and
 * buttons whenever the wait changes, so the bar need not be rebuilt. Clicks go straight to the two
 * callbacks; the bar does not change its own state on them.
 */
#include "LeavingBar.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace veltrane {

LeavingBar::LeavingBar(LeavingWaiting waiting, std::function<void()> leaveNow, std::function<void()> cancel,
                       QWidget* parent)
    : QWidget(parent), waiting_(std::move(waiting)) {
    setObjectName(QStringLiteral("LeavingBar"));
    auto* spinner = new QProgressBar(this);
    // An empty range makes Qt show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 10);
    text_ = new QLabel(this);
    // The sentence can contain a folder name, which must not be read as rich text.
    text_->setTextFormat(Qt::PlainText);
    cancel_ = new QPushButton(QString::fromUtf8(LeaveFlow::cancelTitle), this);
    leaveNow_ = new QPushButton(QString::fromUtf8(LeaveFlow::leaveNowTitle), this);
    leaveNow_->setToolTip(plainToolTip(QString::fromUtf8(LeaveFlow::leaveNowHelp)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(10);
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(cancel_);
    layout->addWidget(leaveNow_);
    connect(cancel_, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
        // Calling an empty std::function would throw.
        if (cancel) cancel();
    });
    connect(leaveNow_, &QPushButton::clicked, this, [leaveNow = std::move(leaveNow)] {
        if (leaveNow) leaveNow();
    });
    // Runs last, since it uses the label and both buttons.
    setWaiting(waiting_);
}

void LeavingBar::setWaiting(LeavingWaiting waiting) {
    waiting_ = std::move(waiting);
    text_->setText(QString::fromStdString(waiting_.sentence()));
    const bool mist = waiting_.wait == LeavingWaiting::Wait::mist;
    cancel_->setVisible(mist);
    leaveNow_->setVisible(mist);
}

QString LeavingBar::text() const { return text_->text(); }

void LeavingBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), resolve(Theme::surface, this));
    // The hairline is the bottom pixel row: at a height of 40 it is drawn at y 39, over the
    // background.
    painter.fillRect(QRect(0, height() - 1, width(), 1), resolve(Theme::hairline, this));
}

} // namespace veltrane
