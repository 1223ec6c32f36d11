#include "TimelineStory.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Placeholders.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "TimelineTexts.hpp"
#include "snapshot/Format.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

InkLabel* plainLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent) {
    auto* label = new InkLabel(text, font, ink, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

ColorPair phaseColor(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::success: return Palette::fixedGreen;
    case TimelineEntry::Severity::notice: return Palette::fixedAmber;
    case TimelineEntry::Severity::failure: return Palette::fixedRed;
    case TimelineEntry::Severity::normal: break;
    }
    return {};
}

} // namespace

TimelineStoryLine::TimelineStoryLine(const StoryLine& line, std::optional<QString> time, QWidget* parent)
    : QWidget(parent) {
    setObjectName("TimelineStoryLine");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(10);
    // Everything sits on the first line's baseline: the others are moved down by the difference of
    // their ascents, and the mark is centred on that line.
    const QFont bodyFont = textFont(TextStyle::body);
    const QFontMetrics body(bodyFont);
    const auto onBaseline = [&](QLabel* label) {
        label->setContentsMargins(0, std::max(0, body.ascent() - QFontMetrics(label->font()).ascent()), 0, 0);
    };
    auto* mark = new SeverityMark(line.severity, this);
    mark->setFixedSize(14, body.height());
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* text = plainLabel(qs(line.text), bodyFont, Ink::primary(), this);
    text->setObjectName("lineText");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(text);
    if (line.note) {
        auto* note = plainLabel(qs(*line.note), textFont(TextStyle::callout), Ink::secondary(), this);
        note->setObjectName("lineNote");
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(note);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    QFont sourceFont = systemFont(10, QFont::DemiBold);
    sourceFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* source = plainLabel(line.mist ? QStringLiteral("MIST") : QStringLiteral("SENSOR"), sourceFont,
                              Ink::secondary(), this);
    source->setObjectName("lineSource");
    source->setAccessibleName(qs(storySourceSpoken(line.mist)));
    onBaseline(source);
    row->addWidget(source, 0, Qt::AlignTop);
    if (time) {
        auto* clock = plainLabel(*time, textFont(TextStyle::callout, QFont::Normal, true), Ink::tertiary(), this);
        clock->setObjectName("lineTime");
        clock->setTextInteractionFlags(Qt::TextSelectableByMouse);
        onBaseline(clock);
        row->addWidget(clock, 0, Qt::AlignTop);
    }
}

void TimelineStoryLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(resolve(Theme::hairline, this), 1));
    painter.setBrush(resolve(Theme::tile, this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

PhaseMarker::PhaseMarker(TimelineEntry::Severity severity, bool last, QWidget* parent)
    : QWidget(parent), severity_(severity), last_(last) {
    setObjectName("PhaseMarker");
    setFixedWidth(14);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QColor PhaseMarker::ringColor() const {
    if (severity_ == TimelineEntry::Severity::normal) return resolve(Palette::secondary, this);
    return resolve(phaseColor(severity_), this);
}

void PhaseMarker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 12-point ring, its 2-point border inside the edge, 3 below the top.
    const QRectF ring(1, 3, 12, 12);
    painter.setPen(QPen(ringColor(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    if (!last_) painter.fillRect(QRectF(6, ring.bottom() + 4, 2, height() - ring.bottom() - 4), resolve(Theme::hairline, this));
}

TimelinePhase::TimelinePhase(const StoryPhase& phase, const SessionSnapshot& snapshot, bool last, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TimelinePhase-%1").arg(phase.id));
    const std::string zone = Format::currentZone();
    const auto clock = [&](double time) { return Format::clockTime(zone, snapshot.macTime(time)); };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    time_ = plainLabel(qs(phaseTimeText(phase, snapshot.finished, clock)), textFont(TextStyle::callout, QFont::Normal, true),
                       Ink::tertiary(), this);
    time_->setObjectName("phaseTime");
    time_->setFixedWidth(86);
    time_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    time_->setContentsMargins(0, 1, 0, 0);
    row->addWidget(time_, 0, Qt::AlignTop);
    marker_ = new PhaseMarker(phase.severity(), last, this);
    row->addWidget(marker_);
    auto* column = new QWidget(this);
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(0, 0, 0, last ? 0 : 22);
    content_->setSpacing(6);
    auto* title = plainLabel(qs(phase.title), systemFont(14, QFont::DemiBold), Ink::primary(), column);
    title->setObjectName("phaseTitle");
    content_->addWidget(title);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    for (const auto& line : phase.lines)
        lines->addWidget(new TimelineStoryLine(line, qs(clock(line.time)), column));
    content_->addLayout(lines);
    row->addWidget(column, 1, Qt::AlignTop);
}

QString TimelinePhase::timeText() const { return time_->text(); }

int TimelinePhase::bottomInset() const { return content_->contentsMargins().bottom(); }

TimelineStory::TimelineStory(const SessionSnapshot& snapshot, QWidget* parent) : QWidget(parent) {
    setObjectName("TimelineStory");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    setSnapshot(snapshot);
}

void TimelineStory::setSnapshot(const SessionSnapshot& snapshot) {
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& story = *snapshot.story;
    if (story.empty()) {
        column_->addWidget(new EmptyState(QStringLiteral("list.bullet"), QStringLiteral("No events yet"),
                                          QStringLiteral("The client\u2019s joins, logins, roams and disconnects come "
                                                         "here as they happen."),
                                          nullptr, this));
        column_->addStretch(1);
        return;
    }
    for (std::size_t i = 0; i < story.size(); ++i)
        column_->addWidget(new TimelinePhase(story[i], snapshot, i + 1 == story.size(), this));
    column_->addStretch(1);
}

} // namespace veltrane
