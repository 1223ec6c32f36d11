/*
 * Turns Mist data into labels, grids and sections, once, inside the constructors. Both MistLink
 * constructors lead to build(), which takes the live branch or the recorded one and stacks the
 * sections in one column; the two branches share the statistics, events and settings sections and
 * differ in what they feed them. Strings are converted and times formatted on the way in, and the
 * widgets keep no reference to the data afterwards. New data therefore needs a new MistLink. Polls
 * and events pass through the same limit on rows, which cuts from the front, so both lists must
 * arrive oldest first.
 */
#include "MistViews.hpp"

#include "InkText.hpp"
#include "Palette.hpp"
#include "Placeholders.hpp"
#include "SharedViews.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"

#include "host/IsolatedText.hpp"
#include "mist/MistState.hpp"
#include "panes/MistRows.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/MistEventKind.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The zone is asked for at each call, so a time is shown in the zone current when the label was
// made, and a label already made keeps its text.
QString clock(double time) { return qs(Format::clockTime(Format::currentZone(), time)); }

// Keeps the order of the rows, which is the order the columns receive them in.
FactRows factRows(const MistRows::Rows& rows) {
    FactRows facts;
    facts.reserve(rows.size());
    for (const auto& [label, value] : rows) facts.emplace_back(qs(label), qs(value));
    return facts;
}

// A grid in callout size, cells leading and on their first baseline, 16 between columns, 6 between rows.
QGridLayout* calloutGrid(QWidget* owner) {
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return grid;
}

InkLabel* cell(const QString& text, Ink ink, QWidget* owner, QFont::Weight weight = QFont::Normal, bool digits = false) {
    auto* label = new InkLabel(text, textFont(TextStyle::callout, weight, digits), ink, owner);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The note under the statistics: callout, secondary, wrapping, at most 820 wide.
InkLabel* statsNote(const std::string& text, QWidget* owner) {
    auto* note = new InkLabel(qs(text), textFont(TextStyle::callout), Ink::secondary(), owner);
    note->setObjectName("statsNote");
    note->setWordWrap(true);
    note->setMaximumWidth(820);
    return note;
}

// A symbol in its ink beside a wrapping text in the same ink.
class MarkedLabel final : public QWidget {
public:
    // The symbol's pointer is kept, not its characters, so it must outlive the widget; the callers
    // here pass string literals. The left margin of 20 leaves room for the symbol, which is
    // painted rather than laid out: 14 for its side and 6 of gap.
    MarkedLabel(const QString& text, const char* symbol, Ink ink, QWidget* parent) : QWidget(parent), symbol_(symbol), ink_(ink) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 0, 0, 0);
        label_ = new InkLabel(text, textFont(TextStyle::body), ink, this);
        label_->setObjectName("text");
        label_->setWordWrap(true);
        row->addWidget(label_, 1);
    }
    QString text() const { return label_->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = 14;
        // Centred on the first line of the text, not on the widget, so the symbol stays at the top
        // when the text wraps. With a line height of 20 the rectangle starts at y = (20 - 14) / 2
        // = 3.
        const QRectF rect(0, (QFontMetricsF(label_->font()).height() - side) / 2, side, side);
        // The colour comes from the label as it stands now, which keeps symbol and text alike
        // after a change of appearance.
        const QColor tint = label_->inkColor();
        // The fallback is chosen by the missing symbol, not by the name "clock": a name that
        // hasSymbol() does not know gets the clock face too.
        if (hasSymbol(symbol_)) {
            drawSymbol(painter, symbol_, rect, tint);
        } else {
            // A clock face: the ring and two hands.
            painter.setPen(QPen(tint, 1.5));
            // Drawn 1 inside the square, since half of the 1.5 pen falls outside the ellipse's own
            // line and would be clipped at the widget's left edge.
            painter.drawEllipse(rect.adjusted(1, 1, -1, -1));
            const QPointF centre = rect.center();
            // The long hand points up, 4 units, and the short one right, 3 units: y grows
            // downwards, hence the minus.
            painter.drawLine(centre, centre + QPointF(0, -4));
            painter.drawLine(centre, centre + QPointF(3, 0));
        }
    }

