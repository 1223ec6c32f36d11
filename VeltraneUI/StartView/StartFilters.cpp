/*
 * Builds the filter column of the start view: a search field above sections of clickable rows, one
 * section per kind of choice found in the recordings. A click copies the current query, changes
 * one part of it and passes it to write(), which stores it through setQuery() and then tells the
 * host. Rows hold no state that changes: when the recordings or a filter change, rebuild() throws
 * the sections away and makes them anew from choices_ and query_. The search field stays outside
 * the sections, so it keeps its focus and cursor through a rebuild. The client section can be long
 * and builds its rows on demand while it scrolls.
 */
#include "StartFilters.hpp"
#include "QtText.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "SidebarHeading.hpp"
#include "StartRecordings.hpp"
#include "TextFieldFrame.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace veltrane {

namespace {


using Choices = RecordingQuery::Choices;

// The 8 by 8 square of an outcome row, painted by itself.
class OutcomeSquare : public QWidget {
public:
    OutcomeSquare(ColorPair color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 2, 2);
        // The pair is resolved against this widget at each paint, so the square follows the look
        // in force where it stands.
        painter.fillPath(path, resolve(color_, this));
    }

private:
    ColorPair color_;
};

// Semibold for the row the query holds. Labels are made in it: the line texts keep the font
// they were made with.
QFont rowFont(bool selected) { return textFont(TextStyle::body, selected ? QFont::DemiBold : QFont::Normal); }

// Made without a parent: the FilterRow that receives the label adopts it.
InkLabel* plainLabel(const QString& text, bool selected = false, Ink ink = Ink::primary()) {
    return new InkLabel(text, rowFont(selected), ink);
}

// Rows of one height, of which only those near what the scroll area shows are built: as many as a
// screen holds, above and below it too, however long the list. They are placed by hand, one under
// the other with the column's spacing, and the widget is as tall as all of them would be. The first
// rows are built at once, so that a short list is whole before it is shown.
class LazyRows : public QWidget {
public:
    using Make = std::function<QWidget*(std::size_t index, QWidget* parent)>;
    static constexpr std::size_t builtFirst = 64;

    LazyRows(std::size_t count, int spacing, Make make, QScrollArea* scroll, QWidget* parent)
        : QWidget(parent), count_(count), spacing_(spacing), make_(std::move(make)),
          viewport_(scroll ? scroll->viewport() : nullptr) {
        setObjectName("lazyRows");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (count_ == 0) return;
        // The first row sets the height for all, so it has to be built before the others are
        // placed. It is itself placed while height_ is still 0 and gets its real geometry with the
        // resize that follows.
        height_ = build(0)->sizeHint().height();
        // Of 200 rows, indexes 0 to 63 are built here and the rest wait for fill(); of 10 rows,
        // all are built here.
        for (std::size_t i = 1; i < std::min(count_, builtFirst); ++i) build(i);
        if (scroll) {
            connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
            viewport_->installEventFilter(this);
        }
    }

    // The row count is capped so that the height stays within Qt's largest widget size and the
    // product does not overflow an int. The last row has no spacing below it: 3 rows of height 24
    // with spacing 2 give 3 * 26 - 2 = 76.
    QSize sizeHint() const override {
        const auto rows = static_cast<int>(std::min<std::size_t>(count_, QWIDGETSIZE_MAX / std::max(1, pitch())));
        return {0, rows == 0 ? 0 : rows * pitch() - spacing_};
    }
    // The full height is also the minimum, so the resizable scroll area scrolls the column instead
    // of squeezing this widget.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // No layout manages the rows, so a new width has to be handed to each built row here.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (auto& [index, row] : rows_) place(index, row);
        fill();
    }
    // fill() does nothing while the widget is hidden, so whatever was scrolled or resized until
    // now is caught up with here.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        fill();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (viewport_ && watched == viewport_.data() && event->type() == QEvent::Resize) fill();
        return QWidget::eventFilter(watched, event);
    }

