#pragma once
// Our texts are UTF-8 in std::string; Qt's are UTF-16. One conversion for the views, so that units
// compiled together do not each bring a helper of the same name.

#include <QtCore/QString>

#include <string_view>

namespace veltrane {

inline QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace veltrane
