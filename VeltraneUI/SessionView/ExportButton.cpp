/*
 * Keeps a toolbar button in step with the store: each connected store signal runs follow(), which
 * asks the store afresh for the enabled state and the tooltip. Enabling or disabling raises a
 * change event, and that repaints the icon in the matching palette colour. The click itself is
 * passed to the callback given at construction.
 */
#include "ExportButton.hpp"

#include "InkText.hpp"
#include "SessionStore.hpp"
#include "Symbols.hpp"

#include <QEvent>
#include <QPainter>

#include <utility>

namespace veltrane {

ExportButton::ExportButton(SessionStore& store, std::function<void()> exportFiles, QWidget* parent)
    : QToolButton(parent), store_(store) {
    setObjectName(QStringLiteral("exportButton"));
    setText(tr("Export"));
    setAccessibleName(tr("Export"));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setIconSize(QSize(18, 18));
    // Needs the icon size set just above, since the pixmap is made from it.
    paintIcon();
    connect(this, &QToolButton::clicked, this, [exportFiles = std::move(exportFiles)] {
        if (exportFiles) exportFiles();
    });
    for (auto signal : {&SessionStore::stateChanged, &SessionStore::modeChanged, &SessionStore::directoryChanged,
                        &SessionStore::liveChanged, &SessionStore::mistChanged, &SessionStore::snapshotChanged})
        connect(&store_, signal, this, &ExportButton::follow);
    // No signal has arrived yet, so the first state is taken by hand.
    follow();
}

QString ExportButton::help(const SessionStore& store) {
    if (store.canExport()) return tr("report.md and capture.pcapng of the whole session");
    if (store.leaveWait() == LiveRun::Wait::mist)
        return tr("The report waits about a minute after Stop for Mist\u2019s late events and stats.");
    return tr("Only a recorded session can be exported");
}

void ExportButton::follow() {
    setEnabled(store_.canExport());
    setToolTip(plainToolTip(help(store_)));
}

void ExportButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // The colour is baked into the pixmap, so a new palette or enabled state needs a new drawing.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) paintIcon();
}

void ExportButton::paintIcon() {
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 2 the 18 by 18 icon gets 36 by 36 pixels, while the painter still draws in 18
    // by 18 units.
    QPixmap pixmap(iconSize() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        drawSymbol(painter, "square.and.arrow.up", QRectF(QPointF(0, 0), QSizeF(iconSize())),
                   palette().color(group, QPalette::ButtonText));
    }
    setIcon(QIcon(pixmap));
}

} // namespace veltrane
