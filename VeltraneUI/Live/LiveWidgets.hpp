#pragma once

// The small widgets the live views share: the symbols only they draw, a symbol in one ink, a label
// with its symbol, the spinner of a wait, and the rounded red row of a warning.
//
// Threads: the main thread only.

#include "ColorPair.hpp"
#include "InkText.hpp"
#include "SymbolMark.hpp"

#include <QIcon>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <string_view>

class QHBoxLayout;
class QVBoxLayout;

namespace veltrane {

// The symbol as a button icon in the button text's colour.
QIcon liveIcon(std::string_view name, const QWidget* widget, int side = 14);

// A symbol and a title, 6 apart, both in one ink; the title wraps.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& title, QString symbol, const QFont& font, Ink ink, QWidget* parent = nullptr);
    void set(const QString& title, QString symbol, Ink ink);
    QString text() const;
    SymbolMark* mark() const { return mark_; }
    InkLabel* title() const { return title_; }

private:
    void fitToTitle();
    SymbolMark* mark_;
    InkLabel* title_;
};

// A small turning wait indicator; it turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(double side = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double side_;
    QVariantAnimation turn_;
};

// A warning's row: the filled triangle and the text in the appearance's red, with the command under
// it, on the red fill with corners of radius 10, as wide as offered.
class WarningRow : public QWidget {
    Q_OBJECT
public:
    WarningRow(const QString& text, const std::optional<QString>& command, QWidget* parent = nullptr);
    InkLabel* text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InkLabel* text_;
};

} // namespace veltrane