private:
    int pitch() const { return height_ + spacing_; }
    void place(std::size_t index, QWidget* row) const {
        row->setGeometry(0, static_cast<int>(index) * pitch(), width(), height_);
    }
    // Call it only for an index that is not in rows_: emplace keeps an existing entry, and the new
    // row would then be a child that fill() can never remove.
    QWidget* build(std::size_t index) {
        auto* row = make_(index, this);
        rows_.emplace(index, row);
        place(index, row);
        // Qt does not show a child that is added to a parent already visible. Rows built before
        // that appear together with the parent.
        if (isVisible()) row->show();
        return row;
    }
    // The rows within a viewport's height of what the viewport shows; the others go.
    void fill() {
        // Besides saving work, this protects two steps below: count_ - 1 would wrap around for an
        // empty list, and a list that rebuild() has hidden must not look up its old indexes in
        // newer choices.
        if (!viewport_ || count_ == 0 || !isVisible()) return;
        QWidget* viewport = viewport_;
        // mapFrom needs the viewport to be an ancestor, which no longer holds once the sections
        // are detached.
        if (!viewport->isAncestorOf(this)) return;
        const int top = mapFrom(viewport, QPoint(0, 0)).y();
        const int margin = viewport->height();
        // With a pitch of 26, a viewport 520 high and the list scrolled by 1040, first is (1040 -
        // 520) / 26 = 20 and last is (1040 + 520 + 520) / 26 = 80. When the list lies wholly above
        // that range, first exceeds last: every row goes and none is built.
        const auto first = static_cast<std::size_t>(std::max(0, (top - margin) / pitch()));
        const auto last = std::min(count_ - 1, static_cast<std::size_t>(std::max(0, (top + viewport->height() + margin) / pitch())));
        for (auto at = rows_.begin(); at != rows_.end();) {
            if (at->first >= first && at->first <= last) {
                ++at;
                continue;
            }
            // Later: a row may be the one a press went to.
            at->second->hide();
            // Leaving rows_ at once while the widget lives on a little means that scrolling back
            // makes a fresh row instead of reviving this one.
            at->second->deleteLater();
            at = rows_.erase(at);
        }
        for (std::size_t i = first; i <= last; ++i)
            if (!rows_.contains(i)) build(i);
    }

    std::size_t count_;
    int spacing_;
    Make make_;
    // Only the viewport: the scroll area is no QScrollArea any more while it is being destroyed, when
    // its viewport's last events still come here.
    QPointer<QWidget> viewport_;
    int height_ = 0;
    // The rows built at present, by index. Qt's parent relation owns them; the map only finds
    // them.
    std::map<std::size_t, QWidget*> rows_;
};

} // namespace

// ---- FilterRow ----

FilterRow::FilterRow(QWidget* label, std::optional<int> count, bool selected, std::function<void()> action,
                     QWidget* parent)
    : QAbstractButton(parent), count_(count), selected_(selected) {
    setObjectName("filterRow");
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (selected) setAccessibleDescription("selected");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(7);
    label->setParent(this);
    const auto weight = selected ? QFont::DemiBold : QFont::Normal;
    // The label's own width is ignored, so a long name cannot widen the row; it takes the space
    // that the count leaves.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    if (count) {
        auto* number = new InkLabel(QString::number(*count), textFont(TextStyle::body, weight, true), Ink::secondary(), this);
        number->setObjectName("count");
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(number);
    }
    // The label and count would otherwise take the press themselves and the button would never be
    // clicked. This has to come after all children are added; the search is recursive, so the
    // parts inside an OutcomeChoice are covered too.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

QSize FilterRow::sizeHint() const { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }

// Paints just the selection behind the row, as the label and the count are child widgets that draw
// themselves.
void FilterRow::paintEvent(QPaintEvent*) {
    if (selected_) paintRowSelection(this);
}

// ---- OutcomeChoice ----

OutcomeChoice::OutcomeChoice(const RecordingQuery::OutcomeFilter& choice, const QFont& font, QWidget* parent)
    : QWidget(parent) {
    setObjectName("outcomeChoice");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    row->addWidget(new OutcomeSquare(color(choice), this), 0, Qt::AlignVCenter);
    auto* text = new InkLabel(word(choice), font, Ink::primary(), this);
    text->setObjectName("outcomeWord");
    row->addWidget(text, 1);
}

QString OutcomeChoice::word(const RecordingQuery::OutcomeFilter& choice) {
    using Kind = RecordingQuery::OutcomeFilter::Kind;
    switch (choice.kind) {
    case Kind::any: return "Any outcome";
    case Kind::notJudged: return "Not judged";
    case Kind::outcome: return qtText(outcomeWord(choice.outcome));
    }
    // Reached only by a kind outside the enumeration, which gives an empty word.
    return {};
}

ColorPair OutcomeChoice::color(const RecordingQuery::OutcomeFilter& choice) {
    if (choice.kind != RecordingQuery::OutcomeFilter::Kind::outcome) return Theme::muted;
    return BannerColors::forOutcome(choice.outcome).ink;
}

// ---- StartFilters ----

