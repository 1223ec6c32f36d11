/*
 * Works out which part of a widget shows through its ancestors, and calls back when that may have
 * changed. An event filter on the widget and each of its ancestors supplies the news; rect()
 * computes the part afresh on each call.
 */
#include "VisiblePart.hpp"

#include <QEvent>
#include <QLayout>
#include <QWidget>

#include <utility>

namespace veltrane {

VisiblePart::VisiblePart(QWidget* widget, std::function<void()> changed)
    : QObject(widget), widget_(widget), changed_(std::move(changed)) {
    watch();
}

QRect VisiblePart::rect() const {
    if (!widget_->isVisible()) return {};
    QRect part = widget_->rect();
    QPoint at(0, 0);
    // The sum of positions puts each ancestor's rectangle into the widget's coordinates: at y -100
    // in a parent 200 high, rows 100 to 299 remain.
    for (const QWidget* widget = widget_; !widget->isWindow() && widget->parentWidget();
         widget = widget->parentWidget()) {
        at += widget->pos();
        part &= widget->parentWidget()->rect().translated(-at);
    }
    return part;
}

void VisiblePart::settleAround(QWidget* widget) {
    // Goes from the inside out and stops at the first ancestor that is hidden or has no layout.
    for (QWidget* around = widget->parentWidget(); around && around->isVisible() && around->layout();
         around = around->parentWidget()) {
        around->layout()->activate();
        if (around->isWindow()) break;
    }
}

void VisiblePart::watch() {
    for (const auto& widget : watched_)
        if (widget) widget->removeEventFilter(this);
    watched_.clear();
    for (QWidget* widget = widget_; widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched_.emplace_back(widget);
    }
}

bool VisiblePart::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        // The old chain of ancestors no longer holds, so the filters move before the callback asks
        // for the part.
        watch();
        changed_();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        changed_();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace veltrane
