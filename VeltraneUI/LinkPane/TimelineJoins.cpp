#include "TimelineJoins.hpp"

#include "DurationText.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"
#include "TimelineTexts.hpp"
#include "snapshot/Format.hpp"

#include <QVBoxLayout>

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

} // namespace

TimelineJoins::TimelineJoins(SessionSnapshot snapshot, std::optional<std::vector<Join>> given, QWidget* parent)
    : QWidget(parent), snapshot_(std::move(snapshot)), given_(std::move(given)) {
    setObjectName("TimelineJoins");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(4);
    rebuild();
}

void TimelineJoins::setSnapshot(SessionSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    rebuild();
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

void TimelineJoins::rebuild() {
    while (QLayoutItem* item = stack_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_.clear();
    joins_ = given_ ? *given_ : joinsOf(snapshot_);
    if (joins_.empty()) {
        stack_->addWidget(new EmptyNote(QStringLiteral("No joins yet."), this));
        return;
    }
    for (const Join& join : joins_) {
        auto* content = new QWidget;
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(22, 2, 0, 6);
        lines->setSpacing(2);
        for (const QString& line : joinLines(join, snapshot_)) {
            auto* label = new InkLabel(line, textFont(TextStyle::callout), Ink::secondary(), content);
            label->setTextFormat(Qt::PlainText);
            lines->addWidget(label);
        }
        auto* row = new HouseDisclosure(joinTitle(join, snapshot_), content, open_.contains(join.start), this);
        row->setObjectName("joinRow");
        const double start = join.start;
        connect(row, &HouseDisclosure::expandedChanged, this, [this, start](bool expanded) {
            if (expanded) open_.insert(start);
            else open_.erase(start);
        });
        rows_.push_back(row);
        stack_->addWidget(row);
    }
    stack_->addStretch(1);
}

} // namespace veltrane
