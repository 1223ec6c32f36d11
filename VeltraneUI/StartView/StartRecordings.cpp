#include "StartRecordings.hpp"
#include "QtText.hpp"

#include "Cards.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "RecordingMenu.hpp"
#include "Symbols.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "capturefiles/report/ReportDates.hpp"
#include "snapshot/Format.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace veltrane {

namespace {


struct TileLook {
    std::string_view symbol;
    Ink ink;
    Ink fill;
};

TileLook tileLook(const std::optional<Outcome>& outcome) {
    if (!outcome) return {"waveform", Ink::secondary(), Ink(Theme::panel)};
    const auto colors = BannerColors::forOutcome(*outcome);
    return {outcomeSymbol(*outcome), Ink(colors.ink), Ink(colors.fill)};
}

} // namespace

// ---- ClientAddress ----

ClientAddress::ClientAddress(MACAddress address, bool showsPrivate, const QFont& font, Ink ink, QWidget* parent)
    : QWidget(parent) {
    setObjectName("clientAddress");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* text = new LineText(ClientAddress::text(address), font, ink, this);
    text->setObjectName("address");
    row->addWidget(text, 0, Qt::AlignBaseline);
    if (marksPrivate(address, showsPrivate)) {
        auto* mark = new InkLabel("private", textFont(TextStyle::caption), Ink::secondary(), this);
        mark->setObjectName("private");
        row->addWidget(mark, 0, Qt::AlignBaseline);
    }
    row->addStretch(1);
}

QString ClientAddress::text(const MACAddress& address) { return qtText(address.description()).toUpper(); }

bool ClientAddress::marksPrivate(const MACAddress& address, bool showsPrivate) {
    return showsPrivate && address.isLocallyAdministered();
}

// ---- FilterChip ----

FilterChip::FilterChip(const QString& title, std::function<void()> clear, QWidget* parent) : QWidget(parent) {
    setObjectName("filterChip");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 2, 4, 2);
    row->setSpacing(4);
    auto* label = new LineText(title, textFont(TextStyle::callout), Ink::primary(), this);
    label->setObjectName("title");
    row->addWidget(label, 0, Qt::AlignVCenter);
    auto* button = new QToolButton(this);
    button->setObjectName("clear");
    button->setAutoRaise(true);
    button->setToolTip(plainToolTip("Clear this filter"));
    button->setAccessibleName("Clear " + title);
    const int side = int(pointSize(TextStyle::caption2)) + 6;
    button->setFixedSize(side, side);
    button->setStyleSheet("QToolButton { border: none; background: transparent; }");
    connect(button, &QToolButton::clicked, this, [clear = std::move(clear)] { if (clear) clear(); });
    // The mark is painted over the chromeless button.
    class Mark : public QWidget {
    public:
        using QWidget::QWidget;
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            drawSymbol(painter, "xmark", QRectF(rect()).adjusted(3, 3, -3, -3), resolve(Ink::secondary(), this));
        }
    };
    auto* mark = new Mark(button);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setGeometry(0, 0, side, side);
    row->addWidget(button, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(Theme::border, this));
    painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
}

// ---- RecentCard ----

std::string_view RecentCard::tileSymbol(const std::optional<Outcome>& outcome) { return tileLook(outcome).symbol; }

