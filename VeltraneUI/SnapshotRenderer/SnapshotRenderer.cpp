#include "SnapshotRenderer.hpp"

#include "Appearance.hpp"
#include "Environment.hpp"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace veltrane::SnapshotRenderer {

namespace {

void settleFor(double seconds) {
    // Posted work runs even without a wait, so a settle of 0 still lays the view out.
    QEventLoop loop;
    const int ms = std::isfinite(seconds) && seconds > 0 ? int(std::lround(seconds * 1000)) : 0;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void walk(QWidget* widget, const QMetaObject& type, std::vector<QWidget*>& into) {
    if (widget->metaObject()->inherits(&type)) into.push_back(widget);
    for (QObject* child : widget->children())
        if (child->isWidgetType()) walk(static_cast<QWidget*>(child), type, into);
}

} // namespace

std::optional<QByteArray> render(std::unique_ptr<QWidget> view, bool dark, bool scrollers, int width, int height,
                                 double settle) {
    if (!view) return std::nullopt;
    view->setParent(nullptr);
    // Laid out and drawn as a window, but never mapped: no screen ever shows it, and no screen's
    // size limits it.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    // The look is the view's own: its environment value for the house colours and a palette for the
    // standard ones. The application's look stays as it is.
    Environment::setAppearance(view.get(), dark ? Look::dark : Look::light);
    view->setPalette(lookPalette(dark));
    view->setAutoFillBackground(true);
    view->move(-20000, -20000);
    view->resize(width, height);
    view->show();
    settleFor(settle / 2);
    if (scrollers) {
        for (auto* widget : descendants(view.get(), QAbstractScrollArea::staticMetaObject)) {
            auto* area = static_cast<QAbstractScrollArea*>(widget);
            if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
                area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            if (area->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
                area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
    }
    settleFor(settle / 2);
    const QPixmap picture = view->grab();
    view->hide();
    view.reset();
    if (picture.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

QSize fittingSize(QWidget& view) { return view.sizeHint(); }

std::vector<QWidget*> descendants(QWidget* root, const QMetaObject& type) {
    std::vector<QWidget*> found;
    if (root) walk(root, type, found);
    return found;
}

} // namespace veltrane::SnapshotRenderer
