/*
 * Shows joins as a column of disclosure rows, of which only those open or near the visible part
 * exist as widgets. follow() takes in a snapshot and works out what changed, place() positions the
 * rows by adding up heights and makes or drops them, and fill() writes the lines of an open one.
 * joins_, rows_ and filled_ run in parallel by index, so they must change size together. open_
 * remembers opened joins by start time instead, which lets a row be dropped and later made again
 * in the same state. Whatever changes a height calls forgetHeight(), or the layout around would
 * keep the old one.
 */
#include "TimelineJoins.hpp"

#include "DurationText.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"
#include "TimelineTexts.hpp"
#include "VisiblePart.hpp"
#include "snapshot/Format.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace veltrane {

namespace {

// Between two rows.
constexpr int rowGap = 4;

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string kindWord(Join::Kind kind) {
    switch (kind) {
    case Join::Kind::login: return "Login";
    case Join::Kind::join: return "Join";
    case Join::Kind::reauthentication: return "Reauthentication";
    case Join::Kind::rekey: return "Rekey";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind is left out.
    return "Join";
}

std::string outcomeWord(Join::Outcome outcome) {
    switch (outcome) {
    case Join::Outcome::complete: return "complete";
    case Join::Outcome::slow: return "slow";
    case Join::Outcome::failed: return "failed";
    case Join::Outcome::going: return "in progress";
    }
    return "in progress";
}

// What is written here depends on the clock model and the zone, which is why follow() compares
// just those two to decide whether titles must be written again.
std::string clock(const SessionSnapshot& snapshot, double time) {
    return Format::clockTime(Format::currentZone(), snapshot.macTime(time));
}

// Without a client link there are no joins, and follow() then puts up the empty note.
std::vector<Join> joinsOf(const SessionSnapshot& snapshot) {
    if (!snapshot.analyzer->client) return {};
    const LinkAnalyzer& link = *snapshot.analyzer->client;
    return Join::joins(link.events(), link.eapExchanges(), link.keyHandshakes());
}

// Whether two analyses make the same joins: the client link's events and which of its key messages
// and EAP requests were acknowledged, all that the handshakes and exchanges are made of. Events
// that two copies of the analysis still share compare at the cost of a pointer.
bool sameJoins(const SessionAnalyzer& a, const SessionAnalyzer& b) {
    // With a link missing on either side, the two agree only when it is missing on both. Below,
    // the event counts are compared first and the events themselves last, so a new event is
    // noticed without walking the whole list.
    if (!a.client || !b.client) return !a.client && !b.client;
    const LinkAnalyzer& one = *a.client;
    const LinkAnalyzer& other = *b.client;
    return one.events().size() == other.events().size() && one.keyAcks().attempts == other.keyAcks().attempts &&
           one.keyAcks().acknowledgedRequests == other.keyAcks().acknowledgedRequests &&
           one.events() == other.events();
}

} // namespace

TimelineJoins::TimelineJoins(SessionSnapshot snapshot, std::optional<std::vector<Join>> given, QWidget* parent)
    : QWidget(parent), snapshot_(std::move(snapshot)), given_(std::move(given)) {
    setObjectName("TimelineJoins");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Made before follow(), whose call to place() reads visible_->rect().
    visible_ = new VisiblePart(this, [this] { place(); });
    follow();
}

// Nothing around the view reaches it once it goes.
TimelineJoins::~TimelineJoins() { delete visible_; }

// analyzer_ still holds the analysis of the snapshot replaced here, and that is what follow()
// compares the new one with.
void TimelineJoins::setSnapshot(SessionSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    follow();
}

QString TimelineJoins::joinTitle(const Join& join, const SessionSnapshot& snapshot) {
    return qs(fmt::format("{} \u00b7 {} \u00b7 {} \u00b7 {}", kindWord(join.kind), clock(snapshot, join.start),
                          outcomeWord(join.outcome), durationText(join.duration())));
}

// Needs no view, only the join and its snapshot. `keys` may be null, and it is used only when the
// link's events are in time order.
QStringList TimelineJoins::joinLines(const Join& join, const SessionSnapshot& snapshot, const KeyPositions* keys) {
    QStringList lines;
    const LinkAnalyzer* link = snapshot.analyzer->client ? &*snapshot.analyzer->client : nullptr;
    for (std::size_t i = 0; i < join.handshakes.size(); ++i) {
        const KeyHandshake& handshake = join.handshakes[i];
        // Each handshake is passed on with the start of the one after it. Of three, the first two
        // get the starts of the second and third, and the last gets none.
        const std::optional<double> next =
            i + 1 < join.handshakes.size() ? std::optional<double>(join.handshakes[i + 1].start) : std::nullopt;
        lines << qs(fmt::format("4-way handshake at {} \u00b7 acknowledged {}", clock(snapshot, handshake.start),
                                handshakeResendText(handshake)));
        // The timed steps come from the link's events, so without a link the handshake keeps its
        // heading line alone.
        if (link)
            for (const auto& gap : link->eventsInTimeOrder()
                                       ? handshakeGapsInOrder(handshake, link->events(), next, keys)
                                       : handshakeGaps(handshake, link->events(), next))
                lines << qs(fmt::format("  {}: {}", gap.label, gap.value));
    }
    for (std::size_t i = 0; i < join.exchanges.size(); ++i) {
        const EAPExchange& exchange = join.exchanges[i];
        const std::optional<double> next =
            i + 1 < join.exchanges.size() ? std::optional<double>(join.exchanges[i + 1].start) : std::nullopt;
        // Stands only when the snapshot has no client link to count resends in, as can happen with
        // given joins.
        std::string resends = "AP 0, client 0";
        if (link) resends = resendSplitText(exchange, *link->setupFrames().eapolRetries, next);
        lines << qs(fmt::format("EAP exchange at {} \u00b7 resent: {}", clock(snapshot, exchange.start), resends));
    }
    return lines;
}

// Makes the row with an empty column of lines; its open state comes from open_, so a row dropped
// and made again looks as it did. The lines are left to fill(), which the cleared flag at the end
// makes place() call for an open row.
HouseDisclosure* TimelineJoins::makeRow(std::size_t index) {
    const Join& join = joins_[index];
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(22, 2, 0, 6);
    lines->setSpacing(2);
    auto* row = new HouseDisclosure(joinTitle(join, snapshot_), content, open_.contains(join.start), this);
    row->setObjectName("joinRow");
    const double start = join.start;
    // The row is looked up by its pointer when the signal comes, so the handler does not depend on
    // the index it was made with.
    connect(row, &HouseDisclosure::expandedChanged, this, [this, row, start](bool expanded) {
        if (expanded) {
            open_.insert(start);
            const auto at = std::find(rows_.begin(), rows_.end(), row);
            if (at != rows_.end()) fill(static_cast<std::size_t>(at - rows_.begin()));
        } else {
            // filled_ stays set on closing, so opening the row again under the same snapshot
            // writes nothing.
            open_.erase(start);
        }
        // The rows below move at once, and the layouts around take the new height.
        forgetHeight();
        place();
        VisiblePart::settleAround(this);
    });
    filled_[index] = false;
    return row;
}

// Needs the row to exist. Labels whose text is unchanged are kept, others replaced and surplus
// ones removed, so a new snapshot touches only the lines that differ. The casts rely on makeRow()
// giving the content a QVBoxLayout that holds nothing but these labels.
void TimelineJoins::fill(std::size_t index) {
    if (filled_[index]) return;
    filled_[index] = true;
    auto* lines = static_cast<QVBoxLayout*>(rows_[index]->content()->layout());
    // One look over the link's key messages for all the rows this snapshot fills.
    const LinkAnalyzer* link = snapshot_.analyzer->client ? &*snapshot_.analyzer->client : nullptr;
    if (!keys_ && link && link->eventsInTimeOrder()) keys_ = keyPositions(link->events());
    const QStringList texts = joinLines(joins_[index], snapshot_, keys_ ? &*keys_ : nullptr);
    for (int i = 0; i < texts.size(); ++i) {
        auto* label = i < lines->count() ? static_cast<QLabel*>(lines->itemAt(i)->widget()) : nullptr;
        if (label && label->text() == texts[i]) continue;
        auto* fresh = new InkLabel(texts[i], textFont(TextStyle::callout), Ink::secondary(), rows_[index]->content());
        fresh->setTextFormat(Qt::PlainText);
        if (label) {
            // replaceWidget() hands back the old layout item, which is the caller's to delete; the
            // label it held is deleted apart from it.
            delete lines->replaceWidget(label, fresh);
            delete label;
        } else {
            lines->addWidget(fresh);
        }
        // A child added to a parent that is already visible stays hidden until shown, and a hidden
        // label would take no room when the layout is activated below.
        if (rows_[index]->content()->isVisible()) fresh->show();
    }
    // With five lines before and three now, items 4 and 3 are taken from the end. takeAt() leaves
    // both the item and its widget to the caller.
    while (lines->count() > texts.size()) {
        QLayoutItem* item = lines->takeAt(lines->count() - 1);
        delete item->widget();
        delete item;
    }
    // The row's height with its lines, at once: the rows below it are placed by it.
    lines->activate();
    rows_[index]->layout()->activate();
}

void TimelineJoins::follow() {
    Clock clock{snapshot_.clockModel(), Format::currentZone()};
    // A changed zone or clock model alters every title even when the joins are the same. On the
    // first call analyzer_ is empty, so the early return cannot be taken whatever this says.
    const bool retime = !(clock == clock_);
    // The same analysis told with the same clock: nothing to tell anew.
    if (!retime && analyzer_ && snapshot_.analyzer.sharesBoxWith(*analyzer_)) return;
    // A live session brings a new analysis every second, mostly with the link's events as they
    // were: the joins are made again only when what they are made of changed.
    const bool same = !given_ && analyzer_ && sameJoins(**analyzer_, *snapshot_.analyzer);
    // Replaced only after the comparison above, which needs the old analysis.
    analyzer_ = snapshot_.analyzer;
    if (retime) clock_ = std::move(clock);
    // The lines read the link's events, which a new snapshot may have changed for any join.
    filled_.assign(filled_.size(), false);
    // The positions belong to the old events; fill() works them out again when an open row needs
    // them.
    keys_.reset();
    if (same) {
        if (retime)
            for (std::size_t i = 0; i < rows_.size(); ++i)
                if (rows_[i]) rows_[i]->header()->setText(joinTitle(joins_[i], snapshot_));
        // Not only for positions: filled_ was just cleared, so this call writes the lines of the
        // open rows again.
        place();
        return;
    }
    auto joins = given_ ? *given_ : joinsOf(snapshot_);
    // open_ is left alone here, so a join that comes back with the same start shows opened.
    if (joins.empty()) {
        joins_.clear();
        if (empty_) return;
        for (auto* row : rows_) delete row;
        rows_.clear();
        filled_.clear();
        empty_ = new EmptyNote(QStringLiteral("No joins yet."), this);
        empty_->setGeometry(0, 0, width(), empty_->sizeHint().height());
        if (isVisible()) empty_->show();
        forgetHeight();
        return;
    }
    delete std::exchange(empty_, nullptr);
    // Rows are matched by position and start together, while joins_ still holds the old list. From
    // starts 10, 20, 30 to 10, 25, 30, the first and third rows stay and the second goes. If a
    // join is put in front, the rows behind it no longer match and are deleted; place() makes the
    // needed ones again.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i]) continue;
        if (i < joins.size() && joins_[i].start == joins[i].start) {
            if (retime || !(joins_[i] == joins[i])) rows_[i]->header()->setText(joinTitle(joins[i], snapshot_));
            continue;
        }
        delete std::exchange(rows_[i], nullptr);
    }
    // Shrinking loses no widget: the loop has already deleted the rows past the new end.
    rows_.resize(joins.size(), nullptr);
    filled_.resize(joins.size(), false);
    joins_ = std::move(joins);
    forgetHeight();
    place();
}