RecentCard::RecentCard(const RecentRecording& recent, double now, QWidget* parent) : QAbstractButton(parent) {
    setObjectName("recentCard");
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainToolTip(qtText(recent.outcomeText())));
    setAccessibleName(qtText(recent->label.value_or(recent->name)));
    setAccessibleDescription(recent->outcome ? qtText(outcomeHeadline(*recent->outcome)) : QString());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(14, this);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outer->addWidget(tile);
    auto* body = tile->body();
    body->setSpacing(12);
    const auto look = tileLook(recent->outcome);
    body->addWidget(new IconTile(qtText(look.symbol), 40, look.ink, look.fill, tile), 0, Qt::AlignLeft | Qt::AlignTop);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    const QFont semibold = textFont(TextStyle::body, QFont::DemiBold);
    if (recent->label) {
        head_ = qtText(*recent->label);
        auto* label = new LineText(head_, semibold, Ink::primary(), tile);
        label->setObjectName("label");
        lines->addWidget(label);
        if (recent->client)
            lines->addWidget(new ClientAddress(*recent->client, true, textFont(TextStyle::callout), Ink::secondary(), tile));
    } else if (recent->client) {
        head_ = ClientAddress::text(*recent->client);
        lines->addWidget(new ClientAddress(*recent->client, true, semibold, Ink::primary(), tile));
    } else {
        head_ = qtText(recent->name);
        auto* name = new LineText(head_, semibold, Ink::primary(), tile);
        name->setObjectName("name");
        name->setElideMode(Qt::ElideMiddle);
        lines->addWidget(name);
    }
    auto* time = new LineText(qtText(recent.timeLine(now)), textFont(TextStyle::callout), Ink::secondary(), tile);
    time->setObjectName("timeLine");
    lines->addWidget(time);
    const auto place = recent.placeLine();
    if (!place.empty()) {
        auto* placeLine = new LineText(qtText(place), textFont(TextStyle::callout), Ink::tertiary(), tile);
        placeLine->setObjectName("placeLine");
        lines->addWidget(placeLine);
    }
    body->addLayout(lines);
    body->addStretch(1);
    // Clicks anywhere on the card reach the button: the children take none.
    for (auto* child : tile->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RecentCard::paintEvent(QPaintEvent*) {
    // The tile paints the card; focus shows as an outline in the accent.
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(resolve(Ink::accent(), this), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

// ---- ShowNextButton ----

ShowNextButton::ShowNextButton(int next, QWidget* parent) : QAbstractButton(parent) {
    setObjectName("showNext");
    setPaintedText(*this, QString("Show next %1").arg(next));
    setFont(textFont(TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ShowNextButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int symbol = int(pointSize(TextStyle::caption));
    return QSize(metrics.horizontalAdvance(text()) + 6 + symbol + 24, metrics.height() + 18);
}

void ShowNextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(resolve(Theme::hairline, this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(insideBorderRect(QRectF(rect())), 6, 6);
    const QColor ink = resolve(Ink::secondary(), this);
    const QFontMetrics metrics(font());
    const double symbol = pointSize(TextStyle::caption);
    const double width = metrics.horizontalAdvance(text()) + 6 + symbol;
    const double left = (this->width() - width) / 2;
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(left, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    drawSymbol(painter, "chevron.down",
               QRectF(left + width - symbol, (height() - symbol) / 2, symbol, symbol), ink);
}

// ---- StartRecordings ----

StartRecordings::StartRecordings(std::vector<RecentRecording> recordings, RecordingQuery query, Actions actions,
                                 RecordingsInUse& inUse, RecordingDialogs& dialogs, QWidget* parent)
    : QWidget(parent), recordings_(std::move(recordings)), query_(std::move(query)), actions_(std::move(actions)),
      inUse_(inUse), dialogs_(dialogs), now_([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }),
      layout_(new QVBoxLayout(this)) {
    setObjectName("startRecordings");
    layout_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

std::vector<RecentRecording> StartRecordings::shown(const std::vector<RecentRecording>& recordings,
                                                    const RecordingQuery& query) {
    if (query.parts().empty()) return recordings;
    const auto words = query.words();
    std::vector<RecentRecording> kept;
    for (const auto& recording : recordings)
        if (query.matches(recording, words)) kept.push_back(recording);
    return kept;
}

std::vector<StartRecordings::StartRow> StartRecordings::rows(const std::vector<RecentRecording>& shown, int limit,
                                                             double now) {
    return rows(shown, limit, now, Format::currentZone());
}

std::vector<StartRecordings::StartRow> StartRecordings::rows(const std::vector<RecentRecording>& shown, int limit,
                                                             double now, std::string_view zone) {
    const SessionReport::DateFormatter day("yyyy-MM-dd", zone), year("yyyy", zone), month("MMMM", zone),
        monthYear("MMMM yyyy", zone);
    const std::string today = day(now), thisYear = year(now);
    const std::string other = "Other";
    std::vector<std::pair<std::string, std::vector<const RecentRecording*>>> groups;
    std::vector<const RecentRecording*> undated;
    const std::size_t count = std::min(shown.size(), std::size_t(std::max(limit, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        const auto& recording = shown[i];
        if (!recording->started) {
            undated.push_back(&recording);
            continue;
        }
        const double started = *recording->started;
        std::string heading = day(started) == today      ? std::string("Today")
                              : year(started) == thisYear ? month(started)
                                                          : monthYear(started);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == heading; });
        if (group == groups.end()) group = groups.insert(groups.end(), {std::move(heading), {}});
        group->second.push_back(&recording);
    }
    if (!undated.empty()) groups.emplace_back(other, std::move(undated));

    std::vector<StartRow> rows;
    for (const auto& [heading, members] : groups) {
        rows.push_back({"title " + heading, StartRow::Kind::title, heading, {}});
        for (std::size_t i = 0; i < members.size(); i += 2) {
            StartRow row{(*members[i])->url.string(), StartRow::Kind::cards, {}, {*members[i]}};
            if (i + 1 < members.size()) row.cards.push_back(*members[i + 1]);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

RecordingQuery StartRecordings::cleared(RecordingQuery query, RecordingQuery::Part part) {
    using Part = RecordingQuery::Part;
    switch (part) {
    case Part::text: query.text.clear(); break;
    case Part::site: query.site = RecordingQuery::SiteFilter::any(); break;
    case Part::ap: query.ap.reset(); break;
    case Part::client: query.client.reset(); break;
    case Part::outcome: query.outcome = RecordingQuery::OutcomeFilter::any(); break;
    case Part::rule: query.rule.reset(); break;
    }
    return query;
}

void StartRecordings::setRecordings(std::vector<RecentRecording> recordings) {
    // The cards (and a menu or dialog open on one) stay while the list is the one shown.
    if (recordings == recordings_) return;
    recordings_ = std::move(recordings);
    rebuild();
}

void StartRecordings::setQuery(const RecordingQuery& query) {
    if (query == query_) return;
    query_ = query;
    limit_ = firstLimit;
    rebuild();
}

void StartRecordings::showNext() {
    limit_ += step;
    rebuild();
}

void StartRecordings::setClock(std::function<double()> now) {
    now_ = std::move(now);
    rebuild();
}

void StartRecordings::rebuild() {
    // The whole content is made anew; it holds at most `limit` cards.
    delete content_;
    content_ = new QWidget(this);
    content_->setObjectName("content");
    layout_->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    const auto chips = query_.parts();
    const auto list = shown(recordings_, query_);
    const int remaining = int(list.size()) - limit_;
    const int next = std::min(remaining, step);

    auto* link = new ArrowLink("Show in Finder", content_);
    link->setObjectName("showFolder");
    connect(link, &QAbstractButton::clicked, this, [this] { if (actions_.showInFinder) actions_.showInFinder(); });
    auto* heading = chips.empty()
                        ? new CardHeading("Recordings", int(recordings_.size()), std::nullopt, link, content_)
                        : new CardHeading("Recordings", std::nullopt,
                                          QString("%1 of %2").arg(list.size()).arg(recordings_.size()), link, content_);
    heading->setObjectName("recordingsHeading");
    column->addWidget(heading);

    if (!chips.empty()) {
        auto* chipRow = new QWidget(content_);
        chipRow->setObjectName("filterChips");
        auto* row = new QHBoxLayout(chipRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (const auto& [part, title] : chips) {
            row->addWidget(new FilterChip(qtText(title), [this, part = part] {
                const auto query = cleared(query_, part);
                // Deferred: the chip that was clicked goes away with the rebuild.
                QMetaObject::invokeMethod(this, [this, query] {
                    setQuery(query);
                    if (actions_.queryChanged) actions_.queryChanged(query);
                }, Qt::QueuedConnection);
            }, chipRow));
        }
        row->addStretch(1);
        column->addWidget(chipRow);
    }

    if (list.empty()) {
        column->addSpacing(4);
        auto* none = new InkLabel("No recording matches.", textFont(TextStyle::body), Ink::secondary(), content_);
        none->setObjectName("noMatch");
        column->addWidget(none);
    }

    const double now = now_();
    for (const auto& row : rows(list, limit_, now)) {
        if (row.kind == StartRow::Kind::title) {
            column->addSpacing(6);
            auto* title = new InkLabel(qtText(row.heading), textFont(TextStyle::callout), Ink::secondary(), content_);
            title->setObjectName(qtText(row.id));
            column->addWidget(title);
            continue;
        }
        auto* cards = new QWidget(content_);
        cards->setObjectName(qtText(row.id));
        auto* line = new QHBoxLayout(cards);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        for (const auto& recording : row.cards) {
            auto* card = new RecentCard(recording, now, cards);
            new RecordingMenu(card, recording, inUse_, dialogs_);
            connect(card, &QAbstractButton::clicked, this, [this, url = recording->url] {
                if (actions_.openRecording) actions_.openRecording(url);
            });
            line->addWidget(card, 1);
        }
        if (row.cards.size() == 1) {
            auto* filler = new QWidget(cards);
            filler->setObjectName("filler");
            filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            line->addWidget(filler, 1);
        }
        column->addWidget(cards);
    }

    if (next >= 1) {
        auto* more = new ShowNextButton(next, content_);
        connect(more, &QAbstractButton::clicked, this, [this] {
            QMetaObject::invokeMethod(this, [this] { showNext(); }, Qt::QueuedConnection);
        });
        column->addWidget(more);
    }
    column->addStretch(1);
}

} // namespace veltrane
