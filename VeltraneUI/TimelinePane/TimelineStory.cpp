/*
 * Draws the session's story as phases with cards, making widgets only near the part that is seen.
 * setSnapshot takes a new story, drops the cards that no longer read the same and makes a Layout
 * for the present width, in which heights not yet measured are estimates. placeShown then measures
 * what lies near the visible part through StoryMeasure, scrolls by what moved, and makes, places
 * or deletes phases and cards to match. Tops and heights in the Layout are the one source of
 * geometry, so they must be right before a widget is placed.
 */
#include "TimelineStory.hpp"

#include "Environment.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "Placeholders.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"
#include "Theme.hpp"
#include "TimelineTexts.hpp"
#include "VisiblePart.hpp"
#include "snapshot/Format.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

namespace veltrane {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Plain text is set because a QLabel otherwise guesses the format, and a text with something like
// a tag in it would be shown as markup.
InkLabel* plainLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent) {
    auto* label = new InkLabel(text, font, ink, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A text of a line's card: wrapped over as many lines as it needs, selectable.
InkLabel* cardText(const QString& text, const QFont& font, Ink ink, const char* name, QWidget* parent) {
    auto* label = plainLabel(text, font, ink, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

InkLabel* noteText(const QString& note, QWidget* parent) {
    return cardText(note, textFont(TextStyle::callout), Ink::secondary(), "lineNote", parent);
}

// A story that grows by a line would otherwise repaint every shown line with every widget that
// holds them, since a widget that is resized is repainted whole. These draw nothing themselves: what
// they hold repaints where it changed or moved.
void paintsNothingOfItsOwn(QWidget* widget) { widget->setAttribute(Qt::WA_StaticContents); }

// Normal has no colour here and gives an empty pair; PhaseMarker::ringColor takes the secondary
// ink for it before it asks.
ColorPair phaseColor(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::success: return Palette::fixedGreen;
    case TimelineEntry::Severity::notice: return Palette::fixedAmber;
    case TimelineEntry::Severity::failure: return Palette::fixedRed;
    case TimelineEntry::Severity::normal: break;
    }
    return {};
}

// The clock text of a sensor time, as every time of the story is written; dated once the story
// passes midnight.
std::function<std::string(double)> clockOf(const ClockModel& model, std::string zone, bool dated) {
    // The model and the zone are captured by value, so the function may outlive the snapshot it
    // was made from.
    return [model, zone = std::move(zone), dated](double time) {
        return StoryText::clockText(zone, model.macTime(time), dated);
    };
}

bool datedStory(const SessionSnapshot& snapshot, const ClockModel& model, std::string_view zone) {
    // Midnight is judged on the Mac's clock in the shown zone, the same conversion clockOf writes
    // with, so the dates appear exactly when the written times need them.
    return StoryText::passesMidnight(*snapshot.story, [&model](double time) { return model.macTime(time); }, zone);
}

// A card's parts: 9 around, the mark, 10, the texts, 10 and 8, the source, 10 and the time.
constexpr int cardPadding = 9;
constexpr int markWidth = 14;
constexpr int cardGap = 10;
constexpr int sourceGap = 8;
constexpr int noteGap = 2;

const QString clockProbe = QStringLiteral("00:00:00");
const QString datedProbe = QStringLiteral("0000-00-00 00:00:00");

// The time's box: as wide as a label of a clock time in the font, or of a dated one once the story
// passes midnight, so that the card's height does not depend on which time it shows.
int timeBoxWidth(const QLabel& time) {
    // Kept for the whole run and unguarded, so it is for the main thread only, like the label it
    // measures. The font is part of the key, so a changed font finds or makes an entry of its own.
    static std::map<std::pair<QString, bool>, int> widths;
    // Told by length alone: "00:00:00" has 8 characters and a dated time 19.
    const bool dated = time.text().size() > clockProbe.size();
    const auto [known, fresh] = widths.try_emplace({time.font().key(), dated}, 0);
    if (fresh) {
        QLabel probe;
        probe.setTextFormat(Qt::PlainText);
        probe.setText(dated ? datedProbe : clockProbe);
        probe.setFont(time.font());
        known->second = probe.sizeHint().width();
    }
    return known->second;
}

// A phase's time in its narrow column: the date on a line of its own above the clock time.
std::function<std::string(double)> phaseClockOf(std::function<std::string(double)> clock, bool dated) {
    if (!dated) return clock;
    return [clock = std::move(clock)](double time) {
        auto text = clock(time);
        // In "0000-00-00 00:00:00" the character at index 10 is the space between date and time; a
        // text of another shape stays as it is.
        if (text.size() > 10 && text[10] == ' ') text[10] = '\n';
        return text;
    };
}

} // namespace

// ---- a line ----

TimelineStoryLine::TimelineStoryLine(const StoryLine& line, std::optional<QString> time, QWidget* parent)
    : QWidget(parent) {
    setObjectName("TimelineStoryLine");
    // Everything sits on the first line's baseline: the others are moved down by the difference of
    // their ascents, and the mark is centred on that line.
    const QFont bodyFont = textFont(TextStyle::body);
    const QFontMetrics body(bodyFont);
    const auto onBaseline = [&](QLabel* label) {
        // With ascents of 12 for the body and 9 for the label, the label gets 3 on top. A label in
        // a larger font is not moved up.
        label->setContentsMargins(0, std::max(0, body.ascent() - QFontMetrics(label->font()).ascent()), 0, 0);
    };
    mark_ = new SeverityMark(line.severity, this);
    mark_->setFixedSize(markWidth, body.height());
    text_ = cardText(qs(line.text), bodyFont, Ink::primary(), "lineText", this);
    if (line.note) note_ = noteText(qs(*line.note), this);
    QFont sourceFont = systemFont(10, QFont::DemiBold);
    sourceFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    source_ = plainLabel(line.mist ? QStringLiteral("MIST") : QStringLiteral("SENSOR"), sourceFont, Ink::secondary(), this);
    source_->setObjectName("lineSource");
    source_->setAccessibleName(qs(storySourceSpoken(line.mist)));
    onBaseline(source_);
    if (time) {
        time_ = plainLabel(*time, textFont(TextStyle::callout, QFont::Normal, true), Ink::tertiary(), this);
        time_->setObjectName("lineTime");
        time_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        onBaseline(time_);
    }
}

void TimelineStoryLine::setTime(const QString& time) {
    // No new placing is needed for a text of the same kind, since the time's box depends on the
    // font and on whether it is dated, not on the digits.
    if (!time_ || time_->text() == time) return;
    time_->setText(time);
}

// Lets StoryMeasure use one card for many lines. The note label comes and goes with the note,
// because place counts a note's height whenever note_ is set. Nothing is placed again here: the
// caller asks heightForWidth afterwards.
void TimelineStoryLine::setTexts(const QString& text, const std::optional<QString>& note) {
    text_->setText(text);
    if (!note) {
        delete std::exchange(note_, nullptr);
    } else if (note_) {
        note_->setText(*note);
    } else {
        note_ = noteText(*note, this);
    }
}

// The width the text wraps at, by the same sums as in place, and the two have to stay alike or the
// estimates drift from the measured heights. For a card 500 wide with a source of 40 and a time
// box of 60: 491, less 70 is 421, less 58 is 363, less 33 leaves 330.
int TimelineStoryLine::textWidth(int width) const {
    int right = width - cardPadding;
    if (time_) right -= timeBoxWidth(*time_) + cardGap;
    right -= source_->sizeHint().width() + sourceGap + cardGap;
    return std::max(1, right - (cardPadding + markWidth + cardGap));
}

// Decides whether a card already made can stay. The time counts here, so a kept card needs new
// time text only when the clock itself changes.
bool TimelineStoryLine::readsTheSame(const StoryLine& a, const StoryLine& b) {
    return a.time == b.time && a.severity == b.severity && a.mist == b.mist && a.text == b.text && a.note == b.note;
}

// Decides whether a measured height can be taken over. Time and severity are left out, as the time
// box has a fixed width and the mark a fixed size.
bool TimelineStoryLine::sameHeight(const StoryLine& a, const StoryLine& b) {
    return a.mist == b.mist && a.text == b.text && a.note == b.note;
}

// One pass serves both measuring and placing, so the height a card asks for is the height its
// parts take. With `move` false nothing is touched. It works from the right edge inwards, and the
// text gets what is left.
int TimelineStoryLine::place(int width, bool move) const {
    int right = width - cardPadding;
    const auto put = [move](QWidget* widget, const QRect& rect) {
        if (move) widget->setGeometry(rect);
    };
    int tallest = mark_->height();
    if (time_) {
        const int boxWidth = timeBoxWidth(*time_);
        const int height = time_->sizeHint().height();
        put(time_, QRect(right - boxWidth, cardPadding, boxWidth, height));
        right -= boxWidth + cardGap;
        tallest = std::max(tallest, height);
    }
    const QSize source = source_->sizeHint();
    put(source_, QRect(right - source.width(), cardPadding, source.width(), source.height()));
    tallest = std::max(tallest, source.height());
    right -= source.width() + sourceGap + cardGap;
    const int left = cardPadding + markWidth + cardGap;
    // At least 1, since a very narrow card would otherwise ask the labels for a height at a
    // negative width.
    const int textWidth = std::max(1, right - left);
    int column = text_->heightForWidth(textWidth);
    put(text_, QRect(left, cardPadding, textWidth, column));
    if (note_) {
        const int note = note_->heightForWidth(textWidth);
        put(note_, QRect(left, cardPadding + column + noteGap, textWidth, note));
        column += noteGap + note;
    }
    put(mark_, QRect(cardPadding, cardPadding, markWidth, mark_->height()));
    // The text column or the tallest single-line part decides. Two body rows of 17 with a note of
    // 14 give 34 + 2 + 14 = 50, and 68 with the padding.
    return cardPadding + std::max(tallest, column) + cardPadding;
}

int TimelineStoryLine::heightForWidth(int width) const { return place(width, false); }

QSize TimelineStoryLine::sizeHint() const {
    // Adds up the parts that place takes away, so at this width the text is left exactly the width
    // of its own hint.
    int width = cardPadding + markWidth + cardGap + text_->sizeHint().width() + cardGap + sourceGap +
                source_->sizeHint().width() + cardPadding;
    if (time_) width += cardGap + timeBoxWidth(*time_);
    return QSize(width, heightForWidth(width));
}

void TimelineStoryLine::resizeEvent(QResizeEvent*) { place(width(), true); }

void TimelineStoryLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(resolve(Theme::hairline, this), 1));
    painter.setBrush(resolve(Theme::tile, this));
    // Half a pixel in on each side puts the 1-wide border wholly inside the card; on the edge
    // itself its outer half would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---- a phase ----

PhaseMarker::PhaseMarker(TimelineEntry::Severity severity, bool last, QWidget* parent)
    : QWidget(parent), severity_(severity), last_(last) {
    setObjectName("PhaseMarker");
    setFixedWidth(14);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// Called for every phase made at each new story, so it repaints only on a real change. The line
// below the ring goes by `last`, which changes when a phase is added after this one.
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
    // The pen is centred on its path, so 1 further in on each side its outer edge meets the ring's
    // rectangle.
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    // The ring ends at 15, so the line starts at 19 and runs to the bottom: 41 tall in a marker of
    // 60. From 6 to 8 it is centred under the ring, whose middle is at 7.
    if (!last_) painter.fillRect(QRectF(6, ring.bottom() + 4, 2, height() - ring.bottom() - 4), resolve(Theme::hairline, this));
}

// For a phase made from a snapshot alone: it works out the clock for itself, which walks the story
// for midnight. TimelineStory uses the other constructor with the clock it already holds.
TimelinePhase::TimelinePhase(const StoryPhase& phase, const SessionSnapshot& snapshot, bool last, QWidget* parent)
    : TimelinePhase(phase,
                    qs(phaseTimeText(phase, snapshot.finished,
                                     [&snapshot] {
                                         const auto zone = Format::currentZone();
                                         const bool dated = datedStory(snapshot, snapshot.clockModel(), zone);
                                         return phaseClockOf(clockOf(snapshot.clockModel(), zone, dated), dated);
                                     }())),
                    last, parent) {}

// Makes the head only. lines_ gets one empty slot for each line, and TimelineStory::placeShown
// fills those that come near the visible part.
TimelinePhase::TimelinePhase(const StoryPhase& phase, const QString& time, bool last, QWidget* parent)
    : QWidget(parent), last_(last), lines_(phase.lines.size(), nullptr) {
    setObjectName(QStringLiteral("TimelinePhase-%1").arg(phase.id));
    paintsNothingOfItsOwn(this);
    time_ = plainLabel(time, textFont(TextStyle::callout, QFont::Normal, true), Ink::tertiary(), this);
    time_->setObjectName("phaseTime");
    time_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    time_->setContentsMargins(0, 1, 0, 0);
    marker_ = new PhaseMarker(phase.severity(), last, this);
    title_ = plainLabel(qs(phase.title), systemFont(14, QFont::DemiBold), Ink::primary(), this);
    title_->setObjectName("phaseTitle");
}

// Texts are compared first so that an unchanged head is neither laid out nor painted again when
// the story is replaced.
void TimelinePhase::setHead(const StoryPhase& phase, const QString& time, bool last) {
    setObjectName(QStringLiteral("TimelinePhase-%1").arg(phase.id));
    if (time_->text() != time) time_->setText(time);
    if (const auto title = qs(phase.title); title_->text() != title) title_->setText(title);
    marker_->set(phase.severity(), last);
    last_ = last;
}

// `tops` is in the phase's own coordinates and needs count + 1 entries, as line j reaches from
// tops[j] to tops[j + 1]. A line that only touches the kept range goes: one from 60 to 100 is
// deleted for a keepFrom of 100. Empty slots keep their index.
void TimelinePhase::keepLines(std::size_t count, int keepFrom, int keepTo, const std::vector<int>& tops) {
    while (lines_.size() > count) {
        delete lines_.back();
        lines_.pop_back();
    }
    lines_.resize(count, nullptr);
    for (std::size_t j = 0; j < count; ++j)
        if (lines_[j] && (tops[j + 1] <= keepFrom || tops[j] >= keepTo)) delete std::exchange(lines_[j], nullptr);
}

QString TimelinePhase::timeText() const { return time_->text(); }

QSize TimelinePhase::sizeHint() const {
    return QSize(columnLeft + title_->sizeHint().width(),
                 std::max({time_->sizeHint().height(), marker_->sizeHint().height(),
                           title_->sizeHint().height() + bottomInset()}));
}

// The cards are not placed here, since their tops are known only to the story's Layout.
void TimelinePhase::resizeEvent(QResizeEvent*) {
    time_->setGeometry(0, 0, timeWidth, time_->sizeHint().height());
    marker_->setGeometry(timeWidth + 12, 0, 14, height());
    title_->setGeometry(columnLeft, 0, std::max(0, width() - columnLeft), title_->sizeHint().height());
}

// ---- what the story measures ----

StoryMeasure::StoryMeasure() : holder_(std::make_unique<QWidget>()) {
    holder_->setObjectName("storyMeasure");
    for (const bool mist : {false, true}) {
        StoryLine line;
        line.mist = mist;
        cards_[mist ? 1 : 0] = new TimelineStoryLine(line, QStringLiteral("00:00:00"), holder_.get());
    }
    title_ = plainLabel(QString(), systemFont(14, QFont::DemiBold), Ink::primary(), holder_.get());
    time_ = plainLabel(QString(), textFont(TextStyle::callout, QFont::Normal, true), Ink::tertiary(), holder_.get());
    time_->setContentsMargins(0, 1, 0, 0);
    forget();
}

StoryMeasure::~StoryMeasure() = default;

void StoryMeasure::setDated(bool dated) {
    // The probe's length is what makes timeBoxWidth choose the dated or the plain box; every
    // height measured with the other box is then void.
    for (auto* card : cards_) card->setTime(dated ? datedProbe : clockProbe);
    forget();
}

// Drops all that depends on fonts and takes the row heights and character widths for estimates
// anew. Layouts made from the old values are not touched here, so the callers clear theirs as
// well.
void StoryMeasure::forget() {
    holder_->ensurePolished();
    heights_.clear();
    titles_.clear();
    rows_.clear();
    // The tallest an undated time column gets, a start with a dash over an end; phaseHeight uses
    // it as its limit.
    twoLines_ = timeHeight(QStringLiteral("00:00:00 \u2013\n00:00:00"));
    const QFontMetricsF body(textFont(TextStyle::body));
    const QFontMetricsF note(textFont(TextStyle::callout));
    bodyRow_ = static_cast<int>(std::ceil(body.lineSpacing()));
    noteRow_ = static_cast<int>(std::ceil(note.lineSpacing()));
    bodyChar_ = body.averageCharWidth();
    noteChar_ = note.averageCharWidth();
}

// The source letter leads because the same text wraps differently on the two cards. The separator
// keeps a text "ab" without a note apart from a text "a" with the note "b". The reference is to a
// shared buffer that the next call overwrites.
const std::string& StoryMeasure::keyOf(const StoryLine& line) {
    key_.clear();
    key_.append(line.mist ? "M" : "S").append(line.text);
    if (line.note) key_.append("\x1f").append(*line.note);
    return key_;
}

// The exact height, from a real card on the first request and from the cache after that. Setting
// the texts and wrapping them is the dear part, which is why makeLayout only asks knownHeight and
// leaves this to measureNear.
int StoryMeasure::lineHeight(const StoryLine& line, int width) {
    auto widths = heights_.find(width);
    if (widths == heights_.end()) {
        // A few widths at once, the one measured at longest ago going: a layout asks at the width
        // it has and at the width it is given, and a scroll bar that comes and goes takes one of
        // them and gives it back.
        if (heights_.size() >= 4)
            heights_.erase(std::min_element(heights_.begin(), heights_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            }));
        widths = heights_.emplace(width, Heights()).first;
    }
    // A running number as the time of last use; the smallest one marks the width to drop.
    widths->second.used = ++uses_;
    auto& known = widths->second.byText;
    const std::string& key = keyOf(line);
    if (const auto found = known.find(key); found != known.end()) return found->second;
    TimelineStoryLine* card = cards_[line.mist ? 1 : 0];
    card->setTexts(qs(line.text), line.note ? std::optional(qs(*line.note)) : std::nullopt);
    const int height = card->heightForWidth(width);
    known.emplace(key, height);
    return height;
}

