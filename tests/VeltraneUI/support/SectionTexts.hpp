#pragma once

// What a test reads of the shared views' sections and labels: every label's text under a widget,
// the section of a title, and that section's subtitle.

#include "SharedViews.hpp"

#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace veltrane::testing {

// The texts of every label under `root`, in creation order.
inline QStringList texts(const QWidget& root) {
    QStringList all;
    for (const auto* label : root.findChildren<QLabel*>()) all << label->text();
    return all;
}

inline const Section* section(const QWidget& root, const QString& title) {
    for (const auto* s : root.findChildren<Section*>()) {
        const auto* heading = s->findChild<QLabel*>("title");
        if (heading && heading->text() == title) return s;
    }
    return nullptr;
}

// None without the section; empty when it has no subtitle.
inline std::optional<QString> subtitle(const QWidget& root, const QString& title) {
    const auto* s = section(root, title);
    if (!s) return std::nullopt;
    const auto* label = s->findChild<QLabel*>("subtitle");
    if (!label) return QString();
    return label->text();
}

} // namespace veltrane::testing
