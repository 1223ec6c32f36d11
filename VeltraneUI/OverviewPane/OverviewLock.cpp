/*
 * Shows the listening state as a card: a status text, one row for each radio with its summary and
 * warnings, and the reference client with a copyable address. setInputs drives it and keeps two
 * things apart: a new store rebuilds the heading with its change button, while new inputs rebuild
 * the content below. The button opens a popup with the roam target picker, which closes when the
 * picker reports back or the heading is rebuilt. Menus and popup hang on the card rather than on
 * the content, so they can outlive a content rebuild.
 */
#include "OverviewLock.hpp"
#include "QtText.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "HostedMenu.hpp"
#include "InkText.hpp"
#include "OverviewRules.hpp"
#include "Palette.hpp"
#include "RoamTargetPicker.hpp"
#include "SheetParts.hpp"
#include "SymbolMark.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QContextMenuEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltrane {

namespace {


// The reference's address, with "Copy Address" as its context menu. The label goes with the card's
// next content; its menu belongs to the card and copies the reference the card shows then.
class AddressLabel : public InkLabel {
public:
    AddressLabel(const QString& address, OverviewLock* card, QWidget* parent)
        : InkLabel(address, textFont(TextStyle::callout, QFont::Normal, true), Ink::secondary(), parent), card_(card) {
        setObjectName("referenceAddress");
        setTextFormat(Qt::PlainText);
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // The lambda captures the card and not the label: buildContent may delete this label while
        // the menu is open, and a captured `this` would then dangle.
        OverviewLock* card = card_;
        HostedMenu::popUp(card, QStringLiteral("addressMenu"), [card] { return card->addressEntries(); }, event->globalPos());
    }

private:
    OverviewLock* card_;
};

} // namespace

// ---- the summary line ----

LockSummaryLine::LockSummaryLine(const OverviewModel::LockRow& row, QWidget* parent) : QLabel(parent) {
    setObjectName("lockSummary");
    const auto summary = OverviewRules::lockSummary(row);
    line_ = summary.line;
    reason_ = summary.reason;
    plain_ = qtText(line_) + (reason_ ? QStringLiteral(" \u00b7 ") + qtText(*reason_) : QString());
    setFont(textFont(TextStyle::body));
    // One label shows two colours, which takes rich text; compose() must therefore escape both
    // parts.
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    compose();
}

void LockSummaryLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The reason's colour is written into the markup as a fixed value, so it does not follow the
    // palette by itself and has to be resolved again for the present palette and parent.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) compose();
}

void LockSummaryLine::compose() {
    QString html = qtText(line_).toHtmlEscaped();
    if (reason_) {
        // HexArgb keeps the colour's alpha, which the default name format drops: black at alpha
        // 128 becomes "#80000000".
        const QString secondary = resolve(Ink::secondary(), this).name(QColor::HexArgb);
        // Both arguments go into one arg() call, which substitutes them in a single pass; with
        // chained calls a "%2" inside the first text would be taken for a placeholder.
        html += QStringLiteral("<span style=\"color:%1\"> \u00b7 %2</span>").arg(secondary, qtText(*reason_).toHtmlEscaped());
    }
    if (html != text()) setText(html);
}

// ---- the card ----

OverviewLock::OverviewLock(QWidget* parent) : QWidget(parent) {
    setObjectName("OverviewLock");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* card = new Tile(16, this);
    card->setObjectName("lockCard");
    frame->addWidget(card);
    body_ = card->body();
    body_->setSpacing(12);
    buildHeading();
}

void OverviewLock::buildHeading() {
    // An open picker works on the store it was made with and is placed by the old button, so it is
    // closed before either is replaced.
    setChanging(false);
    delete heading_;
    // Stays null without a store; setChanging then refuses to open, and the heading gets no
    // trailing control.
    change_ = nullptr;
    if (store_) {
        auto* button = new QToolButton;
        button->setObjectName("changeCapB");
        button->setText(QStringLiteral("Change capB\u2026"));
        button->setToolTip(plainToolTip(QStringLiteral("Where capB listens: the AP the client will roam to")));
        button->setAutoRaise(true);
        button->setFont(textFont(TextStyle::callout));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, resolve(Theme::ink, this));
        button->setPalette(palette);
        connect(button, &QToolButton::clicked, this, [this] { setChanging(true); });
        change_ = button;
    }
    heading_ = new CardHeading(QStringLiteral("Listening"), std::nullopt, std::nullopt, change_);
    // Index 0 keeps the heading on top: on a later store change the content is already in the
    // layout, and appending would put the heading below it.
    body_->insertWidget(0, heading_);
}

void OverviewLock::setInputs(Inputs inputs, SessionStore* store) {
    // Checked before the inputs and apart from them, so a new store with equal inputs still renews
    // the heading while the content stays.
    if (store != store_) {
        store_ = store;
        buildHeading();
    }
    // built_ makes the first call build even when its inputs equal the default ones.
    if (built_ && inputs == inputs_) return;
    built_ = true;
    inputs_ = std::move(inputs);
    buildContent();
}