// Only looks: it neither measures nor renews the width's last use, so asking for a layout does not
// keep an old width alive.
std::optional<int> StoryMeasure::knownHeight(const StoryLine& line, int width) {
    const auto widths = heights_.find(width);
    if (widths == heights_.end()) return std::nullopt;
    const auto found = widths->second.byText.find(keyOf(line));
    if (found == widths->second.byText.end()) return std::nullopt;
    return found->second;
}

const StoryMeasure::Rows& StoryMeasure::rowsAt(int width) {
    if (const auto found = rows_.find(width); found != rows_.end()) return found->second;
    if (rows_.size() >= 4) rows_.erase(rows_.begin());
    Rows rows{};
    for (const int mist : {0, 1}) {
        TimelineStoryLine* card = cards_[mist];
        for (const int note : {0, 1}) {
            // A text sure to fit in one row, tried with and without a note on both cards, gives
            // the base heights that estimates add rows to.
            card->setTexts(QStringLiteral("Xg"), note ? std::optional(QStringLiteral("Xg")) : std::nullopt);
            rows.oneRow[mist][note] = card->heightForWidth(width);
        }
        rows.textWidth[mist] = card->textWidth(width);
    }
    return rows_.emplace(width, rows).first->second;
}

// An estimate from the average character width, with no regard for where words break. 130
// characters of 7 over a width of 400 make 910 / 400 = 2.3, so 3 rows: the one-row height and two
// more body rows. `wraps` is at least 1, so the division holds.
int StoryMeasure::estimatedHeight(const StoryLine& line, int width) {
    const Rows& rows = rowsAt(width);
    const int mist = line.mist ? 1 : 0;
    const double wraps = rows.textWidth[mist];
    // Characters, not bytes: the texts are UTF-8.
    const auto rowsOf = [wraps](const std::string& text, double perChar) {
        const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
            // Bytes of the form 10xxxxxx continue a character in UTF-8 and are not counted, so "é"
            // counts once.
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        // An empty text still takes its one row, which oneRow already holds.
        return std::max(1, static_cast<int>(std::ceil(static_cast<double>(characters) * perChar / wraps)));
    };
    int height = rows.oneRow[mist][line.note ? 1 : 0] + (rowsOf(line.text, bodyChar_) - 1) * bodyRow_;
    if (line.note) height += (rowsOf(*line.note, noteChar_) - 1) * noteRow_;
    return height;
}

