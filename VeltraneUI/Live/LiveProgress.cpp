/*
 * Builds the start-up page of a live session once, in the constructor, and afterwards changes only
 * its texts, symbols and visibility. The liveChanged signal runs refresh, which turns the live
 * state into a ProgressTexts::Page and writes it into the existing labels when it differs from the
 * one on show. Without a store or a live session there is no page, and the whole column hides. The
 * two buttons pass their command to the store and change nothing on the page themselves.
 */
#include "LiveProgress.hpp"
#include "QtText.hpp"

#include "LiveWidgets.hpp"

#include "Cards.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "PanePage.hpp"
#include "SessionStore.hpp"
#include "TextStyles.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {

// Read with the same index as steps_ and Page::steps, so the order is radios, clock, client. A
// further step needs a name here too, or the constructor's loop would read past the end.
static constexpr const char* stepNames[] = {"stepRadios", "stepClock", "stepClient"};

LiveProgress::LiveProgress(SessionStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName("LiveProgress");
    const QFont callout = textFont(TextStyle::callout);

    column_ = new QWidget;
    column_->setObjectName("progressColumn");
    column_->setMaximumWidth(760);
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(40, 26, 40, 26);
    stack->setSpacing(18);

    auto* title = new InkLabel(QStringLiteral("Starting the session"), systemFont(26, QFont::Bold), Ink::primary(), column_);
    title->setObjectName("progressTitle");
    stack->addWidget(title);

    auto* card = new CardRow(16, column_);
    card->setObjectName("progressSteps");
    card->body()->setSpacing(14);
    // The height of one line of the detail text in whole units, so that a mark lines up with the
    // first line beside it when the detail wraps.
    const double side = std::round(QFontMetricsF(callout).height());
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        auto* line = new QWidget(card);
        line->setObjectName(stepNames[i]);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto& step = steps_[i];
        step.mark = new SymbolMark(std::string(), Ink::secondary(), side, line);
        step.mark->setObjectName("mark");
        row->addWidget(step.mark, 0, Qt::AlignTop);
        step.title = new InkLabel(QString(), textFont(TextStyle::callout, QFont::Medium), Ink::primary(), line);
        step.title->setObjectName("title");
        // One width for the titles of all steps makes their details start at the same x.
        step.title->setFixedWidth(140);
        row->addWidget(step.title, 0, Qt::AlignTop);
        step.detail = new InkLabel(QString(), callout, Ink::secondary(), line);
        step.detail->setObjectName("detail");
        step.detail->setWordWrap(true);
        step.detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(step.detail, 1, Qt::AlignTop);
        card->body()->addWidget(line);
    }
    stack->addWidget(card);

    failure_ = new SymbolLabel(QString(), QStringLiteral("xmark.octagon.fill"), callout, Palette::fixedRed, column_);
    failure_->setObjectName("failure");
    stack->addWidget(failure_);
    resetRadios_ = new QPushButton(QStringLiteral("Reset Radios"), column_);
    resetRadios_->setObjectName("resetRadios");
    stack->addWidget(resetRadios_, 0, Qt::AlignLeft);
    takeOver_ = new QPushButton(QStringLiteral("Take Over"), column_);
    takeOver_->setObjectName("takeOver");
    takeOver_->setToolTip(
        plainToolTip(QString::fromUtf8(ProgressTexts::takeOverHelp.data(), qsizetype(ProgressTexts::takeOverHelp.size()))));
    stack->addWidget(takeOver_, 0, Qt::AlignLeft);

    // The store tests the failure again: a reset or take-over that no longer fits is dropped there.
    connect(resetRadios_, &QPushButton::clicked, this, [this] {
        if (store_) store_->resetRadios();
    });
    connect(takeOver_, &QPushButton::clicked, this, [this] {
        if (store_) store_->takeOver();
    });

    // Leading-aligned on the canvas, as wide as the column allows.
    auto* content = new QWidget;
    auto* leading = new QHBoxLayout(content);
    leading->setContentsMargins(0, 0, 0, 0);
    // The column takes the spare width up to its maximum and the stretch behind it gets the rest:
    // of 1000 to share, 760 and 240.
    leading->addWidget(column_, 1);
    leading->addStretch(0);
    auto* page = new CanvasPage(false, content, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(page);

    connect(&store, &SessionStore::liveChanged, this, &LiveProgress::refresh);
    // The signal tells only of later changes, so the state the store already holds has to be read
    // here.
    refresh();
}


void LiveProgress::refresh() {
    std::optional<ProgressTexts::Page> page;
    if (store_ && store_->live()) page = ProgressTexts::page(*store_->live());
    // Visibility is compared as well as content: on the first call an empty page equals the empty
    // shown_ although the column may not be hidden yet. isVisibleTo(this) leaves out whether the
    // window itself is on screen, so a page in a hidden window is not written again for nothing.
    if (page == shown_ && column_->isVisibleTo(this) == page.has_value()) return;
    shown_ = page;
    column_->setVisible(page.has_value());
    // The labels keep their old texts while hidden. shown_ is empty now, so the next page differs
    // from it and fills them all again.
    if (!page) return;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const auto& step = page->steps[i];
        auto& line = steps_[i];
        if (step.done)
            line.mark->setSymbol("checkmark.circle.fill", Palette::fixedGreen);
        else
            line.mark->setSymbol("circle.dotted", Ink::secondary());
        line.mark->setAccessibleName(step.done ? QStringLiteral("done") : QStringLiteral("pending"));
        line.title->setText(qtText(step.title));
        line.detail->setText(qtText(step.detail));
    }
    // The text is set only when there is a failure, since the label is hidden otherwise. The
    // buttons below need no such test: ProgressTexts::page leaves both flags false without a
    // failure.
    failure_->setVisible(page->failure.has_value());
    if (page->failure) failure_->set(qtText(*page->failure), QStringLiteral("xmark.octagon.fill"), Palette::fixedRed);
    resetRadios_->setVisible(page->resetRadios);
    takeOver_->setVisible(page->takeOver);
}

} // namespace veltrane
