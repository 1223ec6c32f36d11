#include "OverviewVerdict.hpp"
#include "QtText.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "OverviewFinding.hpp"
#include "OverviewPath.hpp"
#include "Palette.hpp"
#include "PaneSymbols.hpp"
#include "TextStyles.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace veltrane {


static BannerColors colorsOf(const OverviewRules::BannerSet& set) {
    switch (set.kind) {
    case OverviewRules::BannerSet::Kind::green: return BannerColors::green;
    case OverviewRules::BannerSet::Kind::grey: return BannerColors::grey;
    case OverviewRules::BannerSet::Kind::outcome: return BannerColors::forOutcome(set.outcome);
    }
    return BannerColors::grey;
}

static Ink inkOf(OverviewRules::ChipLook::Tint tint) {
    switch (tint) {
    case OverviewRules::ChipLook::Tint::primary: return Ink::primary();
    case OverviewRules::ChipLook::Tint::green: return Palette::green;
    case OverviewRules::ChipLook::Tint::amber: return Palette::amber;
    case OverviewRules::ChipLook::Tint::red: return Palette::red;
    }
    return Ink::primary();
}

static QString capitals(const std::optional<std::string>& text) { return text ? qtText(*text).toUpper() : QString(); }

// ---- the banner ----

OverviewBanner::OverviewBanner(const BannerColors& colors, const OverviewRules::BannerTexts& texts, QWidget* trailing,
                               QWidget* parent)
    : QWidget(parent), colors_(colors), texts_(texts) {
    setObjectName("OverviewBanner");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(18);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->setContentsMargins(0, 0, 0, 0);
    overline_ = new LineText(capitals(texts.overline), textFont(TextStyle::caption, QFont::DemiBold), Ink(colors.ink), this);
    overline_->setObjectName("bannerOverline");
    overline_->setLetterSpacing(0.8);
    overline_->setVisible(texts.overline.has_value());
    title_ = new LineText(qtText(texts.title), systemFont(38, QFont::Bold), Ink::primary(), this);
    title_->setObjectName("bannerTitle");
    title_->setLetterSpacing(-0.6);
    title_->setMinimumScale(0.7);
    line_ = new LineText(qtText(texts.line.value_or("")), systemFont(15), Ink::secondary(), this);
    line_->setObjectName("bannerLine");
    line_->setToolTip(plainToolTip(qtText(texts.line.value_or(std::string()))));
    line_->setVisible(texts.line.has_value());
    left->addWidget(overline_);
    left->addWidget(title_);
    left->addWidget(line_);
    row->addLayout(left, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignBottom | Qt::AlignRight);
    }
}

void OverviewBanner::setBanner(const BannerColors& colors, const OverviewRules::BannerTexts& texts) {
    if (colors == colors_ && texts == texts_) return;
    if (!(colors == colors_)) overline_->setInk(Ink(colors.ink));
    colors_ = colors;
    if (texts.overline != texts_.overline) {
        overline_->setText(capitals(texts.overline));
        overline_->setVisible(texts.overline.has_value());
    }
    if (texts.title != texts_.title) title_->setText(qtText(texts.title));
    if (texts.line != texts_.line) {
        line_->setText(qtText(texts.line.value_or("")));
        line_->setToolTip(plainToolTip(qtText(texts.line.value_or(std::string()))));
        line_->setVisible(texts.line.has_value());
    }
    texts_ = texts;
}

// ---- chips ----

