/*
 * Lets the user choose a roam target, automatic, channel or one access point, from a button that
 * opens a popup list. Free functions turn the model's access points into plain row values, and the
 * list builds its widgets from those. Neither the list nor the menu keeps a choice of its own: a
 * click goes to the model, whose signals then refresh both. While the model offers no access
 * point, a picker with two choices stands in for the button. The menu's open_ flag is changed
 * before the popup is hidden, because the popup reports its hiding back to the menu.
 */
#include "RoamMenu.hpp"

#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "SheetParts.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include "host/Notation.hpp"
#include "mist/MistDeviceStats.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {

using newsession::RoamAP;
using newsession::RoamChoice;
using newsession::RoamChoiceAP;
using newsession::RoamChoiceAutomatic;
using newsession::RoamChoiceChannel;

// Text for the closed button. For an access point it is the name, or the MAC address if it has no
// name, or just "AP" when the chosen one cannot be given.
std::string roamChoiceText(const RoamChoice& choice, const std::optional<RoamAP>& chosen) {
    if (std::holds_alternative<RoamChoiceAutomatic>(choice)) return "Automatic";
    if (std::holds_alternative<RoamChoiceChannel>(choice)) return "Channel";
    if (!chosen) return "AP";
    return chosen->ap.name ? *chosen->ap.name : chosen->mac.description();
}

// Places other than Own and Other are taken as neighbours. A band that is missing or has no name
// reads "its band".
static std::string headingOf(const RoamAP::Place& place, const std::optional<std::string>& clientBand) {
    if (std::holds_alternative<RoamAP::Own>(place)) return "The client’s AP";
    if (std::holds_alternative<RoamAP::Other>(place)) return "Other APs";
    return "Heard by the client’s AP on " + mistBandName(clientBand).value_or("its band");
}

