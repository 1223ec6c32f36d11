#pragma once

// Whether text from outside shows as written. Qt reads a tooltip, and a label left at Qt::AutoText,
// as markup whenever it looks like markup: what it then shows is the document's text, tags gone.
// It reads "&" in a button's or a menu action's text as a shortcut, and a tab in an action as the
// start of its shortcut column. The walk looks at every label, tooltip, button and menu of a window
// that carries a given text, as written or escaped, and says which of them would show something
// else.

#include "InkText.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace veltrane::testing {

// The characters Qt shows for `text` in `format`. The document is never laid out, so no image it
// names is read.
inline QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    const bool markup = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// What a menu shows of an action's text: a lone "&" marks the next letter as the key that chooses
// the action and is not shown, "&&" shows one "&"; a tab ends the label and starts the column of
// the shortcut, kept here after a tab.
inline QString shownMenuText(const QString& text) {
    const QString label = text.section(QLatin1Char('\t'), 0, 0);
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] != QLatin1Char('&')) {
            shown += label[i];
            continue;
        }
        if (i + 1 < label.size() && label[i + 1] == QLatin1Char('&')) shown += label[++i];
    }
    if (text.contains(QLatin1Char('\t'))) shown += QLatin1Char('\t') + text.section(QLatin1Char('\t'), 1);
    return shown;
}

inline QString nameOf(const QWidget& widget) {
    return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

// Every label text, painted line, tooltip, button text and menu action under `root` (itself
// included) that carries `outside` shows it as written. Gives the names of the widgets that carry
// it, labels as "name", painted lines as "name line", tooltips as "name tooltip", buttons as
// "name button" and menus as "name menu", so that the caller can check that the places it means
// are among them.
//
// A button shows it as written when no key clicks it (Qt makes Alt and the letter after an "&" its
// shortcut) and its text holds it either as written (a button that paints its text itself) or
// with each "&" doubled (one that Qt's style draws, as a menu draws an action); a menu's action
// when what the menu shows of it holds it, a tab as a space.
inline QStringList carriersOf(const QWidget& root, const QString& outside) {
    const QString escaped = outside.toHtmlEscaped();
    const QString flat = QString(outside).replace(QLatin1Char('\t'), QLatin1Char(' '));
    const QString doubled = QString(flat).replace(QLatin1Char('&'), QStringLiteral("&&"));
    const auto carries = [&](const QString& text) { return text.contains(outside) || text.contains(escaped); };
    const auto named = [&](const QString& text) { return carries(text) || text.contains(flat) || text.contains(doubled); };
    QStringList found;
    QList<const QWidget*> all{&root};
    for (const QWidget* child : root.findChildren<QWidget*>()) all << child;
    for (const QWidget* widget : all) {
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && carries(label->text())) {
            found << nameOf(*label);
            EXPECT_TRUE(shownText(label->text(), label->textFormat()).contains(outside))
                << nameOf(*label).toStdString() << " shows \"" << shownText(label->text(), label->textFormat()).toStdString()
                << "\" of \"" << label->text().toStdString() << "\"";
        }
        // A line that paints its text itself shows it as it holds it: the text must be the
        // outside text itself, not an escaped form of it.
        if (const auto* line = qobject_cast<const LineText*>(widget); line && carries(line->text())) {
            found << nameOf(*line) + QStringLiteral(" line");
            EXPECT_TRUE(line->text().contains(outside))
                << nameOf(*line).toStdString() << " paints \"" << line->text().toStdString() << "\"";
        }
        if (carries(widget->toolTip())) {
            found << nameOf(*widget) + QStringLiteral(" tooltip");
            EXPECT_TRUE(shownText(widget->toolTip()).contains(outside))
                << nameOf(*widget).toStdString() << "'s tooltip shows \"" << shownText(widget->toolTip()).toStdString()
                << "\" of \"" << widget->toolTip().toStdString() << "\"";
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && named(button->text())) {
            found << nameOf(*button) + QStringLiteral(" button");
            EXPECT_TRUE(button->shortcut().isEmpty())
                << nameOf(*button).toStdString() << " is clicked by " << button->shortcut().toString().toStdString()
                << " for \"" << button->text().toStdString() << "\"";
            EXPECT_TRUE(button->text().contains(outside) || button->text().contains(doubled))
                << nameOf(*button).toStdString() << " shows \"" << button->text().toStdString() << "\"";
        }
        if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
            for (const QAction* action : menu->actions()) {
                if (!named(action->text())) continue;
                found << nameOf(*menu) + QStringLiteral(" menu");
                EXPECT_TRUE(shownMenuText(action->text()).contains(flat))
                    << nameOf(*menu).toStdString() << " shows \"" << shownMenuText(action->text()).toStdString()
                    << "\" of \"" << action->text().toStdString() << "\"";
            }
        }
    }
    return found;
}

// The title the window system shows for `window`: Qt takes "[*]" in it for the modified mark.
inline QString shownTitle(const QWidget& window) {
    return window.windowHandle() ? window.windowHandle()->title() : window.windowTitle();
}

} // namespace veltrane::testing