private:
    const char* symbol_;
    Ink ink_;
    InkLabel* label_;
};

// "Client stats" with its rows and note.
Section* statsSection(std::optional<QString> subtitle, const MistRows::Rows& rows, const std::string& note, QWidget* owner) {
    auto* section = new Section(QStringLiteral("Client stats"), std::move(subtitle), std::nullopt, nullptr, owner);
    section->setObjectName("clientStats");
    section->content()->setSpacing(10);
    section->content()->addWidget(new FactColumns(factRows(rows), 2, 120, section));
    section->content()->addWidget(statsNote(note, section));
    return section;
}

// The newest rows a list shows; the earlier ones are counted above them. The tab is made anew at
// every poll of a live session, so what it shows must not grow with the session.
constexpr std::size_t rowsAtMost = 30;

// "12 earlier events not shown" and the like, in the secondary colour; none when nothing is left out.
InkLabel* earlierNote(std::size_t earlier, const char* one, const char* many, const char* name, QWidget* owner) {
    // Null means there is nothing to add, so a caller must test the result before giving it to a
    // layout. The count picks the wording: 1 gives "1 earlier poll not shown", 12 gives "12
    // earlier polls not shown".
    if (earlier == 0) return nullptr;
    auto* note = new InkLabel(QString::number(earlier) + QStringLiteral(" ") + QString::fromUtf8(earlier == 1 ? one : many)
                                  + QStringLiteral(" not shown"),
                              textFont(TextStyle::callout), Ink::secondary(), owner);
    note->setObjectName(name);
    return note;
}

} // namespace

PollsGrid::PollsGrid(const std::vector<MistSample>& samples, QWidget* parent) : QWidget(parent) {
    setObjectName("pollsGrid");
    if (samples.empty()) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* none = new InkLabel(QStringLiteral("No poll yet"), textFont(TextStyle::body), Ink::secondary(), this);
        none->setObjectName("noPoll");
        column->addWidget(none);
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Sizes are unsigned, so the comparison must come before the subtraction: 42 samples leave 12
    // out, while 8 samples give 0 and not a huge number from wrapping below zero. The same count
    // is then the offset at which the loop starts.
    const std::size_t earlier = samples.size() > rowsAtMost ? samples.size() - rowsAtMost : 0;
    if (auto* note = earlierNote(earlier, "earlier poll", "earlier polls", "earlierPolls", this)) column->addWidget(note);
    auto* body = new QWidget(this);
    column->addWidget(body);
    auto* grid = calloutGrid(body);
    const char* heads[] = {"Poll", "RSSI", "SNR", "Retries tx / rx", "Load", "Non-Wi-Fi", "Events"};
    // The headings take row 0 and set the number of named columns. Cells from sampleCells() go
    // under them by position alone, so a change in their order or number has to be made in both
    // places.
    for (int c = 0; c < 7; ++c) grid->addWidget(cell(heads[c], Ink::secondary(), body), 0, c);
    int r = 1;
    for (auto at = samples.begin() + static_cast<std::ptrdiff_t>(earlier); at != samples.end(); ++at) {
        const auto cells = MistRows::sampleCells(*at);
        for (int c = 0; c < int(cells.size()); ++c) {
            auto* label = cell(qs(cells[std::size_t(c)]), Ink::primary(), body, QFont::Normal, true);
            // Names count from the first row shown, not from the first sample: with 42 samples,
            // "poll0.0" belongs to the sample at index 12.
            label->setObjectName(QStringLiteral("poll%1.%2").arg(r - 1).arg(c));
            grid->addWidget(label, r, c);
        }
        ++r;
    }
    // Column 7 lies past the seven headings and holds nothing. It takes the spare width, so that
    // the columns before it stay together at the left.
    grid->setColumnStretch(7, 1);
}