namespace {
class ChipView : public QWidget {
public:
    explicit ChipView(const OverviewModel::Chip& chip, QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName("chip");
        const auto look = OverviewRules::chipLook(chip.kind);
        const QFont font = textFont(TextStyle::callout);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        if (look.symbol) {
            auto* mark = new SymbolView(*look.symbol, QFontMetricsF(font).height() * 0.8, inkOf(look.tint), this);
            row->addWidget(mark, 0, Qt::AlignVCenter);
        }
        auto* text = new InkLabel(qtText(chip.text), font, inkOf(look.tint), this);
        text->setTextFormat(Qt::PlainText);
        text->setObjectName("chipText");
        text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(text, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};
} // namespace

OverviewChips::OverviewChips(std::vector<OverviewModel::Chip> chips, QWidget* parent)
    : QWidget(parent), chips_(std::move(chips)), column_(new QVBoxLayout(this)) {
    setObjectName("OverviewChips");
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    build();
}

void OverviewChips::setChips(std::vector<OverviewModel::Chip> chips) {
    if (chips == chips_) return;
    chips_ = std::move(chips);
    build();
}

void OverviewChips::build() {
    while (auto* item = column_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& chip : chips_) {
        auto* view = new ChipView(chip, this);
        column_->addWidget(view, 0, Qt::AlignRight);
        view->show();
    }
    setVisible(!chips_.empty());
}

OverviewReconnectNeeded::OverviewReconnectNeeded(std::vector<OverviewModel::Chip> chips, QWidget* parent) : QWidget(parent) {
    setObjectName("OverviewReconnectNeeded");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    chips_ = new OverviewChips(std::move(chips));
    auto* trailing = new QWidget;
    auto* column = new QVBoxLayout(trailing);
    column->setContentsMargins(0, 0, 0, 4);
    column->addWidget(chips_, 0, Qt::AlignRight);
    stack->addWidget(new OverviewBanner(BannerColors::amber, OverviewRules::reconnectTexts(), trailing, this));
}

void OverviewReconnectNeeded::setChips(std::vector<OverviewModel::Chip> chips) { chips_->setChips(std::move(chips)); }

// ---- the next step ----

OverviewNext::OverviewNext(OverviewModel::Next next, QWidget* parent) : QWidget(parent), next_(std::move(next)) {
    setObjectName("OverviewNext");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(14, this);
    tile->setObjectName("nextCard");
    frame->addWidget(tile);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    tile->body()->addLayout(row);
    const QFont font = textFont(TextStyle::body, QFont::DemiBold);
    mark_ = new SymbolView(next_.ready ? "checkmark.circle.fill" : "circle.dashed", QFontMetricsF(font).height(),
                           next_.ready ? Ink(Palette::green) : Ink(Palette::amber), this);
    line_ = new InkLabel(qtText(next_.line), font, Ink::primary(), this);
    line_->setObjectName("nextLine");
    line_->setTextFormat(Qt::PlainText);
    line_->setWordWrap(true);
    row->addWidget(mark_, 0, Qt::AlignTop);
    row->addWidget(line_, 1, Qt::AlignTop);
}

void OverviewNext::setNext(OverviewModel::Next next) {
    if (next == next_) return;
    next_ = std::move(next);
    mark_->setSymbol(next_.ready ? "checkmark.circle.fill" : "circle.dashed",
                     next_.ready ? Ink(Palette::green) : Ink(Palette::amber));
    line_->setText(qtText(next_.line));
}

// ---- the findings list ----

FindingsList::FindingsList(QWidget* parent) : QScrollArea(parent) {
    setObjectName("findingsList");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column of cards is sized here, to the viewport's width and the cards' whole height.
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    inner_ = new QWidget;
    inner_->setObjectName("findingsColumn");
    cards_ = new QVBoxLayout(inner_);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(0);
    setWidget(inner_);
    viewport()->setAutoFillBackground(false);
    inner_->setAutoFillBackground(false);
    inner_->installEventFilter(this);
}

void FindingsList::setHeightRule(OverviewRules::ListHeight rule) {
    if (rule == rule_) return;
    rule_ = rule;
    fit();
}

int FindingsList::cardsHeight(int upTo) const {
    const int width = std::max(1, viewport()->width());
    int height = 0;
    for (int i = 0; i < cards_->count() && i < upTo; ++i) {
        auto* card = cards_->itemAt(i)->widget();
        if (!card) continue;
        const int h = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        height += std::max(h, card->minimumHeight());
    }
    return height;
}

void FindingsList::fit() {
    if (fitting_) return;
    fitting_ = true;
    const bool steady = rule_ == OverviewRules::ListHeight::firstTwo;
    setVerticalScrollBarPolicy(steady ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int whole = cardsHeight(cards_->count());
    inner_->resize(std::max(1, viewport()->width()), whole);
    setFixedHeight(steady ? cardsHeight(2) : whole);
    if (!steady) verticalScrollBar()->setValue(0);
    fitting_ = false;
}

QSize FindingsList::sizeHint() const { return QSize(inner_->sizeHint().width(), height()); }
QSize FindingsList::minimumSizeHint() const { return QSize(0, height()); }

void FindingsList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fit();
}

bool FindingsList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inner_ && event->type() == QEvent::LayoutRequest) fit();
    return QScrollArea::eventFilter(watched, event);
}

// ---- the verdict block ----

