#pragma once

// The one table of text styles, on DejaVu Sans and DejaVu Sans Mono (whose digits all have one
// width, so figures line up without a separate digit form). Sizes are device-independent pixels.

#include <QFont>

namespace veltrane {

enum class TextStyle { body, callout, caption, caption2 };

// body 13, callout 12, caption 10, caption2 9.
double pointSize(TextStyle style);

QFont systemFont(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false);

} // namespace veltrane
