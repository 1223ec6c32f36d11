#pragma once

// The smallest shared blocks: card rows and tiles as containers, the icon tile, the card heading,
// the count badge, the tag and the quality pill. Every colour is resolved when painted.
//
// Threads: the main thread only.

#include "ColorPair.hpp"
#include "InkText.hpp"

#include "overview/PathZone.hpp"

#include <QFrame>
#include <QWidget>

#include <optional>

class QPainter;
class QPainterPath;
class QVBoxLayout;

namespace veltrane {

// The 1-point inside border of a rectangle: its path runs half a point inside the edge.
QRectF insideBorderRect(const QRectF& rect, double lineWidth = 1.0);

// A rounded rectangle whose corners ease into the edges (the curvature grows from the straight edge
// instead of jumping to that of a quarter circle), clockwise from the top edge. Each corner spans
// about 1.53 radii along its edges; the radius shrinks where the rectangle is too small for that.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// Fills the continuous rounded rectangle and strokes its 1-point outline inside the edge (flat
// ends, mitred joins): the look of cards, boxes and framed fields. No outline when it is clear.
void paintContinuousRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline);

// A popup panel on the surface colour, built afresh at each opening and deleted when it closes; its
// layout is a column without margins for the caller's content.
QFrame* surfacePopup(QWidget* owner, const QString& objectName);

// A row of a list of cards: padding above and below, the full width, a hairline on its top edge.
class CardRow : public QWidget {
    Q_OBJECT
public:
    explicit CardRow(double padding, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
};

// Padding on all sides on the tile's fill, a rounded rectangle of radius 6 with a hairline border.
class Tile : public QWidget {
    Q_OBJECT
public:
    explicit Tile(double padding, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
};

class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(QString symbol, double size, Ink ink, Ink fill, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double size_;
    Ink ink_;
    Ink fill_;
};

class CountBadge : public InkLabel {
    Q_OBJECT
public:
    explicit CountBadge(int count, QWidget* parent = nullptr);
};

class Tag : public InkLabel {
    Q_OBJECT
public:
    explicit Tag(const QString& text, QWidget* parent = nullptr);
};

// The title, its count and detail, a spacer and the accessory (none: nothing there).
class CardHeading : public QWidget {
    Q_OBJECT
public:
    CardHeading(const QString& title, std::optional<int> count, std::optional<QString> detail,
                QWidget* accessory = nullptr, QWidget* parent = nullptr);
};

// No quality and not untested: hidden, taking no room. Untested: a hollow dot and "Untested" in the
// secondary style. A quality: a filled dot and the word (or the given text) in its colour.
class QualityPill : public QWidget {
    Q_OBJECT
public:
    QualityPill(std::optional<Quality> quality, bool untested, std::optional<QString> text = std::nullopt,
                QWidget* parent = nullptr);
    QString shownText() const { return text_; }
    Ink ink() const { return ink_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Quality> quality_;
    QString text_;
    Ink ink_;
};

} // namespace veltrane
