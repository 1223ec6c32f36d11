/*
 * Shows one finding as a card and keeps it up to date with little work. setInputs() reduces the
 * old and the new inputs to a Shape, the things that decide which widgets exist: if the shapes
 * match, refreshTexts() writes the changed strings into the widgets that are there, otherwise
 * build() replaces the whole content. The member pointers to labels are shared by these two and
 * are valid only for the content built last. Clicks go out through the actions and change nothing
 * in the card itself; the owner answers with new inputs. The badge, chip and buttons paint
 * themselves, so their size hints must agree with what they paint.
 */
#include "OverviewFinding.hpp"
#include "QtText.hpp"

#include "WindowLoops.hpp"
#include "Cards.hpp"
#include "Environment.hpp"
#include "HostedMenu.hpp"
#include "InkText.hpp"
#include "OverviewRules.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QContextMenuEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMargins>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>
#include <vector>

namespace veltrane {


namespace {

// A card's text, which a flood can make thousands of words long: the layouts of the card, the list
// and the pane each ask its height for a width several times a pass, and each answer of a label
// lays the whole text out again. The answers are kept for the text and the look they were made of.
class FindingTextLabel : public InkLabel {
public:
    using InkLabel::InkLabel;

    // Compares the present look with the one the heights were measured for and drops them all on a
    // difference; then a known width is answered from the list and a new one is measured and
    // added. Nobody has to clear the cache by hand after setText() or setFont(). It works from a
    // const method, hence the mutable members.
    int heightForWidth(int width) const override {
        const Look look{text(), font(), wordWrap(), contentsMargins(), margin(), indent()};
        if (!(look == look_)) {
            look_ = look;
            heights_.clear();
        }
        for (const auto& [known, height] : heights_)
            if (known == width) return height;
        const int height = InkLabel::heightForWidth(width);
        // Four widths at most, and the one measured first goes first, however often it was asked
        // for: after 300, 310, 320 and 330, a request for 340 drops 300. At this length a plain
        // search through the vector is enough.
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        heights_.emplace_back(width, height);
        return height;
    }

private:
    // Whatever can change the height of the wrapped text belongs here. A property that is set on
    // these labels but missing from this list would leave old heights in use.
    struct Look {
        QString text;
        QFont font;
        bool wraps = false;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };
    mutable Look look_;
    mutable std::vector<std::pair<int, int>> heights_;
};

} // namespace

// Texts of findings carry names heard on the air and read from Mist: never markup.
static InkLabel* plainLabel(const QString& text, const QFont& font, Ink ink, bool wraps, QWidget* parent = nullptr) {
    auto* label = new FindingTextLabel(text, font, ink, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    return label;
}

// ---- the number badge ----

static constexpr double numberSide = 18;

// With an ink the badge is a filled disc, without one a ring. The number and the ink are fixed for
// the badge's life; both are part of the card's Shape, so a change in either makes a new badge.
FindingNumber::FindingNumber(int number, std::optional<ColorPair> ink, QWidget* parent)
    : QWidget(parent), number_(number), ink_(ink) {
    setObjectName("FindingNumber");
    setAccessibleName(QStringLiteral("Finding %1").arg(number));
    setFont(systemFont(10.5, QFont::DemiBold, true));
    setFixedSize(sizeHint());
}

QSize FindingNumber::sizeHint() const { return QSize(int(numberSide), int(numberSide)); }

void FindingNumber::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, numberSide, numberSide);
    if (ink_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve(*ink_, this));
        painter.drawEllipse(circle);
        // The number takes the surface colour, so that it looks cut out of the filled disc.
        painter.setPen(resolve(Theme::surface, this));
    } else {
        // The ring lies inside the circle's edge.
        const double line = 1.2;
        painter.setPen(QPen(resolve(Theme::muted, this), line));
        painter.setBrush(Qt::NoBrush);
        // Half the pen's width, 0.6, is taken off each side, because a pen is centred on its line:
        // the ring's outer edge then meets the circle of 18 and is not clipped.
        painter.drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        painter.setPen(resolve(Ink::primary(), this));
    }
    painter.setFont(font());
    painter.drawText(circle, Qt::AlignCenter, QString::number(number_));
}

// ---- the timeframe chip ----

static constexpr double chipPadX = 12, chipPadY = 5, chipGap = 6;

OverviewTimeframe::OverviewTimeframe(const QString& window, std::function<void()> clear, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName("OverviewTimeframe");
    setFont(textFont(TextStyle::callout));
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainToolTip(QStringLiteral("Back to the whole session")));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected once and reads clear_ at the click, so setWindow() can exchange the callback
    // without touching the connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (clear_) clear_();
    });
    setWindow(window, std::move(clear));
}

