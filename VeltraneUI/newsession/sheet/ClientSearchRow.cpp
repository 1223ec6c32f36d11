/*
 * Lets the user pick a site and then find a client on it by hostname, user or MAC. Typing goes to
 * the model, whose queryChanged signal restarts a delayed search while the row is on screen; the
 * model's other signals lead to refresh(), which redraws only what differs from the last drawn
 * list and details. A stop source marks the current search, and replacing or hiding it makes older
 * waits do nothing. Pressing a result or the typed MAC hands the choice back to the model, and the
 * details box then follows from the model's chosen rows.
 */
#include "ClientSearchRow.hpp"
#include "QtText.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "InkText.hpp"
#include "NewSessionChecks.hpp"
#include "NewSessionModel.hpp"
#include "SheetParts.hpp"
#include "SitePicker.hpp"
#include "SymbolMark.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QEvent>
#include <QHideEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {


// The search box and the list: the surface in a rounded rectangle of radius 8 with a hairline.
class RoundedPanel : public QWidget {
public:
    explicit RoundedPanel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Both colours are resolved at each paint, so a changed palette needs no more than a
        // repaint.
        paintContinuousRounded(painter, QRectF(rect()), 8, resolve(Theme::surface, this), resolve(Theme::hairline, this));
    }
};

// The list's scroll view, see-through inside the rounded panel that draws the shape; its rows
// draw nothing outside a pressed one.
class PlainScroll : public QScrollArea {
public:
    explicit PlainScroll(QWidget* parent = nullptr) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A viewport that filled its background would cover the panel's surface and its rounded
        // corners.
        viewport()->setAutoFillBackground(false);
    }
};

} // namespace

// Zero or a negative height means not measured and gives no value. A content height of 120.4 gives
// 120, and 500 gives 330.
std::optional<int> resultsListHeight(double contentHeight) {
    if (contentHeight <= 0) return std::nullopt;
    return int(std::lround(std::min(330.0, contentHeight)));
}

// ---- the typed MAC --------------------------------------------------------------------------------

TypedMACRow::TypedMACRow(MACAddress mac, QWidget* parent) : QAbstractButton(parent) {
    setObjectName("typedMACRow");
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    title_ = new QLabel("Use " + qtText(mac.description()), this);
    title_->setObjectName("typedMACRow.title");
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(textFont(TextStyle::body, QFont::DemiBold));
    column->addWidget(title_);
    auto* note = new LineText("Mist polls this MAC on the site.", textFont(TextStyle::body), Ink::secondary(), this);
    note->setObjectName("typedMACRow.note");
    column->addWidget(note);
    setAccessibleName(title_->text());
    // The labels let the mouse through, so a press anywhere on the row reaches the button itself.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString TypedMACRow::title() const { return title_->text(); }

// The vertical size policy is Fixed, so this hint is the row's height: the two texts plus the
// margins.
QSize TypedMACRow::sizeHint() const { return layout()->sizeHint(); }

// Only the pressed state is painted. At rest the row is see-through and the panel behind it shows.
void TypedMACRow::paintEvent(QPaintEvent*) {
    if (!isDown()) return;
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(resolve(Ink::accent(), this), 0.14));
}

// ---- the rows ------------------------------------------------------------------------------------

NewSessionSiteRow::NewSessionSiteRow(NewSessionModel& model, QWidget* parent) : NewSessionRow("Site", parent) {
    picker_ = new NewSessionSitePicker(model, this);
    add(picker_);
}

