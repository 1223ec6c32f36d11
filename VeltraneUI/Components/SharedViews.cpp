/*
 * Builds the small widgets of the panes, each constructor assembling its labels, buttons and
 * layouts. FactValue decides at construction whether its text is an address, and Identifier and
 * FactGrid build on that choice. All copying goes through the shared Clipboard, either from a
 * button's click or from the address menu. InkLabel looks after its own colour, while the marks
 * painted here resolve theirs at each paint and the counting popup resolves its background at each
 * opening.
 */
#include "SharedViews.hpp"

#include "WindowLoops.hpp"
#include "Clipboard.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"

#include "Cards.hpp"
#include "Theme.hpp"

#include "decode/base/MACAddress.hpp"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrane {

QPushButton* copyButton(const QString& title, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(plainButtonText(title), parent);
    // The text is captured by value when the button is made, so changing the button's title later
    // does not change what is copied. The button is also the context object, which ends the
    // connection with it.
    QObject::connect(button, &QPushButton::clicked, button, [text] { Clipboard::shared().copy(text); });
    return button;
}

bool isAddressText(const QString& text) { return MACAddress::parse(text.toStdString()).has_value(); }

CountingButton::CountingButton(QString text, QWidget* parent) : QPushButton(parent), text_(std::move(text)) {
    setObjectName("countingButton");
    setFlat(true);
    setToolTip(plainToolTip(QStringLiteral("How it’s counted")));
    // The button is never given a text, only a painted symbol, so this name is what a screen
    // reader has to announce.
    setAccessibleName(QStringLiteral("How it’s counted"));
    setFixedSize(16, 16);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &CountingButton::toggle);
}

// A popup can be closed by a press outside it, without toggle running. The pointer then stays set,
// so visibility has to be asked as well.
bool CountingButton::isOpen() const { return popover_ && popover_->isVisible(); }

// Replaces the push button's own painting altogether, so no frame or pressed look is drawn. The 12
// by 12 symbol sits centred in the fixed 16 by 16 button.
void CountingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSymbol(painter, "info.circle", QRectF(2, 2, 12, 12), resolve(Ink::secondary(), this));
}

void CountingButton::toggle() {
    if (isOpen()) {
        popover_->close();
        return;
    }
    // The popup is built at the first press and then kept, hidden between openings, as a child of
    // the button that is deleted with it. The text is never changed after construction, so the
    // body label needs no update.
    if (!popover_) {
        popover_ = new QWidget(this, Qt::Popup);
        popover_->setObjectName("countingPopover");
        popover_->setAutoFillBackground(true);
        QPalette surface = popover_->palette();
        surface.setColor(QPalette::Window, resolve(Theme::surface, this));
        popover_->setPalette(surface);
        auto* stack = new QVBoxLayout(popover_);
        stack->setContentsMargins(14, 14, 14, 14);
        stack->setSpacing(6);
        stack->addWidget(new InkLabel(QStringLiteral("How it’s counted"), textFont(TextStyle::callout, QFont::DemiBold), Ink::primary(), popover_));
        auto* body = new InkLabel(text_, textFont(TextStyle::callout), Ink::primary(), popover_);
        body->setWordWrap(true);
        stack->addWidget(body);
        popover_->setFixedWidth(380);
    }
    // Resolved again at each opening: the look may have changed since.
    QPalette surface = popover_->palette();
    surface.setColor(QPalette::Window, resolve(Theme::surface, this));
    popover_->setPalette(surface);
    // The width is fixed, so this fits the height to the wrapped text. It comes before the popup
    // is moved and shown.
    popover_->adjustSize();
    // Below the button, its arrow edge at the button's bottom.
    const QPoint below = mapToGlobal(QPoint(width() / 2 - 190, height()));
    popover_->move(below);
    popover_->show();
}

