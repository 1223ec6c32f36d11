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

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

InkLabel* plainLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent) {
    auto* label = new InkLabel(text, font, ink, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A story that grows by a line would otherwise repaint every shown line with every widget that
// holds them, since a widget that is resized is repainted whole. These draw nothing themselves: what
// they hold repaints where it changed or moved.
void paintsNothingOfItsOwn(QWidget* widget) { widget->setAttribute(Qt::WA_StaticContents); }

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

HeightKeepingWidget::HeightKeepingWidget(QWidget* parent) : QWidget(parent), body_(new QWidget(this)) {
    heights_.fill({-1, 0});
}

QSize HeightKeepingWidget::sizeHint() const {
    if (!hint_) hint_ = body_->sizeHint();
    return *hint_;
}

QSize HeightKeepingWidget::minimumSizeHint() const {
    if (!minimum_) minimum_ = body_->minimumSizeHint();
    return *minimum_;
}

bool HeightKeepingWidget::hasHeightForWidth() const { return body_->hasHeightForWidth(); }

int HeightKeepingWidget::heightForWidth(int width) const {
    for (const auto& [known, height] : heights_)
        if (known == width) return height;
    const int height = body_->heightForWidth(width);
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

bool HeightKeepingWidget::event(QEvent* event) {
    switch (event->type()) {
    // The body's layout settled on new sizes (it tells a parent without a layout so).
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        forget();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void HeightKeepingWidget::resizeEvent(QResizeEvent*) { body_->setGeometry(rect()); }

void HeightKeepingWidget::settle() {
    if (QLayout* layout = body_->layout()) layout->activate();
    forget();
}

void HeightKeepingWidget::forget() {
    hint_.reset();
    minimum_.reset();
    heights_.fill({-1, 0});
    updateGeometry();
}

TimelineStoryLine::TimelineStoryLine(const StoryLine& line, std::optional<QString> time, QWidget* parent)
    : HeightKeepingWidget(parent) {
    setObjectName("TimelineStoryLine");
    QWidget* const card = body();
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(10);
    // Everything sits on the first line's baseline: the others are moved down by the difference of
    // their ascents, and the mark is centred on that line.
    const QFont bodyFont = textFont(TextStyle::body);
    const QFontMetrics body(bodyFont);
    const auto onBaseline = [&](QLabel* label) {
        label->setContentsMargins(0, std::max(0, body.ascent() - QFontMetrics(label->font()).ascent()), 0, 0);
    };
    auto* mark = new SeverityMark(line.severity, card);
    mark->setFixedSize(14, body.height());
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* text = plainLabel(qs(line.text), bodyFont, Ink::primary(), card);
    text->setObjectName("lineText");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(text);
    if (line.note) {
        auto* note = plainLabel(qs(*line.note), textFont(TextStyle::callout), Ink::secondary(), card);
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
                              Ink::secondary(), card);
    source->setObjectName("lineSource");
    source->setAccessibleName(qs(storySourceSpoken(line.mist)));
    onBaseline(source);
    row->addWidget(source, 0, Qt::AlignTop);
    if (time) {
        time_ = plainLabel(*time, textFont(TextStyle::callout, QFont::Normal, true), Ink::tertiary(), card);
        time_->setObjectName("lineTime");
        time_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        onBaseline(time_);
        row->addWidget(time_, 0, Qt::AlignTop);
    }
}

void TimelineStoryLine::setTime(const QString& time) {
    if (!time_ || time_->text() == time) return;
    time_->setText(time);
    settle();
}

bool TimelineStoryLine::readsTheSame(const StoryLine& a, const StoryLine& b) {
    return a.time == b.time && a.severity == b.severity && a.mist == b.mist && a.text == b.text && a.note == b.note;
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

void PhaseMarker::set(TimelineEntry::Severity severity, bool last) {
    if (severity == severity_ && last == last_) return;
    severity_ = severity;
    last_ = last;
    update();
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

namespace {

// The clock text of a sensor time, as every time of the story is written.
std::function<std::string(double)> clockOf(const SessionSnapshot& snapshot) {
    return [&snapshot, zone = Format::currentZone()](double time) { return Format::clockTime(zone, snapshot.macTime(time)); };
}

} // namespace

TimelinePhase::TimelinePhase(const StoryPhase& phase, const SessionSnapshot& snapshot, bool last, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TimelinePhase-%1").arg(phase.id));
    paintsNothingOfItsOwn(this);
    const auto clock = clockOf(snapshot);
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
    column_ = new QWidget(this);
    paintsNothingOfItsOwn(column_);
    content_ = new QVBoxLayout(column_);
    content_->setContentsMargins(0, 0, 0, last ? 0 : 22);
    content_->setSpacing(6);
    title_ = plainLabel(qs(phase.title), systemFont(14, QFont::DemiBold), Ink::primary(), column_);
    title_->setObjectName("phaseTitle");
    content_->addWidget(title_);
    lineColumn_ = new QVBoxLayout;
    lineColumn_->setSpacing(0);
    for (const auto& line : phase.lines) appendLine(line, clock(line.time));
    content_->addLayout(lineColumn_);
    row->addWidget(column_, 1, Qt::AlignTop);
}

void TimelinePhase::setPhase(const StoryPhase& shown, const StoryPhase& phase, const SessionSnapshot& snapshot,
                             bool last, bool retime) {
    marker_->set(phase.severity(), last);
    const int inset = last ? 0 : 22;
    if (content_->contentsMargins().bottom() != inset) content_->setContentsMargins(0, 0, 0, inset);
    if (!retime && shown == phase) return;
    const auto clock = clockOf(snapshot);
    setObjectName(QStringLiteral("TimelinePhase-%1").arg(phase.id));
    if (const auto text = qs(phaseTimeText(phase, snapshot.finished, clock)); time_->text() != text) time_->setText(text);
    if (const auto title = qs(phase.title); title_->text() != title) title_->setText(title);
    // A line that reads the same keeps its widget; one that does not is made again in its place.
    std::set<std::size_t> touched;
    const std::size_t kept = std::min(shown.lines.size(), phase.lines.size());
    for (std::size_t i = 0; i < kept; ++i) {
        const auto& line = phase.lines[i];
        if (TimelineStoryLine::readsTheSame(shown.lines[i], line)) {
            if (!retime) continue;
            lines_[i]->setTime(qs(clock(line.time)));
            touched.insert(i / chunkLines);
            continue;
        }
        QWidget* chunk = chunks_[i / chunkLines]->body();
        auto* fresh = new TimelineStoryLine(line, qs(clock(line.time)), chunk);
        delete chunk->layout()->replaceWidget(lines_[i], fresh);
        delete std::exchange(lines_[i], fresh);
        if (chunk->isVisible()) fresh->show();
        touched.insert(i / chunkLines);
    }
    while (lines_.size() > phase.lines.size()) {
        chunks_.back()->body()->layout()->removeWidget(lines_.back());
        delete lines_.back();
        lines_.pop_back();
        if (lines_.size() % chunkLines == 0) {
            delete chunks_.back();
            chunks_.pop_back();
        } else {
            touched.insert(chunks_.size() - 1);
        }
    }
    for (std::size_t i = lines_.size(); i < phase.lines.size(); ++i)
        touched.insert(appendLine(phase.lines[i], clock(phase.lines[i].time)));
    // A chunk that lost its last line is gone with it.
    for (const std::size_t chunk : touched)
        if (chunk < chunks_.size()) chunks_[chunk]->settle();
}

std::size_t TimelinePhase::appendLine(const StoryLine& line, const std::string& time) {
    if (lines_.size() % chunkLines == 0) {
        chunks_.push_back(new HeightKeepingWidget(column_));
        paintsNothingOfItsOwn(chunks_.back());
        paintsNothingOfItsOwn(chunks_.back()->body());
        auto* stack = new QVBoxLayout(chunks_.back()->body());
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        lineColumn_->addWidget(chunks_.back());
        if (column_->isVisible()) chunks_.back()->show();
    }
    QWidget* chunk = chunks_.back()->body();
    lines_.push_back(new TimelineStoryLine(line, qs(time), chunk));
    chunk->layout()->addWidget(lines_.back());
    if (chunk->isVisible()) lines_.back()->show();
    return chunks_.size() - 1;
}

QString TimelinePhase::timeText() const { return time_->text(); }

int TimelinePhase::bottomInset() const { return content_->contentsMargins().bottom(); }

TimelineStory::TimelineStory(const SessionSnapshot& snapshot, QWidget* parent) : QWidget(parent) {
    setObjectName("TimelineStory");
    paintsNothingOfItsOwn(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    setSnapshot(snapshot);
}

void TimelineStory::clear() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    empty_ = nullptr;
    phases_.clear();
}

void TimelineStory::setSnapshot(const SessionSnapshot& snapshot) {
    const auto& story = *snapshot.story;
    Clock clock{snapshot.clockModel(), Format::currentZone(), snapshot.finished};
    const bool retime = !(clock == clock_);
    if (retime) clock_ = std::move(clock);
    if (story.empty()) {
        if (!empty_) {
            clear();
            empty_ = new EmptyState(QStringLiteral("list.bullet"), QStringLiteral("No events yet"),
                                    QStringLiteral("The client\u2019s joins, logins, roams and disconnects come "
                                                   "here as they happen."),
                                    nullptr, this);
            column_->addWidget(empty_);
            column_->addStretch(1);
            if (isVisible()) empty_->show();
        }
        shown_ = snapshot.story;
        return;
    }
    if (empty_) clear();
    if (!phases_.empty() && !retime && shown_ == snapshot.story) {
        shown_ = snapshot.story;
        return;
    }
    const auto& shown = *shown_;
    for (std::size_t i = 0; i < story.size(); ++i) {
        const bool last = i + 1 == story.size();
        if (i < phases_.size()) {
            phases_[i]->setPhase(shown[i], story[i], snapshot, last, retime);
            continue;
        }
        phases_.push_back(new TimelinePhase(story[i], snapshot, last, this));
        // Before the stretch at the end.
        column_->insertWidget(static_cast<int>(i), phases_.back());
        if (isVisible()) phases_.back()->show();
    }
    while (phases_.size() > story.size()) {
        column_->removeWidget(phases_.back());
        delete phases_.back();
        phases_.pop_back();
    }
    if (column_->count() == static_cast<int>(phases_.size())) column_->addStretch(1);
    shown_ = snapshot.story;
}

} // namespace veltrane