NewSessionClientRow::NewSessionClientRow(NewSessionModel& model, QWidget* parent)
    : NewSessionRow("Client", parent), model_(model) {
    auto* box = new RoundedPanel(this);
    box->setObjectName("searchBox");
    box->setMinimumHeight(36);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* glass = new SymbolMark("magnifyingglass", Ink::secondary(), 14, box);
    glass->setObjectName("searchBox.symbol");
    row->addWidget(glass, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(box);
    field_->setObjectName("searchField");
    field_->setAccessibleName("Client");
    field_->setPlaceholderText("Hostname, user or MAC");
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setStyleSheet("QLineEdit { background: transparent; }");
    // The model may already hold a query when the row is made; the connections below report only
    // later changes.
    field_->setText(qtText(model.query()));
    row->addWidget(field_, 1, Qt::AlignVCenter);
    progress_ = new ActivityIndicator(box);
    progress_->setObjectName("searchBox.progress");
    row->addWidget(progress_, 0, Qt::AlignVCenter);
    add(box);

    results_ = new QWidget(this);
    results_->setObjectName("results");
    auto* block = new QVBoxLayout(results_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    auto* frame = new RoundedPanel(results_);
    frame->setObjectName("resultList.frame");
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(1, 1, 1, 1);
    list_ = new PlainScroll(frame);
    list_->setObjectName("resultList");
    inside->addWidget(list_);
    block->addWidget(frame);
    note_ = new ClampedText(QString(), Ink::secondary(), 0, results_);
    note_->setObjectName("results.note");
    note_->setFont(textFont(TextStyle::callout));
    block->addWidget(note_);
    add(results_);

    details_ = new NewSessionBox(14, this);
    details_->setObjectName("clientDetails");
    add(details_);

    // textEdited is emitted for the user's typing and not for setText(), so writing the model's
    // query back into the field does not come round again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setQuery(text.toStdString()); });
    connect(&model, &NewSessionModel::queryChanged, this, [this] {
        const QString held = qtText(model_.query());
        // setText() moves the cursor to the end and drops the undo history, so it is called only
        // when the model holds something other than what the field shows.
        if (field_->text() != held) field_->setText(held);
        // A change while the row is on screen starts the wait over.
        if (search_) restartSearch();
    });
    watchModel(model, this, [this] { refresh(); });
    refresh();
}

// Stops the search with the row, so that one already handed to the model sees its token stopped.
NewSessionClientRow::~NewSessionClientRow() { stopSearch(); }

void NewSessionClientRow::showEvent(QShowEvent* event) {
    NewSessionRow::showEvent(event);
    // After a minimised window comes back the search is still held, and it is not started a second
    // time.
    if (!search_) restartSearch();
}

void NewSessionClientRow::hideEvent(QHideEvent* event) {
    NewSessionRow::hideEvent(event);
    // A minimised window keeps its search.
    if (event->spontaneous()) return;
    // Any other hide ends the search, and the next show starts a new one for the query held then.
    stopSearch();
}

void NewSessionClientRow::restartSearch() {
    stopSearch();
    // The source stays set after its search has finished, until stopSearch(). For showEvent() and
    // the queryChanged handler it therefore tells whether the row is on screen, and a query
    // changed before the first show starts nothing.
    search_ = std::make_unique<std::stop_source>();
    // The lambda holds its own token, which stays valid after search_ is replaced. With changes at
    // 0 and 200 ms, the wake at 400 ms finds its token stopped and the one at 600 ms runs the
    // search.
    const std::stop_token stop = search_->get_token();
    // A stopped wait still wakes, and then does nothing.
    model_.port()->sleep(0.4, this, [this, stop] {
        if (!stop.stop_requested()) model_.runSearch(stop);
    });
}

// Ends the wait and the search it started.
void NewSessionClientRow::stopSearch() {
    // Destroying a stop source does not request a stop. Without this call a late wake would find
    // its token unstopped and run an outdated search.
    if (search_) search_->request_stop();
    search_.reset();
}

void NewSessionClientRow::refresh() {
    // A client is searched on a site, so the field takes no text until one is chosen.
    field_->setEnabled(model_.site().has_value());
    progress_->setVisible(model_.searching());
    const bool shows = model_.showsResults();
    if (shows) {
        Listed now{model_.typedMAC(), model_.results()};
        // The list is rebuilt only when its contents differ, because a rebuild replaces every row
        // widget. listed_ is empty before the first build, so even an empty list counts as
        // different then. It is kept while the results are hidden.
        if (listed_ != now) {
            listed_ = std::move(now);
            rebuildList();
        }
        const auto more = model_.moreMatchesNote();
        note_->setVisible(more.has_value());
        note_->setText(more ? qtText(*more) : QString());
    }
    results_->setVisible(shows);
    const auto rows = model_.chosenRows();
    if (rows_ != rows) {
        rows_ = rows;
        rebuildDetails();
    }
    details_->setVisible(!rows.empty());
}

void NewSessionClientRow::rebuildList() {
    // Made without a parent, because setWidget() below takes ownership of it.
    auto* content = new QWidget;
    content->setObjectName("resultList.content");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The click handlers hold this pointer and pass it on in the callback given to choose(), which
    // keeps the model alive as long as either exists. It is null if no shared pointer owns the
    // model.
    auto keep = model_.weak_from_this().lock();
    if (listed_->typed) {
        auto* typed = new TypedMACRow(*listed_->typed, content);
        // Read again when pressed: the query may have changed since the row was drawn.
        connect(typed, &QAbstractButton::clicked, &model_, [model = &model_, keep] {
            if (const auto mac = model->typedMAC()) model->choose(MistClientSummary(*mac), [keep] {});
        });
        column->addWidget(typed);
    }
    for (std::size_t i = 0; i < listed_->results.size(); ++i) {
        // A divider stands above each row but the first. Two results alone get one divider; two
        // results below a typed MAC get two.
        if (i > 0 || listed_->typed) {
            auto* divider = new SheetDivider(content);
            divider->setObjectName("resultList.divider");
            column->addWidget(divider);
        }
        const MistClientSummary& summary = listed_->results[i];
        auto* label = new NewSessionResultLabel(model_, summary, content);
        label->setObjectName(QStringLiteral("result.%1").arg(i));
        // The summary is captured by copy, since listed_ may be replaced after the row was made.
        connect(label, &QAbstractButton::clicked, &model_, [model = &model_, keep, summary] { model->choose(summary, [keep] {}); });
        column->addWidget(label);
    }
    // The content is stretched to the viewport when that is taller; this takes up the rest and
    // keeps the rows at the top.
    column->addStretch(1);
    content->installEventFilter(this);
    // takeWidget() gives ownership back, so the old content is deleted here. On the first build it
    // returns null, and deleting that does nothing.
    delete list_->takeWidget();
    list_->setWidget(content);
    // Must come after setWidget(), which turns the background fill on for the widget it is given.
    content->setAutoFillBackground(false);
    listContent_ = content;
    measure();
}

// Needs rows_ to be set, which refresh() does just before the call. Deleting the old grid deletes
// its labels and takes it out of the box's layout.
void NewSessionClientRow::rebuildDetails() {
    delete grid_;
    grid_ = new QWidget(details_);
    grid_->setObjectName("clientDetails.grid");
    auto* grid = new QGridLayout(grid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int line = 0;
    for (const auto& [label, value] : *rows_) {
        auto* title = new InkLabel(qtText(label), textFont(TextStyle::body), Ink::secondary(), grid_);
        title->setTextFormat(Qt::PlainText);
        title->setObjectName("clientDetails.label." + qtText(label));
        // Addresses are set in a monospaced font; the choice depends on these exact label texts.
        const bool mono = label == "MAC" || label == "BSSID";
        auto* shown = new QLabel(qtText(value), grid_);
        shown->setObjectName("clientDetails.value." + qtText(label));
        shown->setTextFormat(Qt::PlainText);
        shown->setFont(textFont(TextStyle::body, QFont::Normal, mono));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        grid->addWidget(title, line, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(shown, line, 1, Qt::AlignLeft | Qt::AlignTop);
        ++line;
    }
    grid->setColumnStretch(1, 1);
    details_->body()->addWidget(grid_);
}

bool NewSessionClientRow::eventFilter(QObject* watched, QEvent* event) {
    // A LayoutRequest arrives when the size of a row inside may have changed, so the list is
    // measured again. The event is only observed and goes on to the content.
    if (watched == listContent_ && event->type() == QEvent::LayoutRequest) measure();
    return NewSessionRow::eventFilter(watched, event);
}

// The list hugs its rows up to 330 and scrolls beyond.
void NewSessionClientRow::measure() {
    if (!listContent_) return;
    // The layout's hint is used and not the widget's height, which the scroll area stretches to
    // its own and which would feed the result back into the measurement.
    const double height = listContent_->layout()->sizeHint().height();
    // A zero hint keeps the last measured height, so the list does not collapse.
    if (height > 0) resultsHeight_ = height;
    if (const auto fixed = resultsListHeight(resultsHeight_)) list_->setFixedHeight(*fixed);
}

} // namespace veltrane
