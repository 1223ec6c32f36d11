#pragma once

// The application's one look for single-line text fields, in every window that has them.
//
// Threads: the main thread only.

#include <QColor>
#include <QWidget>

class QLineEdit;

namespace veltrane {

// The application's text-field look: the field, without frame or background of its own, 8 left and
// right and 5 above and below inside a filled rounded rectangle (radius 6, continuous corners) with
// a 1-point hairline inside its edge. The frame measures the field plus 16 by plus 10; a fixed
// width set on the frame keeps the padding inside it.
class FieldFrame : public QWidget {
    Q_OBJECT
public:
    explicit FieldFrame(QLineEdit* field, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QColor fillColor() const;
    QColor lineColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* field_;
};

// Frames the field (a secure one alike: a QLineEdit in password mode); the frame takes the field.
FieldFrame* textFieldFrame(QLineEdit* field, QWidget* parent = nullptr);

} // namespace veltrane
