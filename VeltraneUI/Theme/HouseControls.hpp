#pragma once

// The house look of the controls: a style the session window sets (push and tool buttons in the
// house shape, "prominent" as a button property, the checkbox, the disabled look), the picker, the
// disclosure and the arrow link.
//
// Threads: the main thread only.

#include <QAbstractButton>
#include <QProxyStyle>
#include <QToolButton>
#include <QVariant>
#include <QVariantAnimation>

namespace veltrane {

// The button property that makes a button the view's main action.
inline constexpr const char* prominentProperty = "prominent";
// The tool button property that draws a menu label without chrome.
inline constexpr const char* plainProperty = "plain";

class HouseStyle : public QProxyStyle {
    Q_OBJECT
public:
    HouseStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// The house shape's fill and border for a button of this kind in this state (no opacity applied).
struct ButtonLook {
    QColor fill;
    QColor border;
    QColor text;
};
ButtonLook houseButtonLook(bool prominent, bool pressed, const QWidget* widget);
inline constexpr double disabledOpacity = 0.45;

// A menu drawn as a button: the label and its chevrons, the open menu the exclusive choices.
class HousePicker : public QToolButton {
    Q_OBJECT
public:
    HousePicker(const QString& title, const QString& label, std::optional<int> width, bool plain, QWidget* parent = nullptr);
    QAction* addChoice(const QString& text, const QVariant& value);
    void setSelection(const QVariant& value);
    QVariant selection() const { return selection_; }
    void setLabel(const QString& label);
    QString label() const { return label_; }
    // The label as drawn now (elided to the set width).
    QString shownLabel() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF labelRect() const;
    QString label_;
    QVariant selection_;
    std::optional<int> width_;
    bool plain_;
    class QActionGroup* group_;
};

// A header row (chevron, label) that opens and closes its content; closed, the content leaves the
// layout.
class HouseDisclosure : public QWidget {
    Q_OBJECT
public:
    HouseDisclosure(const QString& label, QWidget* content, bool expanded = false, QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    double chevronAngle() const { return angle_; }
    QAbstractButton* header() const { return header_; }
    QWidget* content() const { return content_; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    QAbstractButton* header_;
    QWidget* content_;
    QVariantAnimation turn_;
    bool expanded_ = false;
    double angle_ = 0;
    friend class DisclosureHeader;
};

class ArrowLink : public QAbstractButton {
    Q_OBJECT
public:
    explicit ArrowLink(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace veltrane
