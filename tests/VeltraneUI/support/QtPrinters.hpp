#pragma once

// How GoogleTest shows Qt's values in a failure: as their text rather than their bytes.

#include <QString>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QVariant& value, std::ostream* out) {
    *out << value.metaType().name() << "(" << value.toString().toStdString() << ")";
}
