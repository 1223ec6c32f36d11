#include "TimelineJoins.hpp"

#include "DurationText.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"
#include "TimelineTexts.hpp"
#include "snapshot/Format.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string kindWord(Join::Kind kind) {
    switch (kind) {
    case Join::Kind::login: return "Login";
    case Join::Kind::join: return "Join";
    case Join::Kind::reauthentication: return "Reauthentication";
    case Join::Kind::rekey: return "Rekey";
    }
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

std::string clock(const SessionSnapshot& snapshot, double time) {
    return Format::clockTime(Format::currentZone(), snapshot.macTime(time));
}

std::vector<Join> joinsOf(const SessionSnapshot& snapshot) {
    if (!snapshot.analyzer->client) return {};
    const LinkAnalyzer& link = *snapshot.analyzer->client;
    return Join::joins(link.events(), link.eapExchanges(), link.keyHandshakes());
}

// Whether two analyses make the same joins: the client link's events and which of its key messages
// and EAP requests were acknowledged, all that the handshakes and exchanges are made of. Events
// that two copies of the analysis still share compare at the cost of a pointer.
bool sameJoins(const SessionAnalyzer& a, const SessionAnalyzer& b) {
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
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(4);
    follow();
}

void TimelineJoins::setSnapshot(SessionSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    follow();
}

QString TimelineJoins::joinTitle(const Join& join, const SessionSnapshot& snapshot) {
    return qs(fmt::format("{} \u00b7 {} \u00b7 {} \u00b7 {}", kindWord(join.kind), clock(snapshot, join.start),
                          outcomeWord(join.outcome), durationText(join.duration())));
}

QStringList TimelineJoins::joinLines(const Join& join, const SessionSnapshot& snapshot) {
    QStringList lines;
    const LinkAnalyzer* link = snapshot.analyzer->client ? &*snapshot.analyzer->client : nullptr;
    for (std::size_t i = 0; i < join.handshakes.size(); ++i) {
        const KeyHandshake& handshake = join.handshakes[i];
        const std::optional<double> next =
            i + 1 < join.handshakes.size() ? std::optional<double>(join.handshakes[i + 1].start) : std::nullopt;
        lines << qs(fmt::format("4-way handshake at {} \u00b7 acknowledged {}", clock(snapshot, handshake.start),
                                handshakeResendText(handshake)));
        if (link)
            for (const auto& gap : handshakeGaps(handshake, link->events(), next))
                lines << qs(fmt::format("  {}: {}", gap.label, gap.value));
    }
    for (std::size_t i = 0; i < join.exchanges.size(); ++i) {
        const EAPExchange& exchange = join.exchanges[i];
        const std::optional<double> next =
            i + 1 < join.exchanges.size() ? std::optional<double>(join.exchanges[i + 1].start) : std::nullopt;
        std::string resends = "AP 0, client 0";
        if (link) resends = resendSplitText(exchange, *link->setupFrames().eapolRetries, next);
        lines << qs(fmt::format("EAP exchange at {} \u00b7 resent: {}", clock(snapshot, exchange.start), resends));
    }
    return lines;
}

HouseDisclosure* TimelineJoins::makeRow(const Join& join) {
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(22, 2, 0, 6);
    lines->setSpacing(2);
    auto* row = new HouseDisclosure(joinTitle(join, snapshot_), content, open_.contains(join.start), this);
    row->setObjectName("joinRow");
    const double start = join.start;
    connect(row, &HouseDisclosure::expandedChanged, this, [this, row, start](bool expanded) {
        if (!expanded) {
            open_.erase(start);
            return;
        }
        open_.insert(start);
        const auto at = std::find(rows_.begin(), rows_.end(), row);
        if (at != rows_.end()) fill(static_cast<std::size_t>(at - rows_.begin()));
    });
    return row;
}

void TimelineJoins::fill(std::size_t index) {
    if (filled_[index]) return;
    filled_[index] = true;
    auto* lines = static_cast<QVBoxLayout*>(rows_[index]->content()->layout());
    const QStringList texts = joinLines(joins_[index], snapshot_);
    for (int i = 0; i < texts.size(); ++i) {
        auto* label = i < lines->count() ? static_cast<QLabel*>(lines->itemAt(i)->widget()) : nullptr;
        if (label && label->text() == texts[i]) continue;
        auto* fresh = new InkLabel(texts[i], textFont(TextStyle::callout), Ink::secondary(), rows_[index]->content());
        fresh->setTextFormat(Qt::PlainText);
        if (label) {
            delete lines->replaceWidget(label, fresh);
            delete label;
        } else {
            lines->addWidget(fresh);
        }
        if (rows_[index]->content()->isVisible()) fresh->show();
    }
    while (lines->count() > texts.size()) {
        QLayoutItem* item = lines->takeAt(lines->count() - 1);
        delete item->widget();
        delete item;
    }
}

void TimelineJoins::follow() {
    Clock clock{snapshot_.clockModel(), Format::currentZone()};
    const bool retime = !(clock == clock_);
    // The same analysis told with the same clock: nothing to tell anew.
    if (!retime && analyzer_ && snapshot_.analyzer.sharesBoxWith(*analyzer_)) return;
    // A live session brings a new analysis every second, mostly with the link's events as they
    // were: the joins are made again only when what they are made of changed.
    const bool same = !given_ && analyzer_ && sameJoins(**analyzer_, *snapshot_.analyzer);
    analyzer_ = snapshot_.analyzer;
    if (retime) clock_ = std::move(clock);
    if (same) {
        if (retime)
            for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->header()->setText(joinTitle(joins_[i], snapshot_));
        // An open row's lines read more of the link than its joins do.
        filled_.assign(filled_.size(), false);
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i]->isExpanded()) fill(i);
        return;
    }
    auto joins = given_ ? *given_ : joinsOf(snapshot_);
    if (joins.empty()) {
        joins_.clear();
        if (empty_) return;
        while (QLayoutItem* item = stack_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        rows_.clear();
        filled_.clear();
        empty_ = new EmptyNote(QStringLiteral("No joins yet."), this);
        stack_->addWidget(empty_);
        if (isVisible()) empty_->show();
        return;
    }
    if (empty_) {
        stack_->removeWidget(empty_);
        delete std::exchange(empty_, nullptr);
    }
    // The lines read the link's events, which a new snapshot may have changed for any join.
    filled_.assign(filled_.size(), false);
    for (std::size_t i = 0; i < joins.size(); ++i) {
        const Join& join = joins[i];
        if (i < rows_.size() && joins_[i].start == join.start) {
            if (retime || !(joins_[i] == join)) rows_[i]->header()->setText(joinTitle(join, snapshot_));
            continue;
        }
        auto* row = makeRow(join);
        if (i < rows_.size()) {
            delete stack_->replaceWidget(rows_[i], row);
            delete std::exchange(rows_[i], row);
        } else {
            rows_.push_back(row);
            filled_.push_back(false);
            stack_->insertWidget(static_cast<int>(i), row);
        }
        if (isVisible()) row->show();
    }
    while (rows_.size() > joins.size()) {
        stack_->removeWidget(rows_.back());
        delete rows_.back();
        rows_.pop_back();
        filled_.pop_back();
    }
    if (stack_->count() == static_cast<int>(rows_.size())) stack_->addStretch(1);
    joins_ = std::move(joins);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->isExpanded()) fill(i);
}

} // namespace veltrane
