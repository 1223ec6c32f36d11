#pragma once

// Whether text from outside shows as written. Qt reads a tooltip, and a label left at Qt::AutoText,
// as markup whenever it looks like markup: what it then shows is the document's text, tags gone.
// The walk looks at every label and tooltip of a window that carries a given text, as written or
// escaped, and says which of them would show something else.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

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

inline QString nameOf(const QWidget& widget) {
    return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

// Every label text and tooltip under `root` (itself included) that carries `outside` shows it as
// written. Gives the names of the widgets that carry it, labels as "name", tooltips as "name tooltip",
// so that the caller can check that the places it means are among them.
inline QStringList carriersOf(const QWidget& root, const QString& outside) {
    const QString escaped = outside.toHtmlEscaped();
    const auto carries = [&](const QString& text) { return text.contains(outside) || text.contains(escaped); };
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
        if (carries(widget->toolTip())) {
            found << nameOf(*widget) + QStringLiteral(" tooltip");
            EXPECT_TRUE(shownText(widget->toolTip()).contains(outside))
                << nameOf(*widget).toStdString() << "'s tooltip shows \"" << shownText(widget->toolTip()).toStdString()
                << "\" of \"" << widget->toolTip().toStdString() << "\"";
        }
    }
    return found;
}

} // namespace veltrane::testing