OverviewVerdict::OverviewVerdict(Inputs inputs, Actions actions, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), actions_(std::move(actions)) {
    setObjectName("OverviewVerdict");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* trailing = new QWidget;
    trailing->setObjectName("bannerTrailing");
    auto* column = new QVBoxLayout(trailing);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(6);
    chips_ = new OverviewChips({}, trailing);
    timeframe_ = new OverviewTimeframe(QString(), {}, trailing);
    notSeen_ = new QWidget(trailing);
    notSeen_->setObjectName("notSeen");
    auto* notSeenRow = new QHBoxLayout(notSeen_);
    notSeenRow->setContentsMargins(0, 0, 0, 0);
    notSeenRow->setSpacing(6);
    const QFont callout = textFont(TextStyle::callout);
    notSeenMark_ = new SymbolView("exclamationmark.triangle.fill", QFontMetricsF(callout).height() * 0.8,
                                  Ink(Palette::amber), notSeen_);
    notSeenText_ = new InkLabel(QString(), callout, Ink(Palette::amber), notSeen_);
    notSeenText_->setObjectName("notSeenText");
    notSeenRow->addWidget(notSeenMark_, 0, Qt::AlignVCenter);
    notSeenRow->addWidget(notSeenText_, 0, Qt::AlignVCenter);
    column->addWidget(chips_, 0, Qt::AlignRight);
    column->addWidget(timeframe_, 0, Qt::AlignRight);
    column->addWidget(notSeen_, 0, Qt::AlignRight);

    const auto& verdict = inputs_.verdict;
    banner_ = new OverviewBanner(colorsOf(OverviewRules::bannerSet(verdict)), OverviewRules::bannerTexts(verdict), trailing, this);
    stack->addWidget(banner_);
    pathSlot_ = new QVBoxLayout;
    pathSlot_->setContentsMargins(0, 10, 0, 8);
    stack->addLayout(pathSlot_);
    list_ = new FindingsList(this);
    stack->addWidget(list_);
    apply();
}

void OverviewVerdict::setPath(const OverviewModel& model) {
    if (path_) {
        path_->setModel(model);
        return;
    }
    path_ = new OverviewPath(model, this);
    pathSlot_->addWidget(path_);
}

void OverviewVerdict::setInputs(Inputs inputs) {
    if (inputs == inputs_) return;
    inputs_ = std::move(inputs);
    apply();
}

void OverviewVerdict::apply() {
    const auto& verdict = inputs_.verdict;
    banner_->setBanner(colorsOf(OverviewRules::bannerSet(verdict)), OverviewRules::bannerTexts(verdict));
    chips_->setChips(inputs_.chips);
    if (verdict.window) {
        std::function<void()> clear;
        if (inputs_.clears) clear = [this] {
            if (actions_.clearWindow) actions_.clearWindow();
        };
        timeframe_->setWindow(qtText(*verdict.window), std::move(clear));
    }
    timeframe_->setVisible(verdict.window.has_value());
    if (inputs_.notSeen) {
        const auto warning = OverviewRules::notSeenWarning(*inputs_.notSeen, inputs_.searching);
        notSeenText_->setText(qtText(warning.text));
        notSeenMark_->setSymbol(warning.symbol, Ink(Palette::amber));
    }
    notSeen_->setVisible(inputs_.notSeen.has_value());

    // The cards by rule: kept ones are updated, new ones made, gone ones removed, then laid in order.
    std::map<RuleName, OverviewFinding*> kept;
    std::vector<OverviewFinding*> order;
    bool anyOpen = false;
    for (std::size_t i = 0; i < verdict.findings.size(); ++i) {
        const auto& finding = verdict.findings[i];
        const bool open = inputs_.open.contains(finding.rule);
        anyOpen = anyOpen || open;
        OverviewFinding::Inputs card{finding,
                                     int(i + 1),
                                     finding.supportsLead(verdict),
                                     open,
                                     inputs_.activeRule == finding.rule ? verdict.window : std::nullopt,
                                     inputs_.selects,
                                     inputs_.clears,
                                     inputs_.addresses};
        OverviewFinding* widget = nullptr;
        if (auto found = cards_.find(finding.rule); found != cards_.end()) {
            widget = found->second;
            cards_.erase(found);
            widget->setInputs(std::move(card));
        } else {
            const RuleName rule = finding.rule;
            OverviewFinding::Actions actions{
                [this, rule](const TimeWindow& window) {
                    if (actions_.selectWindow) actions_.selectWindow(rule, window);
                },
                [this] {
                    if (actions_.clearWindow) actions_.clearWindow();
                },
                [this, rule] {
                    if (actions_.toggle) actions_.toggle(rule);
                }};
            widget = new OverviewFinding(std::move(card), std::move(actions), list_->widget());
        }
        kept.emplace(finding.rule, widget);
        order.push_back(widget);
    }
    for (auto& [rule, gone] : cards_) {
        list_->cards()->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    cards_ = std::move(kept);
    bool inOrder = list_->cards()->count() == int(order.size());
    for (int i = 0; inOrder && i < int(order.size()); ++i) inOrder = list_->cards()->itemAt(i)->widget() == order[std::size_t(i)];
    if (!inOrder) {
        for (auto* card : order) list_->cards()->removeWidget(card);
        for (auto* card : order) list_->cards()->addWidget(card);
        for (auto* card : order) card->show();
    }
    list_->setVisible(!order.empty());
    list_->setHeightRule(OverviewRules::listHeight(inputs_.steady, order.size(), anyOpen));
}

} // namespace veltrane
