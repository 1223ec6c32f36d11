/*
 * Shows the chosen site on a button and, while open, a panel below it with a filter field and the
 * list of matching sites. Clicks and typing change nothing here directly: they go to
 * NewSessionModel, whose signals run refresh(), and that reads the whole state again and brings
 * button, filter, list and panel in line with it. SiteListModel holds the filtered sites and gives
 * them to the view in batches, and SiteRowDelegate paints them. The panel's hairline is a separate
 * widget above its children, as the list would otherwise cover it.
 */
#include "SitePicker.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "NewSessionModel.hpp"
#include "SheetParts.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {

static constexpr double panelRadius = 8;
static constexpr int rowPadX = 12, rowPadY = 7;
static constexpr int listMaxHeight = 200;

SiteListModel::SiteListModel(QObject* parent) : QAbstractListModel(parent) {}

// A changed list resets the view and starts again with the first batch. With the same list only
// the chosen mark is announced, so the rows already fetched and the scroll position stay.
void SiteListModel::setSites(std::vector<MistSite> sites, std::optional<MistSite> chosen) {
    if (sites != sites_) {
        beginResetModel();
        sites_ = std::move(sites);
        made_ = std::min<int>(batch, int(sites_.size()));
        chosen_ = std::move(chosen);
        endResetModel();
        return;
    }
    chosen_ = std::move(chosen);
    // Without rows there is no valid index to report, hence the check.
    if (made_ > 0) Q_EMIT dataChanged(index(0), index(made_ - 1), {chosenRole});
}

// Counts the rows handed out so far, not all the sites; the view gets the rest through
// canFetchMore() and fetchMore().
int SiteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : made_; }

QVariant SiteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= made_) return {};
    const MistSite& site = sites_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(site.name);
    case idRole: return QString::fromStdString(site.id);
    // Both id and name have to match, so entries that share just one of them are not marked
    // together.
    case chosenRole: return chosen_ && chosen_->id == site.id && chosen_->name == site.name;
    default: return {};
    }
}

bool SiteListModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && made_ < int(sites_.size()); }

void SiteListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    const int more = std::min<int>(batch, int(sites_.size()) - made_);
    // The last row is inclusive: with 50 rows made and 20 more to add, rows 50 to 69 are
    // announced. made_ may only grow between the begin and end calls, since the view relies on the
    // count changing there.
    beginInsertRows({}, made_, made_ + more - 1);
    made_ += more;
    endInsertRows();
}

// A site's row: the name at the leading edge, the accent at 0.14 behind the chosen site.
class SiteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), rowHeight()};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The parent is the list view given at construction; the colours are resolved against it,
        // so the delegate needs a widget as its parent.
        const auto* view = qobject_cast<const QWidget*>(parent());
        // The view paints its rows with one painter, so the font and pen set here must not leak
        // into the next row.
        painter->save();
        if (index.data(SiteListModel::chosenRole).toBool())
            painter->fillRect(option.rect, withAlpha(resolve(Ink::accent(), view), 0.14));
        painter->setFont(textFont(TextStyle::body));
        painter->setPen(resolve(Ink::primary(), view));
        const QRect text = option.rect.adjusted(rowPadX, rowPadY, -rowPadX, -rowPadY);
        const QFontMetricsF metrics(painter->font());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }
    // Shared by sizeHint() and by refresh(), which sizes the list from it. A font height of 16.3
    // gives 17 + 14 = 31.
    static int rowHeight() { return int(std::ceil(QFontMetricsF(textFont(TextStyle::body)).height())) + 2 * rowPadY; }
};

