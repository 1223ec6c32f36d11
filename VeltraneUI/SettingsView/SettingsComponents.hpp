#pragma once

// The blocks the settings form is made of: a titled section with a hairline above all but the
// first, a labelled row whose value sits in a fixed column, a labelled framed text field, and a
// path shown on one line.
//
// Threads: the main thread only.

#include "InkText.hpp"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace veltrane {

class HouseStyle;

// The one house style of the window's buttons, for the application's life.
HouseStyle& settingsButtonStyle();

// A named widget holding one horizontal row, items `spacing` apart (-1: the style's), `indent` in
// from the leading edge.
struct LineRow {
    QWidget* widget;
    QHBoxLayout* row;
};
LineRow lineRow(const char* name, int spacing, int indent = 0);

class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& title, bool first, QWidget* parent = nullptr);
    QString title() const { return title_; }
    bool isFirst() const { return first_; }
    // Below the title, 12 apart.
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool first_;
    QVBoxLayout* content_;
};

class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int valueWidth = 330;

    SettingsRow(const QString& label, QWidget* parent = nullptr);
    QString label() const;
    // The value's row, exactly valueWidth wide, its items leading.
    QHBoxLayout* value() const { return value_; }

private:
    InkLabel* label_;
    QHBoxLayout* value_;
};

// A row whose value is one framed line of text; `title` is also the field's accessible name.
class SettingsField : public SettingsRow {
    Q_OBJECT
public:
    SettingsField(const QString& title, const QString& prompt, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

// A path or name on one line in the secondary style, cut in its middle when too long, the whole
// help text as its tooltip.
class SettingsPath : public LineText {
    Q_OBJECT
public:
    SettingsPath(const QString& text, const QString& help, QWidget* parent = nullptr);
    void set(const QString& text, const QString& help);
};

} // namespace veltrane