StartFilters::StartFilters(Bindings bindings, QWidget* parent) : QWidget(parent), bindings_(std::move(bindings)) {
    setObjectName("startFilters");
    setFixedWidth(columnWidth);
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setObjectName("filterScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both bars off the column still scrolls by wheel, and the hidden vertical bar still
    // reports its value, which the client rows listen to.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The column's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setObjectName("filterContent");
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(10, 14, 10, 14);
    content_->setSpacing(2);
    search_ = new QLineEdit(inner);
    search_->setObjectName("search");
    search_->setPlaceholderText("Search");
    search_->setAccessibleName("Search");
    search_->setToolTip(plainToolTip("Search by label, client, SSID, AP or site. Addresses work with or without colons."));
    // Focus changes of the field arrive in eventFilter(), which reports them as searching.
    search_->installEventFilter(this);
    content_->addWidget(textFieldFrame(search_, inner));
    content_->addStretch(1);
    scroll->setWidget(inner);
    // The scroll area fills its widget with the palette's colour; the column's panel shows instead.
    inner->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // textEdited fires for the user's typing only, so the setText in setQuery() does not come back
    // here as another edit.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        RecordingQuery query = query_;
        query.text = text.toStdString();
        write(std::move(query));
    });
    rebuild();
}

// The choices and their counts come from all recordings, not from those the query leaves, and the
// query itself is kept. rebuild() has to follow directly, because the client rows refer to
// choices_ by index.
void StartFilters::setRecordings(std::vector<RecentRecording> recordings) {
    recordings_ = std::move(recordings);
    choices_ = RecordingQuery::choices(recordings_);
    rebuild();
}

// Brings the column in line with a query from the host or from write(). An equal query returns at
// once, so a host that answers queryChanged by setting the same query again causes no second
// rebuild.
void StartFilters::setQuery(const RecordingQuery& query) {
    if (query == query_) return;
    RecordingQuery sameText = query_;
    sameText.text = query.text;
    // A keystroke changes no row; only "Clear filters" may come or go.
    const bool rowsKept = sameText == query && query_.parts().empty() == query.parts().empty();
    query_ = query;
    const QString text = qtText(query_.text);
    // Setting the text moves the cursor to the end, so it is left alone while the user types in
    // the middle of it.
    if (search_->text() != text) search_->setText(text);
    if (!rowsKept) rebuild();
}

// The column is brought up to date before the host hears of the change, so a host that reacts at
// once meets the new state.
void StartFilters::write(RecordingQuery query) {
    setQuery(query);
    if (bindings_.queryChanged) bindings_.queryChanged(query_);
}

