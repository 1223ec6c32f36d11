#include "SidebarHeading.hpp"

#include "TextStyles.hpp"

namespace veltrane {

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

} // namespace veltrane
