#pragma once

// Whether the words of ours that close a text are painted left to right, as the text is laid out
// in `font`: a right-to-left mark or override in a name before them, left open, would paint them
// reversed, each character left of the one before.

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

namespace veltrane::uitest {

// The left edge of each character of the last `count` of the laid-out block lies right of the one
// before.
inline bool lastCharactersReadLeftToRight(const QTextLayout& layout, int length, int count) {
    if (count < 2 || count > length) return false;
    const int from = length - count;
    const QTextLine first = layout.lineForTextPosition(from);
    if (!first.isValid()) return false;
    qreal before = first.cursorToX(from);
    for (int at = from + 1; at < length; ++at) {
        const QTextLine line = layout.lineForTextPosition(at);
        if (!line.isValid() || line.lineNumber() != first.lineNumber()) return false;
        const qreal x = line.cursorToX(at);
        if (x <= before) return false;
        before = x;
    }
    return true;
}

// A plain text, as a label of plain text lays it out on one line.
inline bool endsReadingLeftToRight(const QString& text, const QString& ours, const QFont& font) {
    if (!text.endsWith(ours)) return false;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return false;
    line.setLineWidth(1e6);
    layout.endLayout();
    return lastCharactersReadLeftToRight(layout, static_cast<int>(text.size()), static_cast<int>(ours.size()));
}

// A rich text (as a message box's informative text), as its document lays it out in one block.
inline bool richEndsReadingLeftToRight(const QString& html, const QString& ours, const QFont& font) {
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(html);
    document.setTextWidth(1e6);
    (void)document.documentLayout()->documentSize(); // lays it out
    if (document.blockCount() != 1 || !document.toPlainText().endsWith(ours)) return false;
    const QTextBlock block = document.firstBlock();
    return lastCharactersReadLeftToRight(*block.layout(), block.length() - 1, static_cast<int>(ours.size()));
}

} // namespace veltrane::uitest
