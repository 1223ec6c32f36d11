#pragma once

// The small blocks the panes compose: a titled section (with a note on how its figures are
// counted), label and value facts, copyable identifiers and addresses, a shell command with its copy
// button, a severity mark and a note for empty content.
//
// Threads: the main thread only.

#include "InkText.hpp"

#include "snapshot/TimelineEntry.hpp"

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

class QVBoxLayout;
class QMenu;

namespace veltrane {

using FactRows = std::vector<std::pair<QString, QString>>;

// A button whose press puts exactly this text on the clipboard, replacing what was there.
QPushButton* copyButton(const QString& title, const QString& text, QWidget* parent = nullptr);
// True when the text is six two-digit hexadecimal groups joined by ":", in either case.
bool isAddressText(const QString& text);

// The "info.circle" button that opens a 380-wide popup with "How it’s counted" and the text.
class CountingButton : public QPushButton {
    Q_OBJECT
public:
    explicit CountingButton(QString text, QWidget* parent = nullptr);
    bool isOpen() const;
    QWidget* popover() const { return popover_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();
    QString text_;
    QWidget* popover_ = nullptr;
};

// A card row with padding 16: the title (with its counting button), the subtitle wrapped at most 820
// wide, a spacer and the accessory; then the content.
class Section : public QWidget {
    Q_OBJECT
public:
    Section(const QString& title, std::optional<QString> subtitle = std::nullopt,
            std::optional<QString> counting = std::nullopt, QWidget* accessory = nullptr, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

private:
    QVBoxLayout* content_;
};

// A fact's value: an address gets a "Copy Address" menu and is not selectable; any other text is
// selectable and has no menu.
class FactValue : public InkLabel {
    Q_OBJECT
public:
    explicit FactValue(const QString& text, QWidget* parent = nullptr);
    bool isAddress() const { return address_; }
    // The menu a right-click opens; none for text that is not an address.
    QMenu* makeMenu(QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool address_;
};

class FactGrid : public QWidget {
    Q_OBJECT
public:
    FactGrid(const FactRows& rows, double labelWidth, QWidget* parent = nullptr);
};

// Monospaced; an address is copied through its menu, other text is selectable.
class Identifier : public FactValue {
    Q_OBJECT
public:
    explicit Identifier(const QString& text, QWidget* parent = nullptr);
};

// The command, selectable, and "Copy", which reads "Copied" for two seconds after a press; a second
// press while it reads "Copied" copies again without extending the time.
class TerminalCommand : public QWidget {
    Q_OBJECT
public:
    explicit TerminalCommand(const QString& command, std::chrono::milliseconds delay = std::chrono::seconds(2),
                             QWidget* parent = nullptr);
    bool copied() const { return copied_; }
    QPushButton* button() const { return button_; }
    // How long "Copied" still shows; negative when it does not.
    int remainingMs() const { return timer_.isActive() ? timer_.remainingTime() : -1; }

private:
    void press();
    void setCopied(bool copied);
    QString command_;
    QPushButton* button_;
    QTimer timer_;
    bool copied_ = false;
};

class SeverityMark : public QWidget {
    Q_OBJECT
public:
    explicit SeverityMark(TimelineEntry::Severity severity, QWidget* parent = nullptr);
    // The side of the drawn symbol: 7 and 5 for the dots, the font's height for the others.
    double symbolSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineEntry::Severity severity_;
};

class EmptyNote : public InkLabel {
    Q_OBJECT
public:
    explicit EmptyNote(const QString& text, QWidget* parent = nullptr);
};

} // namespace veltrane
