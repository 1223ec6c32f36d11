#pragma once

// What of a widget is visible: its rectangle cut by every widget around it up to its window, as
// the viewport of a scroll area around it shows it. A view that makes children only for the part
// of it that shows asks this, and is told whenever the part may have changed: the widget or one
// around it moved (a scroll), was resized or shown, or went to another parent.
//
// Threads: the main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <vector>

class QWidget;

namespace veltrane {

class VisiblePart : public QObject {
public:
    VisiblePart(QWidget* widget, std::function<void()> changed);
    // In the widget's coordinates; empty while it is hidden.
    QRect rect() const;
    // A widget that lays out its children itself told the layouts around it that its size changed
    // (updateGeometry): they take it at once, as Qt has them take a child shown in them, not one
    // pass of the event loop a layout later.
    static void settleAround(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();

    QWidget* widget_;
    std::function<void()> changed_;
    std::vector<QPointer<QWidget>> watched_;
};

} // namespace veltrane