// Kept by title alone, without a width, because titles do not wrap.
int StoryMeasure::titleHeight(const std::string& title) {
    if (const auto found = titles_.find(title); found != titles_.end()) return found->second;
    title_->setText(qs(title));
    return titles_.emplace(title, title_->sizeHint().height()).first->second;
}

int StoryMeasure::timeHeight(const QString& text) {
    time_->setText(text);
    return time_->sizeHint().height();
}

// ---- the story ----

TimelineStory::TimelineStory(const SessionSnapshot& snapshot, QWidget* parent) : QWidget(parent) {
    setObjectName("TimelineStory");
    paintsNothingOfItsOwn(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Made before setSnapshot, which ends in placeShown and asks it for the visible part.
    visible_ = new VisiblePart(this, [this] { placeShown(); });
    setSnapshot(snapshot);
}

// Nothing around the story reaches it once it goes.
TimelineStory::~TimelineStory() { delete visible_; }

// Only the phases that have widgets now, which can be fewer than the story has.
std::vector<TimelinePhase*> TimelineStory::phases() const {
    std::vector<TimelinePhase*> out;
    out.reserve(built_.size());
    for (const auto& [index, phase] : built_) out.push_back(phase);
    return out;
}

QString TimelineStory::clockText(double time) const { return qs(sensorClock_(time)); }

QString TimelineStory::phaseTime(const StoryPhase& phase) const {
    return qs(phaseTimeText(phase, clock_.finished, phaseClockOf(sensorClock_, clock_.dated)));
}

void TimelineStory::showEmpty(bool empty) {
    // Nothing to do when the placeholder is already there or already gone, so it can be called
    // with every snapshot.
    if (empty == (empty_ != nullptr)) return;
    if (!empty) {
        delete std::exchange(empty_, nullptr);
        return;
    }
    for (auto& [index, phase] : built_) delete phase;
    built_.clear();
    empty_ = new EmptyState(QStringLiteral("list.bullet"), QStringLiteral("No events yet"),
                            QStringLiteral("The client\u2019s joins, logins, roams and disconnects come here as "
                                           "they happen."),
                            nullptr, this);
    // Set after empty_ is assigned, since heightForWidth then answers for the placeholder and not
    // for the story.
    empty_->setGeometry(0, 0, width(), heightForWidth(width()));
    // A child added to a widget already on screen stays hidden until it is shown; before that it
    // appears along with its parent.
    if (isVisible()) empty_->show();
}

// The order matters here: first the clock, as all times are written with it; then the widgets,
// compared with the old story; then the layout, built from the old one; and placeShown last, which
// works from all three.
void TimelineStory::setSnapshot(const SessionSnapshot& snapshot) {
    const auto& story = *snapshot.story;
    const auto zone = Format::currentZone();
    Clock clock{snapshot.clockModel(), zone, snapshot.finished, datedStory(snapshot, snapshot.clockModel(), zone)};
    // A missing sensorClock_ counts as a change, so the first snapshot gets a clock even if its
    // values equal the initial ones.
    const bool retime = !(clock == clock_) || !sensorClock_;
    // Dated times take wider boxes: every card is measured and made again, as for a fresh story.
    const bool redate = clock.dated != clock_.dated;
    if (retime) {
        clock_ = std::move(clock);
        sensorClock_ = clockOf(clock_.model, clock_.zone, clock_.dated);
    }
    if (redate) {
        measure_.setDated(clock_.dated);
        layouts_.clear();
        for (auto& [index, phase] : built_)
            for (auto& line : phase->lines_) delete std::exchange(line, nullptr);
    }
    if (story.empty()) {
        if (!empty_) {
            layouts_.clear();
            showEmpty(true);
            updateGeometry();
        }
        // The empty story is taken over too, so that the next snapshot is compared with this one.
        shown_ = snapshot.story;
        return;
    }
    showEmpty(false);
    if (!retime && shown_ == snapshot.story) {
        shown_ = snapshot.story;
        return;
    }
    // The old story is held until the end, since the widgets made and the layout kept still
    // describe it, index by index.
    const Indirect<std::vector<StoryPhase>> was = std::exchange(shown_, snapshot.story);
    // The widgets made keep what still reads the same.
    for (auto it = built_.begin(); it != built_.end();) {
        const std::size_t i = it->first;
        TimelinePhase* phase = it->second;
        if (i >= story.size()) {
            delete phase;
            it = built_.erase(it);
            continue;
        }
        // Safe to index: a phase is only ever built from the story shown at that time, so its
        // index lies within `was`.
        const StoryPhase& before = (*was)[i];
        const StoryPhase& now = story[i];
        // Done even for an unchanged phase, because a phase added after it ends its being the
        // last, and a finished session turns "now" into an end.
        phase->setHead(now, phaseTime(now), i + 1 == story.size());
        if (retime || !(before == now)) {
            auto& lines = phase->lines_;
            while (lines.size() > now.lines.size()) {
                delete lines.back();
                lines.pop_back();
            }
            for (std::size_t j = 0; j < lines.size(); ++j) {
                if (!lines[j]) continue;
                // Compared at the same index. A line put in front shifts the rest, and those cards
                // are then made again. After the cut above, `lines` is no longer than either list.
                if (!TimelineStoryLine::readsTheSame(before.lines[j], now.lines[j]))
                    delete std::exchange(lines[j], nullptr);
                else if (retime)
                    lines[j]->setTime(clockText(now.lines[j].time));
            }
        }
        ++it;
    }
    // The layout at the present width, from the last one's measures; other widths are asked again.
    const int width = this->width();
    const Layout* before = nullptr;
    for (const auto& layout : layouts_)
        if (layout.width == width) before = &layout;
    // Copied now, as `before` points into layouts_, which is replaced below. -1 equals no real
    // height, so without a former layout the geometry is always announced.
    const int height = before ? before->height : -1;
    std::deque<Layout> fresh;
    // Built beside layouts_ and moved in afterwards, since makeLayout still reads `before`.
    if (width > 0) fresh.push_back(makeLayout(width, &*was, before));
    layouts_ = std::move(fresh);
    if (layouts_.empty() || layouts_.front().height != height) {
        updateGeometry();
        VisiblePart::settleAround(this);
    }
    placeShown();
}

// Stacks the phases from 0 down, taking each line's height from the cheapest source: the former
// layout of the same width, the cache, or an estimate. `was` and `before` must belong together and
// `before` must have this width; without either, no height is taken over.
TimelineStory::Layout TimelineStory::makeLayout(int width, const std::vector<StoryPhase>* was,
                                                const Layout* before) const {
    const auto& story = *shown_;
    Layout out;
    out.width = width;
    out.phases.reserve(story.size());
    const int column = std::max(1, width - TimelinePhase::columnLeft);
    int top = 0;
    for (std::size_t i = 0; i < story.size(); ++i) {
        const StoryPhase& phase = story[i];
        const StoryPhase* old = was && before && i < was->size() && i < before->phases.size() ? &(*was)[i] : nullptr;
        PhaseBox box;
        box.top = top;
        // One more than the lines, the last being the bottom of the last line. A title with its
        // gap of 24 and lines of 36 and 53 gives 24, 60 and 113, so every line's height is a
        // difference of neighbours.
        box.lineTops.reserve(phase.lines.size() + 1);
        int at = measure_.titleHeight(phase.title) + (phase.lines.empty() ? 0 : TimelinePhase::titleGap);
        box.measured.reserve(phase.lines.size());
        for (std::size_t j = 0; j < phase.lines.size(); ++j) {
            box.lineTops.push_back(at);
            const StoryLine& line = phase.lines[j];
            if (old && j < old->lines.size() && TimelineStoryLine::sameHeight(old->lines[j], line)) {
                const PhaseBox& was = before->phases[i];
                at += was.lineTops[j + 1] - was.lineTops[j];
                // The flag goes along with the height: an estimate taken over is still an estimate
                // and has to be measured later.
                box.measured.push_back(was.measured[j]);
            } else if (const auto known = measure_.knownHeight(line, column)) {
                at += *known;
                box.measured.push_back(true);
            } else {
                // Measured once it comes near what is seen.
                at += measure_.estimatedHeight(line, column);
                box.measured.push_back(false);
            }
        }
        box.lineTops.push_back(at);
        box.height = phaseHeight(phase, box, i + 1 == story.size());
        top += box.height;
        out.phases.push_back(std::move(box));
    }
    out.height = top;
    return out;
}

int TimelineStory::phaseHeight(const StoryPhase& phase, const PhaseBox& box, bool last) const {
    // The space below the lines is left out after the last phase, which has no neighbour to keep
    // apart from. The marker's own height is the least a phase takes.
    int height = std::max(box.lineTops.back() + (last ? 0 : TimelinePhase::insetBelow), PhaseMarker::hintHeight);
    // The time column is taller than the lines only for a phase with hardly any.
    // Dated, a time takes two lines of its own.
    if (height < measure_.twoLineTimeHeight() || clock_.dated)
        height = std::max(height, measure_.timeHeight(phaseTime(phase)));
    return height;
}

// Replaces the estimates between `from` and `to` with measured heights and pushes down everything
// below them. Returns how many lines it measured, so 0 tells the caller that the range is settled.
// `moved` is how far the line at `anchor` shifted: three lines above it estimated at 36 and
// measured at 53 make 51.
int TimelineStory::measureNear(Layout& layout, int from, int to, int anchor, int& moved) {
    const auto& story = *shown_;
    auto& phases = layout.phases;
    // Where the anchor lies: in a phase, in one of its lines or above them, and how far into it.
    const auto anchorPhase = static_cast<std::size_t>(
        std::partition_point(phases.begin(), phases.end(),
                             [&](const PhaseBox& box) { return box.top + box.height <= anchor; }) -
        phases.begin());
    std::optional<std::size_t> anchorLine;
    int anchorAt = 0;
    if (anchorPhase < phases.size()) {
        const PhaseBox& box = phases[anchorPhase];
        const auto& tops = box.lineTops;
        const int into = anchor - box.top;
        const auto line = static_cast<std::size_t>(std::upper_bound(tops.begin() + 1, tops.end(), into) - (tops.begin() + 1));
        // In the title or below the last line there is no line to hold on to, and the phase's top
        // serves instead.
        if (into >= tops.front() && line + 1 < tops.size()) anchorLine = line;
        anchorAt = box.top + (anchorLine ? tops[*anchorLine] : 0);
    }
    const int column = std::max(1, layout.width - TimelinePhase::columnLeft);
    int measured = 0;
    int shift = 0;
    auto first = std::partition_point(phases.begin(), phases.end(),
                                      [&](const PhaseBox& box) { return box.top + box.height <= from; });
    for (auto i = static_cast<std::size_t>(first - phases.begin()); i < phases.size(); ++i) {
        PhaseBox& box = phases[i];
        box.top += shift;
        // Past the range nothing is measured, but as long as something above has grown, the tops
        // below still have to move; without growth the rest is right already.
        if (box.top >= to) {
            if (shift == 0) break;
            continue;
        }
        const auto& lines = story[i].lines;
        auto& tops = box.lineTops;
        const auto firstLine = static_cast<std::size_t>(
            std::upper_bound(tops.begin() + 1, tops.end(), from - box.top) - (tops.begin() + 1));
        int grown = 0;
        for (std::size_t j = firstLine; j < lines.size(); ++j) {
            // Read before tops[j] moves: both ends are still the old ones here, and their
            // difference would be wrong afterwards.
            const int height = tops[j + 1] - tops[j];
            tops[j] += grown;
            if (tops[j] >= to - box.top) {
                if (grown == 0) break;
                continue;
            }
            if (box.measured[j]) continue;
            const int exact = measure_.lineHeight(lines[j], column);
            box.measured[j] = true;
            ++measured;
            grown += exact - height;
        }
        // Estimates that were exact leave the phase as it is; their flags are set all the same.
        if (grown == 0) continue;
        // The loop moves the tops of lines only, so the bottom of the last one follows here.
        tops.back() += grown;
        const int height = phaseHeight(story[i], box, i + 1 == story.size());
        // The phase may grow by less than its lines, as long as its marker or time column was the
        // taller part.
        shift += height - box.height;
        box.height = height;
    }
    layout.height += shift;
    moved = 0;
    if (measured > 0 && anchorPhase < phases.size()) {
        const PhaseBox& box = phases[anchorPhase];
        moved = box.top + (anchorLine ? box.lineTops[*anchorLine] : 0) - anchorAt;
    }
    return measured;
}

// Keeps layouts for four widths and drops the one made first, because a parent may ask for heights
// at several widths in turn. A reference stays good only until its layout is dropped or layouts_
// is replaced.
TimelineStory::Layout& TimelineStory::layoutFor(int width) const {
    for (auto& layout : layouts_)
        if (layout.width == width) return layout;
    if (layouts_.size() >= 4) layouts_.pop_front();
    layouts_.push_back(makeLayout(width, nullptr, nullptr));
    return layouts_.back();
}

const TimelineStory::Layout& TimelineStory::layoutAt(int width) const { return layoutFor(width); }

// Partly a sum of estimates, so the answer for one width can change as lines are measured;
// placeShown announces it when it does.
int TimelineStory::heightForWidth(int width) const {
    if (empty_) return empty_->hasHeightForWidth() ? empty_->heightForWidth(width) : empty_->sizeHint().height();
    if (shown_->empty()) return 0;
    return layoutAt(width).height;
}

QSize TimelineStory::sizeHint() const {
    const int width = TimelinePhase::columnLeft + 560;
    // The height belongs to the present width once there is one, not to the width in the hint, so
    // that a narrower story still asks for all its wrapped rows.
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : width));
}

