#pragma once

// The small pieces the new-session sheet is drawn with: the outlined box, the status dot, a tinted symbol, a text of at most a few lines and the divider. Every colour is
// an Ink resolved when painted, so the dark appearance follows without a rebuild.
//
// Threads: the main thread only.

#include "Cards.hpp"
#include "ColorPair.hpp"
#include "SymbolMark.hpp"
#include "TextFieldFrame.hpp"

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>


namespace veltrane {

// Content on all four sides padded inside a rounded rectangle of radius 6 on the surface colour,
// outlined by a hairline inside its edge, stretched to the full width: the cards' tile.
class NewSessionBox : public Tile {
    Q_OBJECT
public:
    explicit NewSessionBox(double padding, QWidget* parent = nullptr);
};

// A filled 8 by 8 circle: secondary at half opacity while unknown, fixed green or fixed red.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(std::optional<bool> ok = std::nullopt, QWidget* parent = nullptr);
    void setOk(std::optional<bool> ok);
    std::optional<bool> ok() const { return ok_; }
    QColor color() const;
    QSize sizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<bool> ok_;
};

// The ink of a status dot.
Ink dotInk(std::optional<bool> ok);

// Text of at most `maxLines` lines (0: as many as it needs), wrapped at words, the last shown
// line elided (in the middle for a single line when asked). Outside text: never rich text.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, Ink ink, int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setInk(Ink ink);
    Ink ink() const { return ink_; }
    QColor color() const;
    void setElideMode(Qt::TextElideMode mode);
    // A single line drawn against the trailing edge.
    void setTrailing(bool trailing);
    int maxLines() const { return maxLines_; }
    // The lines a paint at the present width shows.
    QStringList shownLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines(double width) const;
    QString text_;
    Ink ink_;
    int maxLines_;
    Qt::TextElideMode elide_ = Qt::ElideRight;
    bool trailing_ = false;
};

// A 1-point hairline across its width.
class SheetDivider : public QWidget {
    Q_OBJECT
public:
    explicit SheetDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace veltrane