void TimelineJoins::forgetHeight() {
    height_.reset();
    updateGeometry();
}

int TimelineJoins::rowHeight(std::size_t index, int width) const {
    // Only an open row is measured. Every other row, made or not, counts the same closed height,
    // so making or dropping a closed row moves nothing below it.
    if (HouseDisclosure* row = rows_[index]; row && row->isExpanded())
        return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    if (closedHeight_ < 0) {
        const HouseDisclosure closed(QStringLiteral("Join"), new QWidget);
        closedHeight_ = closed.sizeHint().height();
    }
    return closedHeight_;
}

// Remembers the sum for one width only. Three closed rows of 20 give 20 + 24 + 24 = 68, as the gap
// goes before each row but the first.
int TimelineJoins::heightForWidth(int width) const {
    if (empty_) return empty_->sizeHint().height();
    if (height_ && height_->first == width) return height_->second;
    int height = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) height += rowHeight(i, width) + (i > 0 ? rowGap : 0);
    height_ = {width, height};
    return height;
}

QSize TimelineJoins::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 640;
    return QSize(width, heightForWidth(width));
}

bool TimelineJoins::event(QEvent* event) {
    // A row opened or closed, or its lines were written: the rows below it move.
    if (event->type() == QEvent::LayoutRequest) {
        forgetHeight();
        place();
    }
    return QWidget::event(event);
}