QSize TimelineStory::minimumSizeHint() const { return QSize(TimelinePhase::columnLeft + 160, 0); }

QScrollArea* TimelineStory::scrolledBy() const {
    // Climbs until a parent is the viewport of a scroll area that holds this very branch as its
    // widget. The area is two steps up, as the viewport lies between.
    for (const QWidget* widget = this; widget->parentWidget(); widget = widget->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(widget->parentWidget()->parentWidget()); area && area->widget() == widget)
            return area;
    return nullptr;
}

void TimelineStory::placeShown() {
    // Settling the parents and moving the scroll bar below can change the visible part and call
    // back in here; the outer call takes such changes up in its next round.
    if (placing_) return;
    const auto& story = *shown_;
    if (empty_ || story.empty() || width() <= 0) return;
    if (visible_->rect().isEmpty()) return;
    placing_ = true;
    // What lies within a screen of the visible part is measured and made; what lies more than three
    // away goes. Measuring moves what lies below; what was seen is scrolled back to where it was.
    const auto reachOf = [](const QRect& seen) { return std::max(seen.height(), 200); };
    // Measured heights move lines and the scroll bar, which can bring new estimates into reach, so
    // it repeats until a round measures nothing. The limit ends it in any case.
    for (int round = 0; round < 8; ++round) {
        const QRect seen = visible_->rect();
        if (seen.isEmpty()) break;
        Layout& layout = layoutFor(width());
        const int height = layout.height;
        const int reach = reachOf(seen);
        int moved = 0;
        // `bottom() + 1`, since a QRect's bottom is its last row, not the edge after it.
        if (measureNear(layout, seen.top() - reach, seen.bottom() + 1 + reach, seen.top(), moved) == 0) break;
        QScrollArea* area = scrolledBy();
        if (layout.height != height) {
            updateGeometry();
            VisiblePart::settleAround(this);
            // The area takes the new height now, so that its scroll bar reaches where it is set.
            QEvent request(QEvent::LayoutRequest);
            if (area) QCoreApplication::sendEvent(area, &request);
        }
        // Scrolled by as much as the line at the top edge moved, so it stays where the reader saw
        // it. This needs the new height in the area already, else the bar would stop at its old
        // maximum.
        if (moved != 0 && area) area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + moved);
    }
    const QRect seen = visible_->rect();
    if (seen.isEmpty()) {
        // Lowered on this way out too; left up, it would turn every later call away.
        placing_ = false;
        return;
    }
    // Looked up again, because settling the parents may have given the story another width.
    const Layout& layout = layoutAt(width());
    const int reach = reachOf(seen);
    const int from = seen.top() - reach;
    const int to = seen.bottom() + 1 + reach;
    const int keepFrom = seen.top() - 3 * reach;
    const int keepTo = seen.bottom() + 1 + 3 * reach;
    const auto away = [&](const PhaseBox& box, int top, int bottom) {
        return box.top + box.height <= top || box.top >= bottom;
    };
    for (auto it = built_.begin(); it != built_.end();) {
        if (away(layout.phases[it->first], keepFrom, keepTo)) {
            // The phase's cards are its children and go with it.
            delete it->second;
            it = built_.erase(it);
        } else {
            ++it;
        }
    }
    const auto firstShown = std::partition_point(layout.phases.begin(), layout.phases.end(),
                                                 [&](const PhaseBox& box) { return box.top + box.height <= from; });
    for (auto box = firstShown; box != layout.phases.end() && box->top < to; ++box) {
        const auto i = static_cast<std::size_t>(box - layout.phases.begin());
        // Makes an empty entry when there is none, which is filled at once, so that built_ never
        // keeps a null phase.
        TimelinePhase*& phase = built_[i];
        if (phase) continue;
        phase = new TimelinePhase(story[i], phaseTime(story[i]), i + 1 == story.size(), this);
        phase->setGeometry(0, box->top, width(), box->height);
        phase->show();
    }
    const int column = std::max(1, width() - TimelinePhase::columnLeft);
    for (auto& [i, phase] : built_) {
        const PhaseBox& box = layout.phases[i];
        const auto& lines = story[i].lines;
        const auto& tops = box.lineTops;
        phase->setGeometry(0, box.top, width(), box.height);
        // Before the loop below, since it brings lines_ to the length of the story's lines; a
        // phase that has gained lines would otherwise be indexed past its end.
        phase->keepLines(lines.size(), keepFrom - box.top, keepTo - box.top, tops);
        // The lines between `from` and `to`, found by bisection over their tops.
        const auto firstLine = static_cast<std::size_t>(
            std::upper_bound(tops.begin() + 1, tops.end(), from - box.top) - (tops.begin() + 1));
        for (std::size_t j = firstLine; j < lines.size() && tops[j] < to - box.top; ++j) {
            if (phase->lines_[j]) continue;
            phase->lines_[j] = new TimelineStoryLine(lines[j], clockText(lines[j].time), phase);
            phase->lines_[j]->setGeometry(TimelinePhase::columnLeft, tops[j], column, tops[j + 1] - tops[j]);
            phase->lines_[j]->show();
        }
        // Cards kept from before are placed as well, since lines measured above them may have
        // moved their tops.
        for (std::size_t j = 0; j < lines.size(); ++j)
            if (auto* line = phase->lines_[j])
                line->setGeometry(TimelinePhase::columnLeft, tops[j], column, tops[j + 1] - tops[j]);
    }
    placing_ = false;
}

bool TimelineStory::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // Old measures and layouts both rest on the old font and have to go before placeShown
        // makes a new layout.
        measure_.forget();
        layouts_.clear();
        updateGeometry();
        placeShown();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TimelineStory::resizeEvent(QResizeEvent*) {
    // Phases get their geometry from placeShown alone; only the placeholder follows the size here.
    if (empty_) empty_->setGeometry(0, 0, width(), heightForWidth(width()));
}

} // namespace veltrane