void OverviewLock::buildContent() {
    // Takes all labels of the old content with it, including the address label. The heading and
    // popup_ are not touched, so an open picker stays open through a change of inputs.
    delete content_;
    content_ = new QWidget;
    content_->setObjectName("lockContent");
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    if (!inputs_.status.empty()) {
        auto* status = new InkLabel(qtText(inputs_.status), textFont(TextStyle::callout), Ink::secondary(), content_);
        status->setObjectName("lockStatus");
        status->setTextFormat(Qt::PlainText);
        status->setWordWrap(true);
        column->addWidget(status);
    }

    if (!inputs_.rows.empty()) {
        auto* rows = new QWidget(content_);
        rows->setObjectName("lockRows");
        auto* grid = new QGridLayout(rows);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(6);
        grid->setColumnStretch(1, 1);
        for (std::size_t i = 0; i < inputs_.rows.size(); ++i) {
            const auto& row = inputs_.rows[i];
            auto* radio = new InkLabel(qtText(row.radio), textFont(TextStyle::callout, QFont::Normal, true), Ink::secondary(), rows);
            radio->setObjectName("lockRadio");
            radio->setTextFormat(Qt::PlainText);
            grid->addWidget(radio, int(i), 0, Qt::AlignLeft | Qt::AlignTop);
            auto* cell = new QWidget(rows);
            // The radio's text becomes part of the object name, which tells the rows apart: "capB"
            // gives "lockRow.capB".
            cell->setObjectName(qtText("lockRow." + row.radio));
            auto* cellColumn = new QVBoxLayout(cell);
            cellColumn->setContentsMargins(0, 0, 0, 0);
            cellColumn->setSpacing(2);
            cellColumn->addWidget(new LockSummaryLine(row, cell));
            for (const auto& warning : row.warnings) {
                auto* line = new QWidget(cell);
                line->setObjectName("lockWarning");
                auto* lineRow = new QHBoxLayout(line);
                lineRow->setContentsMargins(0, 0, 0, 0);
                lineRow->setSpacing(4);
                lineRow->addWidget(new SymbolMark("exclamationmark.triangle.fill", Palette::amber, 12, line), 0, Qt::AlignTop);
                auto* text = new InkLabel(qtText(warning), textFont(TextStyle::callout), Palette::amber, line);
                text->setObjectName("warningText");
                text->setTextFormat(Qt::PlainText);
                text->setWordWrap(true);
                lineRow->addWidget(text, 1);
                cellColumn->addWidget(line);
            }
            grid->addWidget(cell, int(i), 1, Qt::AlignTop);
        }
        column->addWidget(rows);
    }

    if (inputs_.reference) {
        const auto& reference = *inputs_.reference;
        column->addWidget(new SheetDivider(content_));
        auto* line = new QWidget(content_);
        line->setObjectName("lockReference");
        line->setToolTip(plainToolTip(QStringLiteral("The reference client. A loss it does not share belongs to the client.")));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // One flag sets the whole look: a reference that counts gets green and fill level 0, one
        // that does not gets amber and level 1. The text below uses the same ink.
        const Ink ink = reference.counts ? Ink(Palette::green) : Ink(Palette::amber);
        row->addWidget(new IconTile(QStringLiteral("laptopcomputer.and.iphone"), 32, ink,
                                    Palette::levelFill(reference.counts ? 0 : 1), line),
                       0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(6);
        auto* name = new InkLabel(qtText(OverviewRules::referenceName(reference)), textFont(TextStyle::body), Ink::primary(), line);
        name->setObjectName("referenceName");
        name->setTextFormat(Qt::PlainText);
        head->addWidget(name, 0, Qt::AlignVCenter);
        head->addWidget(new AddressLabel(qtText(reference.address), this, line), 0, Qt::AlignVCenter);
        head->addStretch(1);
        texts->addLayout(head);
        auto* text = new InkLabel(qtText(reference.text), textFont(TextStyle::callout), ink, line);
        text->setObjectName("referenceText");
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        texts->addWidget(text);
        row->addLayout(texts, 1);
        column->addWidget(line);
    }
    body_->addWidget(content_);
    // An address menu open on the old content follows the new one.
    HostedMenu::refreshAll(this);
}

// Reads inputs_ at the time of the call, which lets an open menu move on to a new reference's
// address. Without a reference the list is empty.
std::vector<CopyItem> OverviewLock::addressEntries() const {
    if (!inputs_.reference) return {};
    return {CopyItem{"Copy Address", inputs_.reference->address}};
}

// Null while no popup is open; otherwise the picker is looked up among the popup's children, so no
// second pointer has to be kept in step.
RoamTargetPicker* OverviewLock::picker() const { return popup_ ? popup_->findChild<RoamTargetPicker*>() : nullptr; }

void OverviewLock::setChanging(bool changing) {
    if (!changing) {
        // Gone at once for the card: the popup deletes itself once closed.
        if (QFrame* popup = popup_) {
            // Cleared before close(), so that anything running during the close finds no popup,
            // and a nested setChanging(false) simply returns.
            popup_ = nullptr;
            popup->close();
        }
        return;
    }
    // Opening twice keeps the first popup. The store is needed for the picker and the button for
    // the position, so without either nothing opens.
    if (popup_ || !store_ || !change_) return;
    auto* popup = surfacePopup(this, "roamPopup");
    popup->layout()->addWidget(new RoamTargetPicker(*store_, [this] { setChanging(false); }, popup));
    // The position below is computed from the popup's width and height, which are only right once
    // it has been sized to its content.
    popup->adjustSize();
    // Above the button, so that its arrow would stand on the popup's bottom edge.
    const QPoint anchor = change_->mapToGlobal(QPoint(change_->width() - popup->width(), 0));
    popup->move(anchor.x(), anchor.y() - popup->height());
    popup_ = popup;
    popup->show();
}

} // namespace veltrane