SiteButton::SiteButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("sitePicker.button");
    setFont(textFont(TextStyle::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(36);
}

void SiteButton::show(const QString& text, bool chosen, bool open) {
    chosen_ = chosen;
    open_ = open;
    setPaintedText(*this, text);
    update();
}

QColor SiteButton::textColor() const { return resolve(chosen_ ? Ink::primary() : Ink::secondary(), this); }

QSize SiteButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The same columns as in paintEvent(): margin, symbol, gap, text, gap, chevron, margin. They
    // take 64 points besides the text, so a text of 100.2 asks for 165; a change to one place has
    // to be made in the other.
    return {int(std::ceil(12 + 14 + 8 + metrics.horizontalAdvance(text()) + 8 + 10 + 12)), std::max(36, int(std::ceil(metrics.height())))};
}

void SiteButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.45);
    paintContinuousRounded(painter, QRectF(rect()), panelRadius, resolve(Theme::surface, this), resolve(Theme::hairline, this));
    const QFontMetricsF metrics(font());
    const double middle = height() / 2.0;
    const QColor secondary = resolve(Ink::secondary(), this);
    drawSymbol(painter, "building.2", QRectF(12, middle - 7, 14, 14), secondary);
    const double chevronLeft = width() - 12 - 10;
    drawSymbol(painter, open_ ? "chevron.up" : "chevron.down", QRectF(chevronLeft, middle - 5, 10, 10), secondary);
    // The text starts at 34 and ends 8 before the chevron: at a width of 200 the chevron is at 178
    // and the text gets 136. Below 64 the difference turns negative and is held at 0.
    const double left = 12 + 14 + 8;
    painter.setPen(textColor());
    painter.drawText(QPointF(left, middle - metrics.height() / 2 + metrics.ascent()),
                     metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, chevronLeft - 8 - left)));
}

// The panel under the button: the surface colour in a rounded rectangle of radius 8, outlined, its
// content clipped to it.
class SitePanel : public QWidget {
public:
    explicit SitePanel(QWidget* parent) : QWidget(parent) { setObjectName("sitePicker.panel"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The border is transparent here because PanelOutline draws it above the children.
        paintContinuousRounded(painter, QRectF(rect()), panelRadius, resolve(Theme::surface, this), QColor(Qt::transparent));
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A mask clips child widgets too, which painting a rounded background cannot do; it has to
        // be rebuilt for each new size.
        setMask(QRegion(continuousRoundedRect(QRectF(rect()), panelRadius).toFillPolygon().toPolygon()));
    }
};

// Drawn over the panel's children: the hairline inside the panel's edge.
class PanelOutline : public QWidget {
public:
    explicit PanelOutline(QWidget* panel) : QWidget(panel) {
        setObjectName("sitePicker.outline");
        // This widget covers the whole panel, so without the attribute it would take the clicks
        // meant for the filter and the list.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        panel->installEventFilter(this);
    }

protected:
    // The outline is in no layout, so it follows the panel by watching its resize events.
    // Returning false lets the panel handle the event as well.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(resolve(Theme::hairline, this), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        // A pen of width 1 is centred on its path, so the path runs inside the edge with the
        // radius reduced from 8 to 7.5.
        painter.drawPath(continuousRoundedRect(insideBorderRect(QRectF(rect())), panelRadius - 0.5));
    }
};