// Gives one value for each access point, in the order received. A heading stands on the first row
// of a run: places own, neighbour, neighbour, other put headings on rows 1, 2 and 4. The input
// must already be grouped by place, or a heading would appear again.
std::vector<RoamRowValue> roamRows(const std::vector<RoamAP>& shown, const std::optional<MACAddress>& clientAP,
                                   const std::optional<std::string>& clientBand, const RoamChoice& choice) {
    std::vector<RoamRowValue> rows;
    rows.reserve(shown.size());
    std::optional<std::string> previous;
    for (const RoamAP& entry : shown) {
        RoamRowValue row;
        row.mac = entry.mac;
        row.title = entry.ap.name ? *entry.ap.name : entry.mac.description();
        // Signal strength is shown just for neighbours that have one; other rows have no detail
        // text.
        if (const auto* neighbour = std::get_if<RoamAP::Neighbor>(&entry.place); neighbour && neighbour->rssi)
            row.detail = Notation::dBm(double(*neighbour->rssi));
        const auto* ap = std::get_if<RoamChoiceAP>(&choice);
        row.selected = ap && ap->mac == entry.mac;
        // Without a client AP there is nothing for the places to relate to, so the list goes
        // without headings.
        if (clientAP) {
            std::string heading = headingOf(entry.place, clientBand);
            // An empty optional is unequal to any string, so the first row gets its heading
            // without a special case. The text is copied into the row before it is moved into
            // previous.
            if (heading != previous) row.heading = heading;
            previous = std::move(heading);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Up to 8 rows stand in the column at their full height; from 9 on they scroll in an area 320
// high. The height is set for the scrolled kind alone, so read it just there.
RoamListArea roamListArea(std::size_t entries) {
    if (entries == 0) return {RoamListArea::Kind::none, std::nullopt};
    if (entries <= 8) return {RoamListArea::Kind::column, std::nullopt};
    return {RoamListArea::Kind::scrolled, 320};
}

RoamRow::RoamRow(const QString& title, std::optional<QString> detail, bool selected, QWidget* parent)
    : QAbstractButton(parent), detail_(std::move(detail)), selected_(selected) {
    setObjectName("roamRow");
    setPaintedText(*this, title);
    setFont(textFont(TextStyle::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    // The selected trait.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

// The accessible description changes along with the tick, so that a screen reader learns of the
// selection too. An unchanged state returns early and causes no repaint.
void RoamRow::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

QColor RoamRow::backgroundColor() const {
    return selected_ ? withAlpha(resolve(Ink::accent(), this), 0.14) : QColor(Qt::transparent);
}

static constexpr double checkSide = 12;

// Adds up the same parts that paintEvent lays out: margin 12, tick 12, gap 8, title, gap 8, margin
// 12. A title of 100 gives 152, and a detail of 40 makes it 192. Change the numbers in both places
// together.
QSize RoamRow::sizeHint() const {
    const QFontMetricsF metrics(font());
    double width = 12 + checkSide + 8 + metrics.horizontalAdvance(text()) + 8 + 12;
    if (detail_) width += metrics.horizontalAdvance(*detail_);
    return {int(std::ceil(width)), int(std::ceil(metrics.height() + 12))};
}

void RoamRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    const QFontMetricsF metrics(font());
    const double middle = height() / 2.0;
    // The tick's room is kept on unselected rows too, so the titles line up.
    if (selected_) drawSymbol(painter, "checkmark", QRectF(12, middle - checkSide / 2, checkSide, checkSide), resolve(Ink::primary(), this));
    // Detail goes first, from the right edge, and the title gets what is left. In a row 340 wide
    // with a detail of 50, right starts at 328 and drops to 270; the title starts at 32 and is cut
    // with an ellipsis beyond 238.
    double right = width() - 12;
    if (detail_) {
        const double detailWidth = metrics.horizontalAdvance(*detail_);
        painter.setPen(resolve(Ink::secondary(), this));
        // drawText with a point takes the baseline, so the ascent is added to the top of the
        // centred line.
        painter.drawText(QPointF(right - detailWidth, middle - metrics.height() / 2 + metrics.ascent()), *detail_);
        right -= detailWidth + 8;
    }
    const double left = 12 + checkSide + 8;
    painter.setPen(resolve(Ink::primary(), this));
    painter.drawText(QPointF(left, middle - metrics.height() / 2 + metrics.ascent()),
                     metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, right - left)));
}

// The list's search bar: the magnifier and a plain field.
static QWidget* searchBar(QLineEdit*& field, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName("roamList.search");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    const double side = QFontMetricsF(textFont(TextStyle::body)).height() * 0.8;
    row->addWidget(new SymbolMark("magnifyingglass", Ink::secondary(), side, bar));
    field = new QLineEdit(bar);
    field->setObjectName("roamList.filter");
    field->setPlaceholderText(QStringLiteral("Search APs"));
    field->setFrame(false);
    QPalette clear = field->palette();
    // A clear base colour lets the popup's surface show through the field.
    clear.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(clear);
    field->setFont(textFont(TextStyle::body));
    row->addWidget(field, 1);
    bar->setMinimumHeight(32);
    return bar;
}

NewSessionRoamList::NewSessionRoamList(NewSessionModel& model, std::function<void()> done, QWidget* parent)
    : QWidget(parent), model_(model), done_(std::move(done)) {
    setObjectName("roamList");
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    automatic_ = new RoamRow(QStringLiteral("Automatic"), std::nullopt, false, this);
    automatic_->setObjectName("roamList.automatic");
    column->addWidget(automatic_);
    column->addWidget(new SheetDivider(this));
    column->addWidget(searchBar(filter_, this));
    column->addWidget(new SheetDivider(this));
    area_ = new QWidget(this);
    area_->setObjectName("roamList.aps");
    areaLayout_ = new QVBoxLayout(area_);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    areaLayout_->setSpacing(0);
    column->addWidget(area_);
    column->addWidget(new SheetDivider(this));
    channel_ = new RoamRow(QStringLiteral("Channel"), std::nullopt, false, this);
    channel_->setObjectName("roamList.channel");
    column->addWidget(channel_);

    connect(automatic_, &QAbstractButton::clicked, this, [this] { choose(RoamChoiceAutomatic{}); });
    connect(channel_, &QAbstractButton::clicked, this, [this] { choose(RoamChoiceChannel{}); });
    // textEdited comes from the user's typing and not from setText, so when refresh writes the
    // model's filter into the field, it is not sent back to the model.
    connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setAPFilter(text.toStdString()); });
    // One loop can connect all of these because the signals have the same pointer type; one with
    // other parameters needs its own connect.
    for (const auto changed : {&NewSessionModel::apFilterChanged, &NewSessionModel::roamChoiceChanged, &NewSessionModel::apsChanged,
                               &NewSessionModel::neighborsChanged, &NewSessionModel::selectedChanged,
                               &NewSessionModel::selectedStatsChanged, &NewSessionModel::useMistChanged})
        connect(&model, changed, this, &NewSessionRoamList::refresh);
    refresh();
}

// The model is told first; its signal may rebuild the rows, including the one whose click is still
// running. Then done_ closes the popup, which is deleted later, so this list is still alive when
// the call returns.
void NewSessionRoamList::choose(RoamChoice choice) {
    model_.chooseRoam(std::move(choice));
    if (done_) done_();
}

// The search goes through all levels, so rows inside the scroll area are found as well. Rows that
// refresh has taken out no longer have area_ above them and are not returned.
std::vector<RoamRow*> NewSessionRoamList::apRows() const {
    std::vector<RoamRow*> rows;
    for (auto* row : area_->findChildren<RoamRow*>()) rows.push_back(row);
    return rows;
}

static QLabel* roamHeading(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setObjectName("roamList.heading");
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(TextStyle::caption));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(12, 8, 12, 2);
    return label;
}