MistEventsSection::MistEventsSection(const std::vector<MistClientEvent>& events, QWidget* parent) : QWidget(parent) {
    setObjectName("mistEvents");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new Section(QStringLiteral("Events"), std::nullopt, std::nullopt, nullptr, this);
    outer->addWidget(section);
    if (events.empty()) {
        auto* none = new InkLabel(QStringLiteral("None"), textFont(TextStyle::body), Ink::secondary(), section);
        none->setObjectName("noEvents");
        section->content()->addWidget(none);
        return;
    }
    // Cut as in PollsGrid: 31 events leave 1 out and show 30. Since the cut falls at the front,
    // the newest are kept only if the caller passes them in time order.
    const std::size_t earlier = events.size() > rowsAtMost ? events.size() - rowsAtMost : 0;
    if (auto* note = earlierNote(earlier, "earlier event", "earlier events", "earlierEvents", section))
        section->content()->addWidget(note);
    auto* body = new QWidget(section);
    auto* grid = calloutGrid(body);
    int r = 0;
    for (auto at = events.begin() + static_cast<std::ptrdiff_t>(earlier); at != events.end(); ++at) {
        const auto& event = *at;
        // An event without a time gets a dash, so that its row still fills the time column.
        auto* time = cell(event.timestamp ? clock(*event.timestamp) : QStringLiteral("\u2013"), Ink::secondary(), body,
                          QFont::Normal, true);
        time->setObjectName(QStringLiteral("eventTime%1").arg(r));
        grid->addWidget(time, r, 0);
        auto* headline = cell(qs(MistEventKind::title(event)), Ink::primary(), body, QFont::Medium);
        headline->setObjectName(QStringLiteral("eventHeadline%1").arg(r));
        grid->addWidget(headline, r, 1);
        // An event without text gets an empty label in place of none, so each row has its three
        // named cells.
        auto* text = cell(qs(event.text.value_or("")), Ink::secondary(), body);
        text->setObjectName(QStringLiteral("eventText%1").arg(r));
        text->setWordWrap(true);
        grid->addWidget(text, r, 2);
        ++r;
    }
    // The text column takes the width the other two leave, and its labels wrap within it.
    grid->setColumnStretch(2, 1);
    section->content()->addWidget(body);
}

MistSettingsSection::MistSettingsSection(const MistSeries& series, QWidget* parent) : QWidget(parent) {
    setObjectName("mistSettings");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto read = series.wlanReadAt(std::nullopt);
    if (!read) {
        // An explicit hide stays in force when the parent is shown later, so the empty section
        // takes no room in the column. It returns with empty_ still true, which is what isEmpty()
        // reports.
        setVisible(false);
        return;
    }
    empty_ = false;
    // The time belongs to the read shown below; the added words say that the series holds settings
    // that differed.
    QString subtitle = QStringLiteral("Read at ") + clock(read->time);
    if (series.wlanChanged()) subtitle += QStringLiteral(", changed during the session");
    auto* section = new Section(
        QStringLiteral("WLAN and radio settings"), subtitle,
        QStringLiteral("The WLAN of the client\u2019s SSID and the site\u2019s radio settings, as Mist derives them from "
                       "the org\u2019s templates and the site\u2019s own, read with the first poll and again after Stop. "
                       "Channels and power are the RF template\u2019s, which an AP\u2019s own page can override."),
        nullptr, this);
    section->content()->addWidget(new FactColumns(factRows(read->lines()), 2, 120, section));
    outer->addWidget(section);
}

MistLink::MistLink(const SessionSnapshot& snapshot, QWidget* parent) : QWidget(parent) {
    // Two levels are opened here. The outer members are dereferenced without a test and must be
    // set; the inner ones may be empty, and become null pointers for build(). Those pointers lead
    // into the snapshot and are used only until the constructor returns.
    const auto& state = *snapshot.mist;
    const auto& series = *snapshot.mistSeries;
    build(state ? &*state : nullptr, series ? &*series : nullptr);
}

