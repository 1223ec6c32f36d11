#pragma once

// Pictures of views without showing them: the widget is laid out and drawn as a window of its own
// that never reaches the screen, in the light or dark look whatever the application's, and grabbed
// into a PNG. Keeps no state.
//
// Threads: the main thread only. A render runs the event loop while it settles.

#include <QByteArray>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

class QWidget;
struct QMetaObject;

namespace veltrane::SnapshotRenderer {

// The PNG of `view` at width by height; none when nothing could be grabbed. With `scrollers`, every
// scroll area shows its bars for good. The view is hidden and deleted before this returns.
std::optional<QByteArray> render(std::unique_ptr<QWidget> view, bool dark, bool scrollers, int width, int height,
                                 double settle);

// The size the view asks for.
QSize fittingSize(QWidget& view);

// Every widget of `root`'s tree that is a `type`, the root included, a parent before its children
// and children in their order. None for no root.
std::vector<QWidget*> descendants(QWidget* root, const QMetaObject& type);

} // namespace veltrane::SnapshotRenderer