// The callback is replaced before the early return, so that a new one takes effect even when the
// window's text is the same. An empty callback disables the chip, and paintEvent() then draws it
// at 0.45 opacity.
void OverviewTimeframe::setWindow(const QString& window, std::function<void()> clear) {
    clear_ = std::move(clear);
    setEnabled(bool(clear_));
    setAccessibleName(QStringLiteral("Timeframe ") + window);
    if (window == text()) return;
    setPaintedText(*this, window);
    updateGeometry();
    update();
}

// Takes over the pixel size only, so the font passed in must have its size set in pixels.
static QFont digitsFont(const QFont& font) {
    QFont digits = systemFont(font.pixelSize(), QFont::Normal, true);
    return digits;
}

// Adds up the same pieces, in the same order, that paintEvent() advances over; a change in one
// needs the same change in the other. With a label of 70, digits of 90 and a mark of 10 the width
// is 70 + 6 + 90 + 6 + 10 + 24 = 206.
QSize OverviewTimeframe::sizeHint() const {
    const QFontMetricsF label(font()), digits(digitsFont(font()));
    const double mark = QFontMetricsF(textFont(TextStyle::caption, QFont::DemiBold)).height() * 0.7;
    const double width = label.horizontalAdvance(QStringLiteral("Timeframe")) + chipGap + digits.horizontalAdvance(text()) +
                         chipGap + mark + 2 * chipPadX;
    return QSize(int(std::ceil(width)), int(std::ceil(std::max(label.height(), digits.height()) + 2 * chipPadY)));
}

void OverviewTimeframe::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRectF capsule = insideBorderRect(QRectF(rect()));
    painter.setPen(QPen(resolve(Theme::hairline, this), 1));
    painter.setBrush(resolve(Theme::surface, this));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const QFontMetricsF label(font());
    const QFont digits = digitsFont(font());
    const QFontMetricsF digitMetrics(digits);
    // drawText() with a point takes the baseline, not the top. In a height of 30, a line of 18
    // with an ascent of 14 gives 6 + 14 = 20. The window's digits are drawn on the same baseline,
    // though their font is another.
    const double baseline = (height() - label.height()) / 2 + label.ascent();
    double x = chipPadX;
    painter.setFont(font());
    painter.setPen(resolve(Ink::secondary(), this));
    painter.drawText(QPointF(x, baseline), QStringLiteral("Timeframe"));
    x += label.horizontalAdvance(QStringLiteral("Timeframe")) + chipGap;
    painter.setFont(digits);
    painter.setPen(resolve(Ink::primary(), this));
    painter.drawText(QPointF(x, baseline), text());
    x += digitMetrics.horizontalAdvance(text()) + chipGap;
    // Must be the factor that sizeHint() used, or the cross would run into the right padding.
    const double mark = QFontMetricsF(textFont(TextStyle::caption, QFont::DemiBold)).height() * 0.7;
    drawSymbol(painter, "xmark", QRectF(x, (height() - mark) / 2, mark, mark), resolve(Ink::secondary(), this));
}

// ---- the card's text buttons ----

FindingButton::FindingButton(Look look, const QString& text, QWidget* parent) : QAbstractButton(parent), look_(look) {
    setPaintedText(*this, text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QFont callout = textFont(TextStyle::callout);
    setFont(look == Look::disclosure ? callout : systemFont(callout.pixelSize(), QFont::Normal, true));
    switch (look) {
    case Look::badge:
        setObjectName("windowBadge");
        setToolTip(plainToolTip(QStringLiteral("The verdict judges this window. Click for the whole session.")));
        break;
    case Look::link:
        setObjectName("timeLink");
        setToolTip(plainToolTip(QStringLiteral("Judge the session over this window")));
        break;
    case Look::disclosure: setObjectName("disclosure"); break;
    }
}

// Only the badge has padding, 8 at each side and 2 above and below. One more pixel of width is
// added after rounding up: a text of 50.2 makes a badge of 67 + 1 = 68 and a link of 51 + 1 = 52.
QSize FindingButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double padX = look_ == Look::badge ? 8 : 0, padY = look_ == Look::badge ? 2 : 0;
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 2 * padX)) + 1,
                 int(std::ceil(metrics.height() + 2 * padY)));
}

void FindingButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    switch (look_) {
    case Look::badge:
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve(Theme::border, this));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setPen(resolve(Ink::primary(), this));
        // The 8 is the horizontal padding of sizeHint().
        painter.drawText(QPointF(8, baseline), text());
        break;
    case Look::link: {
        painter.setPen(resolve(Theme::ink, this));
        painter.drawText(QPointF(0, baseline), text());
        // The font's underline position is measured down from the baseline. The line is kept at
        // least 1 thick, as a small font may ask for less, and runs the length of the text, not of
        // the widget.
        const double underline = baseline + metrics.underlinePos();
        painter.setPen(QPen(resolve(Theme::muted, this), std::max(1.0, metrics.lineWidth())));
        painter.drawLine(QPointF(0, underline), QPointF(metrics.horizontalAdvance(text()), underline));
        break;
    }
    case Look::disclosure:
        painter.setPen(resolve(Ink::secondary(), this));
        painter.drawText(QPointF(0, baseline), text());
        break;
    }
}

// ---- the card ----

namespace {
// The detail's block: indented 154 points, 8 below a hairline that runs from there to the right edge.
class DetailBlock : public QWidget {
public:
    explicit DetailBlock(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("findingDetail"); }

protected:
    // In a width of 600 the line runs from 154 for 446. A block narrower than the indent gets a
    // width of 0 and not a negative one.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(detailIndent, 0, std::max(0, width() - int(detailIndent)), 1),
                                resolve(Theme::hairline, this));
    }

public:
    // The point where the card's texts begin: the badge of 18, a gap of 12, the zone's 112 and
    // another gap of 12. It has to follow when one of these changes in build().
    static constexpr double detailIndent = 154;
};
} // namespace

// The tile comes first, since build() puts its content into the tile's body. The tile then stays
// for the card's life, and later builds replace only what is inside it.
OverviewFinding::OverviewFinding(Inputs inputs, Actions actions, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), actions_(std::move(actions)) {
    setObjectName("OverviewFinding");
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(12, this);
    tile->setObjectName("findingCard");
    frame->addWidget(tile);
    body_ = tile->body();
    build();
}

// Must cover whatever makes build() create different widgets or style them differently, apart from
// texts that refreshTexts() can write. Something that build() uses but neither of them handles
// would stay as it was until the next rebuild.
OverviewFinding::Shape OverviewFinding::shapeOf(const Inputs& inputs) {
    const auto& f = inputs.finding;
    Shape shape;
    shape.number = inputs.number;
    if (const auto outcome = OverviewRules::findingInk(f, inputs.decides)) shape.ink = BannerColors::forOutcome(*outcome).ink;
    // Text and help are both in the key, because refreshTexts() does not touch tags: a changed
    // tooltip alone is enough for a rebuild.
    for (const auto& tag : OverviewRules::tags(f)) shape.tags.push_back(tag.text + "\n" + tag.help);
    shape.link = int(OverviewRules::windowLink(f, inputs.active));
    shape.more = OverviewRules::hasMore(f);
    shape.open = inputs.open;
    // A closed card shows none of its detail: a flood's growing evidence changes nothing in it.
    const bool detail = shape.open && shape.more;
    shape.extra = detail && f.extraText().has_value();
    // Only the number of rows counts. On an open card, new words in three rows are written in
    // place, while a fourth row causes a rebuild.
    shape.evidence = detail ? f.evidence.size() : 0;
    shape.unconfirmed = detail && f.unconfirmed;
    return shape;
}

// The shapes are compared before the move, as the old inputs are gone after it. The menus are
// refreshed once inputs_ holds the new finding, since their entries are made from it, and whether
// or not the card is rebuilt.
void OverviewFinding::setInputs(Inputs inputs) {
    if (inputs == inputs_) return;
    const bool same = shapeOf(inputs) == shapeOf(inputs_);
    inputs_ = std::move(inputs);
    HostedMenu::refreshAll(this);
    if (same) return refreshTexts();
    build();
}

// Relies on the shapes being equal, so that each pointer is set or null just as the new finding
// needs it. Each text is compared first, so that an unchanged one causes no new layout.
void OverviewFinding::refreshTexts() {
    const auto& f = inputs_.finding;
    const auto set = [](QLabel* label, const std::string& text) {
        if (label && label->text() != qtText(text)) label->setText(qtText(text));
    };
    if (zone_ && zone_->text() != qtText(OverviewRules::zoneCaption(f))) zone_->setText(qtText(OverviewRules::zoneCaption(f)));
    set(title_, f.title);
    set(short_, f.shortText);
    if (link_) {
        // The badge shows the active window and the link the finding's own time, so the source
        // depends on which of the two build() made.
        const QString text = qtText(link_->look() == FindingButton::Look::badge ? inputs_.active.value_or("") : f.when.value_or(""));
        if (link_->text() != text) {
            setPaintedText(*link_, text);
            link_->updateGeometry();
        }
    }
    if (extra_) set(extra_, f.extraText().value_or(""));
    // The cells lie row by row, three to a row: index 7 is row 7 / 3 = 2, column 7 % 3 = 1. The
    // second bound keeps the row inside the evidence; on a closed card cells_ is empty and nothing
    // runs.
    for (std::size_t i = 0; i < cells_.size() && i / 3 < f.evidence.size(); ++i) set(cells_[i], f.evidence[i / 3][i % 3]);
}