MistLink::MistLink(const MistState* state, const MistSeries* series, QWidget* parent) : QWidget(parent) {
    build(state, series);
}

// A state wins over a series when both are given. With neither, the column holds only its stretch.
// The order of the addWidget() calls is the order on screen.
void MistLink::build(const MistState* state, const MistSeries* series) {
    setObjectName("mistLink");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignTop);
    if (state) {
        // An error does not end the branch: the statistics, events and settings are still built
        // below it, from what the state holds.
        if (state->error) {
            auto* error = new MarkedLabel(qs(*state->error), "xmark.octagon.fill", Ink(Palette::fixedRed), this);
            error->setObjectName("mistError");
            column->addWidget(error);
        }
        if (state->pollingAfterStop()) {
            auto* wait = new MarkedLabel(
                QStringLiteral("Polling after Stop until Mist has given its late events and its next stats, about a minute"),
                "clock", Ink::secondary(), this);
            wait->setObjectName("pollingAfterStop");
            column->addWidget(wait);
        }
        // Before the first poll there is no update, and the section gets no subtitle at all.
        std::optional<QString> subtitle;
        if (state->update())
            subtitle = QStringLiteral("Poll at ") + clock(state->update()->polledAt) + QStringLiteral(", ") + qs(isolated(state->site.name));
        // The time of association is passed on only when there are statistics and they carry one;
        // otherwise the note is made without it.
        const auto connected = state->stats() ? state->stats()->assocTime : std::nullopt;
        column->addWidget(statsSection(subtitle, MistRows::clientStats(*state), MistRows::statsNote(true, connected), this));
        column->addWidget(new MistEventsSection(*state->events, this));
        auto* settings = new MistSettingsSection(*state->series, this);
        column->addWidget(settings);
    } else if (series) {
        const MistSample* latest = nullptr;
        // Searched from the newest back, since the last polls may have brought no readings: if
        // only samples 0 to 2 of five have some, sample 2 is taken. When none has, latest stays
        // null, the subtitle is left out and apStats() is given the null.
        for (auto it = series->samples.rbegin(); it != series->samples.rend(); ++it)
            if (it->hasReadings()) {
                latest = &*it;
                break;
            }
        std::optional<QString> subtitle;
        if (latest) subtitle = QStringLiteral("Poll at ") + clock(latest->time);
        column->addWidget(statsSection(subtitle, MistRows::apStats(latest, series->samples),
                                       MistRows::statsNote(false, std::nullopt), this));
        // The subtitle counts all samples kept, while the grid below shows at most 30: with 42 it
        // says "42 kept in the session" and the grid notes 12 earlier polls.
        auto* polls = new Section(QStringLiteral("Polls"),
                                  QString::number(series->samples.size()) + QStringLiteral(" kept in the session"),
                                  std::nullopt, nullptr, this);
        polls->setObjectName("polls");
        polls->content()->addWidget(new PollsGrid(series->samples, polls));
        column->addWidget(polls);
        // Sorted first, because the section keeps the order it is given and drops from the front.
        // The temporary list lasts until the end of this statement, which is enough: the
        // constructor copies what it shows into labels.
        column->addWidget(new MistEventsSection(MistClientEvent::inTimeOrder(series->allEvents()), this));
        column->addWidget(new MistSettingsSection(*series, this));
        auto* closing = new InkLabel(QStringLiteral("The client\u2019s and the AP\u2019s details stay in Mist. A session "
                                                    "keeps only the values the hints read and the events."),
                                     textFont(TextStyle::callout), Ink::secondary(), this);
        closing->setObjectName("mistClosing");
        closing->setWordWrap(true);
        column->addWidget(closing);
    }
    // Spare height goes below the last section, so the sections do not spread apart in a tall
    // pane.
    column->addStretch(1);
}

} // namespace veltrane
