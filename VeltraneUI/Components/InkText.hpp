#pragma once

// The two text widgets every block is made of. Both take their colour as an Ink and resolve it when
// the palette, the application's appearance or the environment changes, so nothing is baked in.
//
// Threads: the main thread only.

#include "ColorPair.hpp"

#include <QLabel>
#include <QWidget>

class QAbstractButton;
class QMessageBox;

namespace veltrane {

// A label (wrapping, selectable where asked) in one ink. It shows its text as written: a label left
// to Qt reads text that looks like markup as markup, and much of what labels show comes from
// outside. A maker that means markup says so (setTextFormat(Qt::RichText)) and escapes each
// outside part itself.
class InkLabel : public QLabel {
    Q_OBJECT
public:
    explicit InkLabel(const QString& text, const QFont& font, Ink ink = Ink::primary(), QWidget* parent = nullptr);
    void setInk(Ink ink);
    Ink ink() const { return ink_; }
    // The colour it paints with now.
    QColor inkColor() const;

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    Ink ink_;
};

// One line painted by itself: elided at its end or in its middle, optionally shrinking down to a
// least scale of its font before it elides.
class LineText : public QWidget {
    Q_OBJECT
public:
    LineText(const QString& text, const QFont& font, Ink ink = Ink::primary(), QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setInk(Ink ink);
    Ink ink() const { return ink_; }
    void setElideMode(Qt::TextElideMode mode) { elide_ = mode; update(); }
    void setMinimumScale(double scale) { minimumScale_ = scale; update(); }
    void setLetterSpacing(double spacing);
    // What a paint at the present width shows: the font size it uses and the text (elided or not).
    double shownPixelSize() const;
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont fittedFont() const;
    QString text_;
    QFont font_;
    Ink ink_;
    Qt::TextElideMode elide_ = Qt::ElideRight;
    double minimumScale_ = 1.0;
};

// Qt reads a tooltip, a What's This text and a message box's informative text as markup whenever
// they look like markup, whatever format is asked for: it lays out their tags and loads every image
// they name from disk. Text from outside (an SSID, a Mist name, a folder's name, the sensor's or
// tshark's words) can say anything; "<img src=/dev/zero>" never finishes loading. So every such text
// of the views, ours as well, goes through these, and tests/VeltraneUI/plain-text-rule.py fails the
// tests on any that does not (nor on the other texts below that Qt reads as something else).

// The text escaped, one line per line feed, every space and tab kept where it stands (markup
// would fold a run of blanks into one and drop leading ones: "Cafe  Guest" would show as another
// network's name). Empty text gives no tooltip.
QString plainToolTip(const QString& text);
// A tooltip shown by hand, as a table's cell shows its help.
void showPlainToolTip(const QPoint& at, const QString& text, QWidget* widget);
void setPlainInformativeText(QMessageBox& box, const QString& text);

// Qt reads the text of a menu's action, a menu, a button and a tool button for a keyboard
// shortcut: "&" marks the letter after it, which Alt and that letter (or the letter alone in an
// open menu) then choose, and the "&" itself is not shown; in an action a tab starts the column
// of its shortcut. An AP named "R&D Lobby" would be chosen by Alt+D and "AT&T Lobby" show as
// "ATT Lobby". Text set there goes through this: every "&" shown as written, a tab as a space.
QString plainButtonText(const QString& text);
// A button that paints its text itself, as written: the text is its own, and the shortcut Qt
// makes of an "&" in it is taken away again.
void setPaintedText(QAbstractButton& button, const QString& text);
// Qt takes "[*]" in a window title for the place of the unsaved-changes mark and removes it; a
// title from outside (a label, a folder's name) keeps it as written.
QString plainWindowTitle(const QString& text);

// A path, a name or a label from outside as it stands inside one of our sentences: isolated, so
// that a right-to-left mark or override in it cannot reorder the words of ours around it
// (veltrane::isolated, for the sentences the kit words).
QString isolatedName(const QString& name);

} // namespace veltrane