// Rebuilds the whole list of access points from the model and updates the two fixed rows in place.
// It runs on any of the signals connected in the constructor, including while a click on one of
// its own rows is being handled.
void NewSessionRoamList::refresh() {
    const QString typed = QString::fromStdString(model_.apFilter());
    // Text is set just when it differs, as setText would move the cursor to the end while the user
    // types in the middle of the filter.
    if (filter_->text() != typed) filter_->setText(typed);
    const RoamChoice& choice = model_.roamChoice();
    automatic_->setSelected(std::holds_alternative<RoamChoiceAutomatic>(choice));
    channel_->setSelected(std::holds_alternative<RoamChoiceChannel>(choice));

    // The access points anew. A row may be the sender of the click that brought this refresh: rows leave now and are
    // deleted once it has returned.
    while (QLayoutItem* item = areaLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands over the layout item but does not touch its widget, so the two are disposed
        // of separately.
        delete item;
    }
    // The old scroll area is now waiting for deletion. Clearing the pointer makes it tell, at the
    // end of this method, whether the new list scrolls.
    scroll_ = nullptr;
    const auto shown = model_.shownRoamAPs();
    const RoamListArea place = roamListArea(shown.size());
    if (place.kind == RoamListArea::Kind::none) {
        auto* none = new QLabel(QStringLiteral("No AP by that name."), area_);
        none->setObjectName("roamList.none");
        none->setTextFormat(Qt::PlainText);
        none->setFont(textFont(TextStyle::body));
        none->setForegroundRole(QPalette::PlaceholderText);
        none->setContentsMargins(12, 12, 12, 12);
        areaLayout_->addWidget(none);
        return;
    }
    // Rows go straight into area_ unless the list scrolls; then both pointers move to a holder
    // inside the scroll area, and the loop below need not know the difference.
    QWidget* holder = area_;
    QVBoxLayout* rowsLayout = areaLayout_;
    if (place.kind == RoamListArea::Kind::scrolled) {
        scroll_ = new QScrollArea(area_);
        scroll_->setObjectName("roamList.scroll");
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll_->setFixedHeight(*place.height);
        holder = new QWidget;
        holder->setAutoFillBackground(false);
        rowsLayout = new QVBoxLayout(holder);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        // The holder was made without a parent; the scroll area owns it from here.
        scroll_->setWidget(holder);
        scroll_->viewport()->setAutoFillBackground(false);
        areaLayout_->addWidget(scroll_);
    }
    for (const RoamRowValue& value : roamRows(shown, model_.clientAPMAC(), model_.clientBand(), choice)) {
        if (value.heading) rowsLayout->addWidget(roamHeading(*value.heading, holder));
        auto* row = new RoamRow(QString::fromStdString(value.title),
                                value.detail ? std::optional<QString>(QString::fromStdString(*value.detail)) : std::nullopt,
                                value.selected, holder);
        row->setObjectName(QStringLiteral("roamList.ap.%1").arg(QString::fromStdString(value.mac.description())));
        // Copied because the row values are temporaries that end with the loop, while the click
        // comes later.
        const MACAddress mac = value.mac;
        connect(row, &QAbstractButton::clicked, this, [this, mac] { choose(RoamChoiceAP{mac}); });
        rowsLayout->addWidget(row);
    }
    // The holder is stretched to fill the scroll area. The stretch takes up any spare height, so
    // that short rows stay together at the top.
    if (scroll_) rowsLayout->addStretch(1);
}