std::vector<CopyItem> OverviewFinding::menuEntries() const {
    const auto filter = OverviewRules::copyFilter(inputs_.finding, inputs_.addresses);
    if (!filter) return {};
    return {CopyItem{"Copy Filter", *filter}};
}

QMenu* OverviewFinding::makeMenu(QWidget* parent) {
    // The filter of the finding's window as the card shows it when chosen: a live snapshot may move it
    // while the menu is open.
    const QPointer<OverviewFinding> card(this);
    return new HostedMenu(parent, QStringLiteral("findingMenu"),
                          [card] { return card ? card->menuEntries() : std::vector<CopyItem>{}; });
}

void OverviewFinding::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = makeMenu(this);
    // This deletes the menu when it closes. An empty menu is never opened and so never closes,
    // which is why it is deleted by hand below.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // popup() returns at once, unlike exec(), so the menu lives on after this method and cannot be
    // a local object.
    menu->popup(event->globalPos());
    // Up, it holds the window as a menu's loop would: a close meanwhile waits until it has gone.
    WindowLoops::hold(menu, this);
}

// Makes the content anew from inputs_, both at construction and after a change of shape. The
// widgets start without a parent and get one as their layouts are attached.
void OverviewFinding::build() {
    if (content_) {
        body_->removeWidget(content_);
        // Deleted later and not here, because the call can come from a click on a button inside
        // this very content, when its action leads the owner to setInputs(). Until the event loop
        // deletes it, the old content has to be out of the layout and hidden, or it would show
        // under the new one.
        content_->deleteLater();
        content_->hide();
    }
    const auto& f = inputs_.finding;
    // The old labels are about to go, and not every new content has them all: a closed card has no
    // extra text or cells. Cleared first, an absent one is null, which refreshTexts() tests for.
    zone_ = nullptr;
    title_ = short_ = extra_ = nullptr;
    link_ = nullptr;
    cells_.clear();
    content_ = new QWidget;
    content_->setObjectName("findingContent");
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    const QFont callout = textFont(TextStyle::callout);
    const auto inkOutcome = OverviewRules::findingInk(f, inputs_.decides);
    const std::optional<ColorPair> ink =
        inkOutcome ? std::optional<ColorPair>(BannerColors::forOutcome(*inkOutcome).ink) : std::nullopt;

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(new FindingNumber(inputs_.number, ink), 0, Qt::AlignTop);
    QFont zoneFont = systemFont(10.5, QFont::DemiBold);
    zoneFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* zone = new LineText(qtText(OverviewRules::zoneCaption(f)), zoneFont, ink ? Ink(*ink) : Ink::secondary());
    zone_ = zone;
    zone->setObjectName("findingZone");
    zone->setFixedWidth(112);
    // Our sans is wider than the column was drawn for: "RF ENVIRONMENT" shrinks a little to fit.
    zone->setMinimumScale(0.85);
    // On the number's middle, as the first baselines of the row meet.
    zone->setFixedHeight(int(numberSide));
    head->addWidget(zone, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setContentsMargins(0, 0, 0, 0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* title = plainLabel(qtText(f.title), textFont(TextStyle::callout, QFont::DemiBold), Ink::primary(), false);
    title->setObjectName("findingTitle");
    title_ = title;
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    for (const auto& tag : OverviewRules::tags(f)) {
        auto* label = new Tag(qtText(tag.text));
        label->setTextFormat(Qt::PlainText);
        label->setToolTip(plainToolTip(qtText(tag.help)));
        titleRow->addWidget(label, 0, Qt::AlignVCenter);
    }
    // The fixed 8 keeps a distance between the title or tags and the controls even when the
    // stretch shrinks to nothing.
    titleRow->addSpacing(8);
    titleRow->addStretch(1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(20);
    controls->setContentsMargins(0, 0, 0, 0);
    // At most one of badge and link exists. The optional is dereferenced without a test in either
    // case, so windowLink() must answer badge only with an active window, and timeLink only for a
    // finding with a time text.
    switch (OverviewRules::windowLink(f, inputs_.active)) {
    case OverviewRules::WindowLink::badge: {
        auto* badge = new FindingButton(FindingButton::Look::badge, qtText(*inputs_.active));
        link_ = badge;
        // Reads the actions and inputs at the click, not at the build. That is why inputs_.clears
        // need not be part of the Shape: a change in it takes effect without a rebuild.
        connect(badge, &QAbstractButton::clicked, this, [this] {
            if (actions_.clearWindow && inputs_.clears) actions_.clearWindow();
        });
        controls->addWidget(badge, 0, Qt::AlignVCenter);
        break;
    }
    case OverviewRules::WindowLink::timeLink: {
        auto* link = new FindingButton(FindingButton::Look::link, qtText(*f.when));
        link_ = link;
        // As with the badge, the window is the one the finding has at the click, which may have
        // moved since the link was made. Nothing happens when it has none.
        connect(link, &QAbstractButton::clicked, this, [this] {
            if (actions_.selectWindow && inputs_.selects && inputs_.finding.window)
                actions_.selectWindow(*inputs_.finding.window);
        });
        controls->addWidget(link, 0, Qt::AlignVCenter);
        break;
    }
    case OverviewRules::WindowLink::none: break;
    }
    const bool more = OverviewRules::hasMore(f);
    if (more) {
        auto* disclosure = new FindingButton(FindingButton::Look::disclosure,
                                             inputs_.open ? QStringLiteral("Hide") : QStringLiteral("Why?"));
        // The card does not open itself. The owner has to come back with a changed open flag,
        // which is in the Shape and so brings the detail and the other caption.
        connect(disclosure, &QAbstractButton::clicked, this, [this] {
            if (actions_.toggle) actions_.toggle();
        });
        controls->addWidget(disclosure, 0, Qt::AlignVCenter);
    }
    titleRow->addLayout(controls);
    texts->addLayout(titleRow);
    auto* shortText = plainLabel(qtText(f.shortText), callout, Ink::secondary(), true);
    shortText->setObjectName("findingShort");
    short_ = shortText;
    texts->addWidget(shortText);
    // Extra height, while the card grows to what it needs, goes below the texts.
    texts->addStretch(1);
    head->addLayout(texts, 1);
    stack->addLayout(head);

    // The same condition as the detail in shapeOf(); the two must stay alike, or an open card
    // would miss changes in its evidence.
    if (inputs_.open && more) {
        auto* detail = new DetailBlock;
        auto* block = new QVBoxLayout(detail);
        block->setContentsMargins(int(DetailBlock::detailIndent), 8, 0, 0);
        block->setSpacing(8);
        if (const auto extra = f.extraText()) {
            auto* label = plainLabel(qtText(*extra), callout, Ink::secondary(), true);
            label->setObjectName("findingMore");
            extra_ = label;
            block->addWidget(label);
        }
        if (!f.evidence.empty()) {
            auto* grid = new QWidget;
            grid->setObjectName("evidence");
            auto* cells = new QGridLayout(grid);
            cells->setContentsMargins(0, 0, 0, 0);
            cells->setHorizontalSpacing(16);
            cells->setVerticalSpacing(4);
            for (int r = 0; r < int(f.evidence.size()); ++r) {
                const auto& row = f.evidence[std::size_t(r)];
                for (int c = 0; c < 3; ++c) {
                    auto* cell = plainLabel(qtText(row[std::size_t(c)]), callout, c == 1 ? Ink::primary() : Ink::secondary(), false);
                    // Only the middle column can be selected with the mouse.
                    if (c == 1) cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
                    // The order here, all three columns of a row before the next row, is what
                    // refreshTexts() counts on to find a cell's text.
                    cells_.push_back(cell);
                    cells->addWidget(cell, r, c, Qt::AlignLeft | Qt::AlignTop);
                }
            }
            // The empty fourth column takes the spare width and keeps the three real ones
            // together.
            cells->setColumnStretch(3, 1);
            block->addWidget(grid);
        }
        stack->addWidget(detail);
        if (f.unconfirmed) {
            auto* line = plainLabel(QStringLiteral("Rule not yet confirmed in a recording."), callout, Ink::secondary(), true);
            line->setObjectName("unconfirmedLine");
            // Stands outside the detail's block, so it needs the same indent of its own to line up
            // with it.
            line->setContentsMargins(int(DetailBlock::detailIndent), 0, 0, 0);
            stack->addWidget(line);
        }
    }
    body_->addWidget(content_);
    // Shown in the same call that hid the old content, so the card does not wait for a later pass
    // to have something in it.
    content_->show();
}

} // namespace veltrane
