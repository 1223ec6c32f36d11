/*
 * Sets up the heading's font and margins and paints the selection fill, resolving its colour
 * against the given row.
 */
#include "SidebarHeading.hpp"

#include "Environment.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QPainter>
#include <QPainterPath>

namespace veltrane {

// Only this first text is upper-cased; callers of setText() do it themselves.
SidebarHeading::SidebarHeading(const QString& text, QWidget* parent)
    : InkLabel(text.toUpper(), [] {
          QFont font = textFont(TextStyle::caption, QFont::DemiBold);
          font.setPointSizeF(10.5);
          font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
          return font;
      }(), Ink::secondary(), parent) {
    setObjectName("sidebarHeading");
    setContentsMargins(8, 14, 8, 4);
}

void paintRowSelection(QWidget* row) {
    // Opens its own painter, so the caller must have none active on the row.
    QPainter painter(row);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(row->rect()), 6, 6);
    painter.fillPath(path, resolve(Theme::border, row));
}

} // namespace veltrane
