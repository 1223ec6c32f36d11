#pragma once

// The small strip of the four path zones in a page's heading: the page's zones outlined in the
// primary colour, the zone the verdict blames (the "verdictOutcome" environment value) tinted in its
// outcome's ink. One accessible element, painted by itself.
//
// Threads: the main thread only.

#include "ColorPair.hpp"

#include "overview/PathZone.hpp"

#include <QWidget>

#include <set>

namespace veltrane {

class MiniPath : public QWidget {
    Q_OBJECT
public:
    explicit MiniPath(std::set<PathZone> zones, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where a zone's tile lies, and how it is drawn now.
    QRectF tileRect(PathZone zone) const;
    Ink textInk(PathZone zone) const;
    bool outlined(PathZone zone) const { return zones_.count(zone) > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QFont tileFont() const;
    std::set<PathZone> zones_;
};

} // namespace veltrane