// The popup window under the menu's button: the list on the surface colour; closing it in any way
// closes the menu.
class RoamPopup : public QWidget {
public:
    // As a Qt::Popup window it closes by itself on a click outside, without asking the menu;
    // hideEvent is how the menu hears of that. The menu is the parent, so it outlives the popup.
    RoamPopup(NewSessionRoamMenu* menu, NewSessionModel& model) : QWidget(menu, Qt::Popup), menu_(menu) {
        setObjectName("roamPopup");
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->addWidget(new NewSessionRoamList(model, [menu] { menu->setOpen(false); }, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), resolve(Theme::surface, this));
        painter.setPen(resolve(Theme::hairline, this));
        // Half a pixel of inset puts the one-pixel outline inside the widget, where its right and
        // bottom edges are not cut off.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // When the menu itself began the close, its flag is already false and this call returns at
        // once. After a click outside it is still true, and this call clears the state.
        menu_->setOpen(false);
    }

private:
    NewSessionRoamMenu* menu_;
};

// The button's label: the choice text within 170, then the chevrons.
class RoamButton : public QPushButton {
public:
    explicit RoamButton(QWidget* parent) : QPushButton(parent) { setFont(textFont(TextStyle::body)); }
    // The label counts for at most 170: a text of 100 gives a width of 135, and one of 200 gives
    // 205. The 170 must match shownText, or the drawn label and the button would disagree.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const double label = std::min(170.0, metrics.horizontalAdvance(text()));
        return {int(std::ceil(10 + label + 6 + chevron + 10)), int(std::ceil(metrics.height() + 10))};
    }
    QString shownText() const {
        return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, 170);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style draws just the button's face; the label is drawn by hand below, since it must
        // start at the left and be followed by the chevrons.
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        // The style dims its own part of a disabled button, but the text and chevrons painted here
        // need it done for them.
        if (!isEnabled()) painter.setOpacity(disabledOpacity);
        const QFontMetricsF metrics(font());
        const QString shown = shownText();
        painter.setPen(resolve(Ink::primary(), this));
        painter.drawText(QPointF(10, (height() - metrics.height()) / 2 + metrics.ascent()), shown);
        drawSymbol(painter, "chevron.up.chevron.down",
                   QRectF(10 + metrics.horizontalAdvance(shown) + 6, (height() - chevron) / 2, chevron, chevron),
                   resolve(Ink::secondary(), this));
    }

private:
    static constexpr double chevron = 9;
};