// Puts the heading and then an empty content layout into the card's body, for the caller to fill
// through content(). Only an absent subtitle or counting text leaves its widget out; one that is
// present but empty still gets its label or button.
Section::Section(const QString& title, std::optional<QString> subtitle, std::optional<QString> counting,
                 QWidget* accessory, QWidget* parent)
    : QWidget(parent) {
    setObjectName("section");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardRow(16, this);
    outer->addWidget(card);
    auto* stack = card->body();
    stack->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* titleLabel = new InkLabel(title, systemFont(14, QFont::DemiBold), Ink::primary(), this);
    titleLabel->setObjectName("title");
    titleRow->addWidget(titleLabel);
    if (counting) titleRow->addWidget(new CountingButton(*counting, this));
    // Takes up the spare width, so the counting button stays right beside the title.
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    if (subtitle) {
        auto* subtitleLabel = new InkLabel(*subtitle, textFont(TextStyle::callout), Ink::secondary(), this);
        subtitleLabel->setObjectName("subtitle");
        subtitleLabel->setWordWrap(true);
        subtitleLabel->setMaximumWidth(820);
        texts->addWidget(subtitleLabel);
    }
    // The texts get all the stretch, which pushes the accessory to the right edge, level with the
    // top of the title.
    heading->addLayout(texts, 1);
    heading->addSpacing(12);
    if (accessory) heading->addWidget(accessory, 0, Qt::AlignTop);
    stack->addLayout(heading);

    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(content_);
}

// The address test runs once, on the text given here. A later setText would leave address_ as it
// was, and with it the choice between menu and selection.
FactValue::FactValue(const QString& text, QWidget* parent)
    : InkLabel(text, textFont(TextStyle::callout), Ink::primary(), parent), address_(isAddressText(text)) {
    setObjectName("factValue");
    setWordWrap(true);
    if (!address_) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // For other text, NoContextMenu also keeps away the menu that QLabel offers for selectable
    // text, and leaves the right-click to the parent widget.
    setContextMenuPolicy(address_ ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

// Builds the menu without showing it; the caller sees to showing and deleting it, with the given
// parent as its owner. The address is captured now, so the action copies what the label showed
// when the menu was made.
QMenu* FactValue::makeMenu(QWidget* parent) {
    if (!address_) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName("addressMenu");
    const QString shown = text();
    menu->addAction(QStringLiteral("Copy Address"), menu, [shown] { Clipboard::shared().copy(shown); });
    return menu;
}

void FactValue::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(this);
    if (!menu) return;
    // popup() returns at once, so the menu has to outlive this handler and cannot be a local
    // object. Without this attribute each right-click would leave another hidden menu behind until
    // the label is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    // Up, it holds the window as a menu's loop would: a close meanwhile waits until it has gone.
    WindowLoops::hold(menu, this);
}

FactGrid::FactGrid(const FactRows& rows, double labelWidth, QWidget* parent) : QWidget(parent) {
    setObjectName("factGrid");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    // Rows keep the given order, and equal labels stay separate rows. Each row is a layout of its
    // own, so only the fixed label width lines the values up in a column.
    for (const auto& [label, value] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* labelText = new InkLabel(label, textFont(TextStyle::callout), Ink::secondary(), this);
        labelText->setObjectName("factLabel");
        labelText->setFixedWidth(int(std::lround(labelWidth)));
        labelText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(labelText, 0, Qt::AlignTop);
        row->addWidget(new FactValue(value, this), 1, Qt::AlignTop);
        stack->addLayout(row);
    }
}

// Runs after FactValue's constructor and so overrides the font and the word wrap set there; the
// address check and the menu stay as they are.
Identifier::Identifier(const QString& text, QWidget* parent) : FactValue(text, parent) {
    setObjectName("identifier");
    setFont(textFont(TextStyle::callout, QFont::Normal, true));
    setWordWrap(false);
}

TerminalCommand::TerminalCommand(const QString& command, std::chrono::milliseconds delay, QWidget* parent)
    : QWidget(parent), command_(command) {
    setObjectName("terminalCommand");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* text = new InkLabel(command, textFont(TextStyle::callout, QFont::Normal, true), Ink::primary(), this);
    text->setObjectName("command");
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(text);
    button_ = new QPushButton(QStringLiteral("Copy"), this);
    button_->setObjectName("copyCommand");
    button_->setToolTip(plainToolTip(QStringLiteral("Copy the command, to paste in Terminal")));
    button_->setFont(textFont(TextStyle::caption));
    row->addWidget(button_);
    row->addStretch(1);
    // Single shot: each start leads to one timeout, which turns the label back to "Copy".
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    connect(&timer_, &QTimer::timeout, this, [this] { setCopied(false); });
    connect(button_, &QPushButton::clicked, this, &TerminalCommand::press);
}

void TerminalCommand::press() {
    // Copies before the flag is looked at, so a press while "Copied" shows still fills the
    // clipboard. With presses at 0 and 1.5 seconds, the label turns back at 2.
    Clipboard::shared().copy(command_);
    setCopied(true);
}

void TerminalCommand::setCopied(bool copied) {
    // The wait is keyed on the flag: it starts when "Copied" appears, not again on a second press.
    if (copied == copied_) return;
    copied_ = copied;
    button_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    // The timer runs exactly while copied_ is true, which remainingMs relies on. The one call with
    // false comes from the timeout itself, when the timer has already stopped.
    if (copied)
        timer_.start();
    else
        timer_.stop();
}

// Serves as the mark's accessible name, as the painted symbol carries no text.
static QString caseName(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::success: return QStringLiteral("success");
    case TimelineEntry::Severity::normal: return QStringLiteral("normal");
    case TimelineEntry::Severity::notice: return QStringLiteral("notice");
    case TimelineEntry::Severity::failure: return QStringLiteral("failure");
    }
    return QStringLiteral("normal");
}

