/*
 * Turns the appearance setting into text and back, reads it from the settings and puts it on the
 * application as a style and a palette. Stored text runs through storedAppearance, which falls
 * back to system, and the result suits applyAppearance. The first applyAppearance call with a
 * widget application captures the starting look, which later calls for system restore. The last
 * choice stays in a file-wide variable that appliedAppearance reports.
 */
#include "Appearance.hpp"

#include "SettingsBackend.hpp"

#include <QApplication>
#include <QDebug>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace veltrane {

QString rawValue(Appearance appearance) {
    switch (appearance) {
    case Appearance::system: return QStringLiteral("system");
    case Appearance::light: return QStringLiteral("light");
    case Appearance::dark: return QStringLiteral("dark");
    }
    // Reached just for a value outside the three enumerators, such as one made by a cast. The
    // switch has no default, so a compiler can warn when a new enumerator lacks a case.
    return QStringLiteral("system");
}

std::optional<Appearance> appearanceFromRaw(const QString& text) {
    // Searches by comparing with rawValue, so the two directions can't drift apart. The comparison
    // is case-sensitive: "Dark" gives none.
    for (const auto appearance : allAppearances)
        if (rawValue(appearance) == text) return appearance;
    return std::nullopt;
}

QString label(Appearance appearance) {
    switch (appearance) {
    case Appearance::system: return QStringLiteral("System");
    case Appearance::light: return QStringLiteral("Light");
    case Appearance::dark: return QStringLiteral("Dark");
    }
    return QStringLiteral("System");
}

Appearance storedAppearance(const SettingsBackend& backend, const ArgumentDomain& arguments) {
    const auto text = settingsText(backend, arguments, QStringLiteral("appearance"));
    if (!text) return Appearance::system;
    return appearanceFromRaw(*text).value_or(Appearance::system);
}

namespace {
// What the application looked like before the first change: the look of "system".
struct Look {
    // Kept as a name, since the application deletes its old style object when a new one is set;
    // applyAppearance builds a fresh style from it.
    QString style;
    QPalette palette;
};
} // namespace

static QPalette darkPalette() {
    const QColor window(0x32, 0x32, 0x32), base(0x25, 0x25, 0x25), button(0x3b, 0x3b, 0x3b);
    const QColor text(0xe8, 0xe8, 0xe8), disabledText(0x80, 0x80, 0x80);
    QPalette palette(button, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    palette.setColor(QPalette::ToolTipBase, button);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x72, 0xa8, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x90, 0xff));
    // The setColor calls above set a role for all colour groups, so the disabled shades must come
    // after them or they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

static Appearance applied = Appearance::system;

Appearance appliedAppearance() { return applied; }

QPalette lookPalette(bool dark) {
    if (dark) return darkPalette();
    // This style is not handed to the application, so it is freed here once its palette has been
    // copied out.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion ? fusion->standardPalette() : QPalette();
}

void applyAppearance(Appearance appearance) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("applyAppearance: no widget application to apply the appearance to");
        return;
    }
    // Initialised once, on the first call that gets here. It must stand before any setStyle or
    // setPalette, or system would restore an already changed look.
    static const Look start{QApplication::style()->name(), QApplication::palette()};
    applied = appearance;
    if (appearance == Appearance::system) {
        if (auto* style = QStyleFactory::create(start.style)) QApplication::setStyle(style);
        QApplication::setPalette(start.palette);
        return;
    }
    auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) return;
    // The application takes ownership, so fusion stays valid for the palette query below and must
    // not be deleted here.
    QApplication::setStyle(fusion);
    QApplication::setPalette(appearance == Appearance::dark ? darkPalette() : fusion->standardPalette());
}

} // namespace veltrane
