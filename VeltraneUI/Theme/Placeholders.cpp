/*
 * Builds fixed pane content from child widgets in Qt layouts: a centred message in a dashed box, a
 * row of figures with rules between them, and fact rows dealt out over grids side by side. The
 * constructors do all the building, and the layouts then place the children. The small symbol and
 * rule widgets and the dashed outline are painted by hand, and each paint resolves its colour
 * against the widget being drawn instead of keeping one.
 */
#include "Placeholders.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "PageLayout.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrane {

namespace {
class SymbolView : public QWidget {
public:
    SymbolView(QString symbol, double side, Ink ink, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)), ink_(ink) {
        // A fractional side rounds up, so the symbol never gets less room than asked: 33.2 gives a
        // 34 by 34 widget.
        setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawSymbol(painter, symbol_.toStdString(), QRectF(rect()), resolve(ink_, this));
    }

private:
    QString symbol_;
    Ink ink_;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setObjectName("statDivider");
        setFixedWidth(1);
        // Expanding upright lets the rule fill the row's height, while the figures beside it keep
        // to the top.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), resolve(Theme::hairline, this)); }
};
} // namespace

EmptyState::EmptyState(const QString& symbol, const QString& title, std::optional<QString> text, QWidget* actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName("emptyState");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(10);
    auto* glyph = new SymbolView(symbol, 34, Ink::secondary(), this);
    glyph->setObjectName("symbol");
    stack->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* titleLabel = new InkLabel(title, textFont(TextStyle::body, QFont::DemiBold), Ink::primary(), this);
    titleLabel->setObjectName("title");
    stack->addWidget(titleLabel, 0, Qt::AlignHCenter);
    // Without a text no label is added, so the stack leaves no empty line or extra spacing between
    // title and actions.
    if (text) {
        auto* body = new InkLabel(*text, textFont(TextStyle::body), Ink::secondary(), this);
        body->setObjectName("text");
        body->setWordWrap(true);
        body->setAlignment(Qt::AlignHCenter);
        body->setMaximumWidth(440);
        stack->addWidget(body, 0, Qt::AlignHCenter);
    }
    // Adding the widget to the layout makes it a child of this one, which then deletes it; null
    // means no actions.
    if (actions) stack->addWidget(actions, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void EmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(resolve(Theme::outline, this), 1.0);
    // Dash lengths count in pen widths: at width 1 this is 4 drawn, 4 left out. A wider pen would
    // stretch both.
    pen.setDashPattern({4, 4});
    painter.setPen(pen);
    painter.drawRoundedRect(insideBorderRect(QRectF(rect())), 5.5, 5.5);
}

Stat::Stat(const StatValue& stat, QWidget* parent) : QWidget(parent) {
    setObjectName("stat");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* label = new LineText(stat.label, textFont(TextStyle::caption), Ink::secondary(), this);
    label->setObjectName("label");
    stack->addWidget(label);
    // DejaVu's digits have one width already: no separate digit form is needed.
    value_ = new LineText(stat.value, systemFont(20, QFont::DemiBold),
                          stat.valueColor ? Ink(*stat.valueColor) : Ink::primary(), this);
    value_->setObjectName("value");
    // The 20 of the font may shrink to 14 (20 * 0.7) for a long value.
    value_->setMinimumScale(0.7);
    stack->addWidget(value_);
    // A figure without a note gets no placeholder line, so it is shorter than its neighbours that
    // have one.
    if (stat.note) {
        auto* note = new LineText(*stat.note, textFont(TextStyle::caption), Ink::secondary(), this);
        note->setObjectName("note");
        stack->addWidget(note);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

StatStrip::StatStrip(const std::vector<StatValue>& stats, QWidget* parent) : QWidget(parent) {
    setObjectName("statStrip");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < stats.size(); ++i) {
        // The rule goes before each figure except the first: three figures get two rules, one
        // figure or none gets no rule.
        if (i > 0) row->addWidget(new Divider(this));
        auto* padded = new QWidget(this);
        auto* pad = new QVBoxLayout(padded);
        pad->setContentsMargins(18, 12, 18, 12);
        pad->addWidget(new Stat(stats[i], padded));
        // Equal stretch shares out the width left by the rules: at 302 wide, three figures with
        // two rules get 100 each, 64 of it inside the padding, if their minimum widths allow. The
        // top alignment keeps the labels on one line when only some figures have a note.
        row->addWidget(padded, 1, Qt::AlignTop);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

FactColumns::FactColumns(const FactRows& rows, int columns, double labelWidth, QWidget* parent) : QWidget(parent) {
    setObjectName("factColumns");
    // This only logs; the count goes on unchanged to factColumnRanges, which decides the split.
    if (columns < 1) qWarning() << "fact columns: asked for" << columns << "columns, showing one";
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    // Each range is half open: begin 0 and end 3 copy rows 0, 1 and 2 into a grid of their own.
    for (const auto& [begin, end] : factColumnRanges(rows.size(), columns)) {
        const FactRows part(rows.begin() + std::ptrdiff_t(begin), rows.begin() + std::ptrdiff_t(end));
        row->addWidget(new FactGrid(part, labelWidth, this), 1, Qt::AlignTop);
    }
}

} // namespace veltrane