SeverityMark::SeverityMark(TimelineEntry::Severity severity, QWidget* parent) : QWidget(parent), severity_(severity) {
    setObjectName("severityMark");
    setAccessibleName(caseName(severity));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double SeverityMark::symbolSize() const {
    switch (severity_) {
    case TimelineEntry::Severity::success: return 7;
    case TimelineEntry::Severity::normal: return 5;
    case TimelineEntry::Severity::notice:
    case TimelineEntry::Severity::failure: return QFontMetricsF(font()).height() * 0.8;
    }
    return 5;
}

// Takes the larger symbol's size for the dots too, so marks in one font fill equal boxes and the
// text beside them lines up. A font height of 17 gives 13.6, rounded up to 14; the 7-wide dot is
// then drawn 3.5 in from each side. In a very small font the dot itself sets the size.
QSize SeverityMark::sizeHint() const {
    const int side = int(std::ceil(std::max(symbolSize(), QFontMetricsF(font()).height() * 0.8)));
    return QSize(side, side);
}

void SeverityMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double side = symbolSize();
    const QRectF rect((width() - side) / 2, (height() - side) / 2, side, side);
    // Success and normal share the dot and differ in size and ink; the other two severities
    // replace it with a shape of their own, so they can be told apart without colour.
    const char* symbol = "circle.fill";
    if (severity_ == TimelineEntry::Severity::notice) symbol = "exclamationmark.triangle.fill";
    if (severity_ == TimelineEntry::Severity::failure) symbol = "xmark.octagon.fill";
    // The normal dot is fainter than the palette's secondary: the tertiary style.
    const Ink ink = severity_ == TimelineEntry::Severity::normal ? Ink::tertiary() : Palette::severity(severity_);
    drawSymbol(painter, symbol, rect, resolve(ink, this));
}

EmptyNote::EmptyNote(const QString& text, QWidget* parent)
    : InkLabel(text, textFont(TextStyle::callout), Ink::secondary(), parent) {
    setObjectName("emptyNote");
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    // Keeps a one-line note from collapsing to the height of its text; a longer one wraps and may
    // grow taller.
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace veltrane