// The tags must match those given to addChoice and read in selectionChanged. An access point has
// no entry in the picker and gives an invalid QVariant, which equals neither tag.
static QVariant pickerTag(const RoamChoice& choice) {
    if (std::holds_alternative<RoamChoiceAutomatic>(choice)) return 1;
    if (std::holds_alternative<RoamChoiceChannel>(choice)) return 2;
    return QVariant();
}

// Makes both the picker and the button; refresh then shows one of them. The list of signals leaves
// out the filter, so typing in the popup does not refresh the menu.
NewSessionRoamMenu::NewSessionRoamMenu(NewSessionModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("roamMenu");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    picker_ = new HousePicker(QStringLiteral("Roam target"), QStringLiteral("Automatic"), std::nullopt, false, this);
    picker_->setObjectName("roamMenu.picker");
    picker_->addChoice(QStringLiteral("Automatic"), 1);
    picker_->addChoice(QStringLiteral("Channel"), 2);
    row->addWidget(picker_);
    button_ = new RoamButton(this);
    button_->setObjectName("roamMenu.button");
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(button_);
    row->addStretch(1);
    connect(picker_, &HousePicker::selectionChanged, this, [this](const QVariant& value) {
        // Refresh sets the picker from the model under this flag. Without it that update would
        // come back here as if the user had chosen.
        if (syncing_) return;
        if (value.toInt() == 1) model_.chooseRoam(RoamChoiceAutomatic{});
        if (value.toInt() == 2) model_.chooseRoam(RoamChoiceChannel{});
    });
    connect(button_, &QPushButton::clicked, this, [this] { setOpen(!open_); });
    for (const auto changed : {&NewSessionModel::roamChoiceChanged, &NewSessionModel::apsChanged, &NewSessionModel::neighborsChanged,
                               &NewSessionModel::selectedChanged, &NewSessionModel::selectedStatsChanged,
                               &NewSessionModel::useMistChanged})
        connect(&model, changed, this, &NewSessionRoamMenu::refresh);
    refresh();
}

NewSessionRoamMenu::~NewSessionRoamMenu() {
    // The popup tells the menu when it hides: it goes while the menu is still whole.
    delete popup_.data();
}

// Null while the menu is closed, because the list is made anew with each popup.
NewSessionRoamList* NewSessionRoamMenu::list() const {
    return popup_ ? popup_->findChild<NewSessionRoamList*>() : nullptr;
}

void NewSessionRoamMenu::setOpen(bool open) {
    // This check ends the circle between the menu and its popup, and keeps openChanged to real
    // changes.
    if (open_ == open) return;
    open_ = open;
    if (open) {
        auto* popup = new RoamPopup(this, model_);
        popup_ = popup;
        // The size is settled before the popup is placed and shown. Its position is in screen
        // coordinates, as it is a window of its own, with its corner at the button's lower left.
        popup->adjustSize();
        popup->move(button_->mapToGlobal(QPoint(0, button_->height())));
        popup->show();
    } else if (popup_) {
        QWidget* popup = popup_;
        // The member is cleared before hide, since hide comes back through hideEvent. Deletion is
        // deferred because this call may come from a click on a row inside the popup.
        popup_ = nullptr;
        popup->hide();
        popup->deleteLater();
    }
    Q_EMIT openChanged(open);
}

void NewSessionRoamMenu::refresh() {
    const auto offered = model_.roamAPs();
    const QString text = QString::fromStdString(roamChoiceText(model_.roamChoice(), model_.chosenRoamAP()));
    syncing_ = true;
    picker_->setSelection(pickerTag(model_.roamChoice()));
    picker_->setLabel(text);
    syncing_ = false;
    setPaintedText(*button_, text);
    button_->setAccessibleName(QStringLiteral("Roam target: ") + text);
    // The size hint depends on the text, and with a fixed size policy the layout has to be told to
    // ask for it again.
    button_->updateGeometry();
    picker_->setVisible(offered.empty());
    button_->setVisible(!offered.empty());
    // The popup hangs from the button, so it closes when the last access point goes and the button
    // is hidden.
    if (offered.empty()) setOpen(false);
}

} // namespace veltrane