bool StartFilters::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        // Reports changes only, so a repeated event of the same kind stays silent.
        if (focused != searching_) {
            searching_ = focused;
            if (bindings_.searchingChanged) bindings_.searchingChanged(focused);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gives indexes into `clients`: the first clientsShown, or all of them, plus the chosen client if
// it would be cut off. Were the limit 3, then 10 clients with the one at index 7 chosen would give
// 0, 1, 2, 7. A chosen address that is not in the list adds nothing.
std::vector<std::size_t> StartFilters::visibleClients(const std::vector<Choices::Client>& clients, bool all,
                                                      const std::optional<MACAddress>& chosen) {
    std::vector<std::size_t> shown;
    const bool everyOne = all || clients.size() <= clientsShown;
    for (std::size_t i = 0; i < clients.size() && (everyOne || i < clientsShown); ++i) shown.push_back(i);
    if (everyOne || !chosen) return shown;
    // The return above leaves only lists longer than clientsShown, so this start lies within the
    // vector. Searching from there also keeps a chosen client among the first ones from being
    // listed twice.
    const auto beyond = std::find_if(clients.begin() + clientsShown, clients.end(),
                                     [&](const Choices::Client& client) { return client.address == *chosen; });
    if (beyond != clients.end()) shown.push_back(static_cast<std::size_t>(beyond - clients.begin()));
    return shown;
}

FilterRow* StartFilters::makeRow(const QString& name, QWidget* label, std::optional<int> count, bool selected,
                                 std::function<void(RecordingQuery&)> change, QWidget* parent) {
    auto* row = new FilterRow(label, count, selected, [this, change = std::move(change)] {
        // The query is read at the click, not when the row was made: typing changes its text
        // without rebuilding the rows, and a copy taken earlier would bring the old text back.
        RecordingQuery query = query_;
        change(query);
        write(std::move(query));
    }, parent);
    row->setAccessibleName(name);
    return row;
}

void StartFilters::addRow(const QString& name, QWidget* label, std::optional<int> count, bool selected,
                          std::function<void(RecordingQuery&)> change) {
    sections_->layout()->addWidget(makeRow(name, label, count, selected, std::move(change), sections_));
}

void StartFilters::addCommand(const QString& title, std::function<void()> action) {
    auto* row = new FilterRow(plainLabel(title, false, Ink::secondary()), std::nullopt, false, std::move(action), sections_);
    row->setAccessibleName(title);
    sections_->layout()->addWidget(row);
}

void StartFilters::rebuild() {
    // The old rows go later: the click that led here may have come from one of them.
    if (sections_) {
        // Hiding stops the old client list from building rows, and detaching takes the widget out
        // of content_, so that index 1 is free for the new sections.
        sections_->hide();
        sections_->setParent(nullptr);
        sections_->deleteLater();
    }
    // Filled before it joins the column, so the first client rows are made while nothing here is
    // visible and show together with the rest.
    sections_ = new QWidget;
    sections_->setObjectName("filterSections");
    auto* layout = new QVBoxLayout(sections_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const auto& choices = choices_;
    using Section = Choices::Section;

    if (choices.showsSection(Section::site)) {
        layout->addWidget(new SidebarHeading("Site", sections_));
        for (const auto& entry : choices.sites) {
            const bool noSite = entry.choice.kind == RecordingQuery::SiteFilter::Kind::noSite;
            const QString name = noSite ? QString("No site") : qtText(entry.choice.name);
            const bool selected = query_.site == entry.choice;
            // Clicking a selected row takes its filter off again, and the rows of the other
            // sections work the same way.
            addRow(name, plainLabel(name, selected, noSite ? Ink::secondary() : Ink::primary()), entry.count, selected,
                   [choice = entry.choice](RecordingQuery& query) {
                query.site = query.site == choice ? RecordingQuery::SiteFilter::any() : choice;
            });
        }
    }
    if (choices.showsSection(Section::ap)) {
        layout->addWidget(new SidebarHeading("AP", sections_));
        for (const auto& entry : choices.aps) {
            const bool selected = query_.ap == entry.name;
            auto* label = new LineText(qtText(entry.name), rowFont(selected), Ink::primary());
            // Shortened in the middle, so names that differ only at their start or end can still
            // be told apart.
            label->setElideMode(Qt::ElideMiddle);
            addRow(qtText(entry.name), label, entry.count, selected, [name = entry.name](RecordingQuery& query) {
                if (query.ap == name) query.ap.reset();
                else query.ap = name;
            });
        }
    }
    if (choices.showsSection(Section::client)) {
        layout->addWidget(new SidebarHeading("Client", sections_));
        auto shown = visibleClients(choices.clients, allClients_, query_.client);
        // Taken now, because the lambda below moves the vector away.
        const auto count = shown.size();
        const auto make = [this, shown = std::move(shown)](std::size_t index, QWidget* parent) -> QWidget* {
            // Runs during later scrolling too, and so reads the members rather than locals of
            // rebuild(). The indexes stay right because new choices always come with a new list.
            const auto& entry = choices_.clients[shown[index]];
            const auto address = entry.address;
            const bool selected = query_.client == address;
            auto* label = new ClientAddress(address, true, rowFont(selected), Ink::primary());
            return makeRow(ClientAddress::text(address), label, entry.count, selected, [address](RecordingQuery& query) {
                if (query.client == address) query.client.reset();
                else query.client = address;
            }, parent);
        };
        layout->addWidget(new LazyRows(count, layout->spacing(), make, scroll_, sections_));
        // Tests the full number, not the rows shown, so that "Show fewer" is offered while the
        // list is expanded.
        if (choices.clients.size() > clientsShown) {
            addCommand(allClients_ ? QString("Show fewer") : QString("Show all %1").arg(choices.clients.size()), [this] {
                allClients_ = !allClients_;
                rebuild();
            });
        }
    }
    if (choices.showsSection(Section::outcome)) {
        layout->addWidget(new SidebarHeading("Outcome", sections_));
        for (const auto& entry : choices.outcomes) {
            const bool selected = query_.outcome == entry.choice;
            addRow(OutcomeChoice::word(entry.choice), new OutcomeChoice(entry.choice, rowFont(selected)), entry.count, selected,
                   [choice = entry.choice](RecordingQuery& query) {
                       query.outcome = query.outcome == choice ? RecordingQuery::OutcomeFilter::any() : choice;
                   });
        }
    }
    if (choices.showsSection(Section::rule)) {
        layout->addWidget(new SidebarHeading("Rule", sections_));
        for (const auto& entry : choices.rules) {
            const bool selected = query_.rule == entry.rule;
            addRow(qtText(entry.rule.rawValue), plainLabel(qtText(entry.rule.rawValue), selected), entry.count, selected,
                   [rule = entry.rule](RecordingQuery& query) {
                       if (query.rule == rule) query.rule.reset();
                       else query.rule = rule;
                   });
        }
    }
    if (!query_.parts().empty()) {
        layout->addSpacing(10);
        // The new query replaces the search text as well, and setQuery() copies that into the
        // field.
        addCommand("Clear filters", [this] { write(RecordingQuery{}); });
    }
    // After the search field, before the closing stretch.
    content_->insertWidget(1, sections_);
}

} // namespace veltrane