NewSessionSitePicker::NewSessionSitePicker(NewSessionModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("sitePicker");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    button_ = new SiteButton(this);
    stack->addWidget(button_);

    panel_ = new SitePanel(this);
    auto* panelStack = new QVBoxLayout(panel_);
    panelStack->setContentsMargins(0, 0, 0, 0);
    panelStack->setSpacing(0);
    auto* filterLine = new QWidget(panel_);
    filterLine->setObjectName("sitePicker.filterLine");
    filterLine->setMinimumHeight(32);
    auto* filterRow = new QHBoxLayout(filterLine);
    filterRow->setContentsMargins(12, 0, 12, 0);
    filterRow->setSpacing(8);
    filterRow->addWidget(new SymbolMark("line.3.horizontal.decrease", Ink::secondary(), 12, filterLine));
    filter_ = new QLineEdit(filterLine);
    filter_->setObjectName("sitePicker.filter");
    filter_->setPlaceholderText(QStringLiteral("Filter sites"));
    filter_->setFrame(false);
    QPalette clear = filter_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    filter_->setPalette(clear);
    filter_->setFont(textFont(TextStyle::body));
    filterRow->addWidget(filter_, 1);
    panelStack->addWidget(filterLine);
    panelStack->addWidget(new SheetDivider(panel_));
    list_ = new QListView(panel_);
    list_->setObjectName("sitePicker.list");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Holds because every row has the delegate's one height; the view can then measure a single
    // row instead of all of them.
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The marked row comes from chosenRole, not from a selection in the view, so a click marks
    // nothing until the model reports the choice.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // A click on a row leaves the keyboard focus in the filter.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->setAutoFillBackground(false);
    list_->setItemDelegate(new SiteRowDelegate(list_));
    sites_ = new SiteListModel(list_);
    list_->setModel(sites_);
    panelStack->addWidget(list_);
    new PanelOutline(panel_);
    stack->addWidget(panel_);
    panel_->hide();

    connect(button_, &QAbstractButton::clicked, this, [this] { model_.setSitesOpen(!model_.sitesOpen()); });
    // textEdited fires only for the user's edits, so the setText() in refresh() does not come back
    // here.
    connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSiteFilter(text.toStdString()); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto& all = sites_->sites();
        if (!index.isValid() || std::size_t(index.row()) >= all.size()) return;
        // Taken as a copy, because a refresh during the call can replace the list that the
        // reference points into. The callback holds a shared pointer to the model; a model not
        // owned by one takes the plain call.
        const MistSite site = all[std::size_t(index.row())];
        // The choice finishes even when the picker or the sheet is gone first.
        if (auto keep = model_.weak_from_this().lock())
            keep->chooseSite(site, [keep] {});
        else
            model_.chooseSite(site);
    });
    for (const auto changed : {&NewSessionModel::sitesChanged, &NewSessionModel::siteChanged, &NewSessionModel::sitesOpenChanged,
                               &NewSessionModel::siteFilterChanged})
        connect(&model, changed, this, &NewSessionSitePicker::refresh);
    // Has to come last, since it uses all the widgets made above; it also shows the panel when the
    // model is already open.
    refresh();
}

bool NewSessionSitePicker::filterFocused() const { return filter_->hasFocus(); }

void NewSessionSitePicker::refresh() {
    const auto& site = model_.site();
    // Looks at the unfiltered sites, so a filter without matches leaves the button enabled.
    const bool any = !model_.sites().empty();
    const QString name = site ? QString::fromStdString(site->name) : QString();
    button_->show(site ? name : any ? QStringLiteral("Choose a site") : QStringLiteral("No sites"), site.has_value(), model_.sitesOpen());
    button_->setEnabled(any);
    button_->setAccessibleName(QStringLiteral("Site: ") + (site ? name : QStringLiteral("none")));

    const QString typed = QString::fromStdString(model_.siteFilter());
    // Setting the text moves the cursor to the end, so it is left alone while it already matches,
    // as it does when the user's own typing caused this refresh.
    if (filter_->text() != typed) filter_->setText(typed);
    auto shown = model_.filteredSites();
    const int rows = int(shown.size());
    sites_->setSites(std::move(shown), site);
    // The list is as tall as its rows up to the limit: at 31 a row, 3 rows give 93 and 10 rows
    // give 200 with scrolling. No match gives a height of 0.
    list_->setFixedHeight(std::min(listMaxHeight, rows * SiteRowDelegate::rowHeight()));

    const bool open = model_.sitesOpen();
    panel_->setVisible(open);
    // Each opening puts the keyboard focus into the filter.
    if (open && !wasOpen_) filter_->setFocus(Qt::OtherFocusReason);
    // Remembered so that only the step from closed to open moves the focus; a refresh while the
    // panel stays open leaves it where it is.
    wasOpen_ = open;
}

} // namespace veltrane