void TimelineJoins::place() {
    // placing_ turns away a call that comes back in while the loop makes, fills or shows rows,
    // which would otherwise change rows_ under it.
    if (placing_ || empty_ || rows_.empty() || width() <= 0) return;
    placing_ = true;
    const QRect seen = visible_->rect();
    // What lies within a screen of the visible part is made; closed rows more than three away go.
    const int reach = std::max(seen.height(), 200);
    // With nothing visible, no row counts as near and none is dropped; only open rows are made.
    const bool shown = !seen.isEmpty();
    // bottom() is the last pixel inside, hence the + 1. With 3000 to 3599 visible, reach is 600:
    // rows are made between 2400 and 4200, and closed ones dropped outside 1200 to 5400. The space
    // between the two ranges keeps a small scroll from making and dropping the same row over and
    // over.
    const int from = seen.top() - reach, to = seen.bottom() + 1 + reach;
    const int keepFrom = seen.top() - 3 * reach, keepTo = seen.bottom() + 1 + 3 * reach;
    int top = 0;
    bool opened = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0) top += rowGap;
        const int height = rowHeight(i, width());
        const bool near = shown && top + height > from && top < to;
        const bool open = open_.contains(joins_[i].start);
        HouseDisclosure*& row = rows_[i];
        if (!row && (near || open)) {
            row = makeRow(i);
            if (isVisible()) row->show();
            opened = opened || open;
        } else if (row && !row->isExpanded() && shown && (top + height <= keepFrom || top >= keepTo)) {
            delete std::exchange(row, nullptr);
        }
        if (row) {
            if (row->isExpanded() && !filled_[i]) fill(i);
            // The height is asked for again, since fill() may just have changed it; the one taken
            // above served only to tell whether the row is near.
            row->setGeometry(0, top, width(), rowHeight(i, width()));
        }
        top += rowHeight(i, width());
    }
    placing_ = false;
    // An open row made now is as high as its lines, not as a closed one.
    if (opened) forgetHeight();
}

// The note lies in no layout, so its width is set by hand; rows get their geometry from place().
void TimelineJoins::resizeEvent(QResizeEvent*) {
    if (empty_) empty_->setGeometry(0, 0, width(), empty_->sizeHint().height());
}

} // namespace veltrane
