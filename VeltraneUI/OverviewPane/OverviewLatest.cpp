/*
 * Lays story lines out as a grid of clock time, severity mark, text with its source tag and
 * optional note, and shows that grid in a card whose heading carries a link. New data enters
 * through setLines, which turns each line into its time text, compares lines and times with those
 * last shown, and only then replaces the grid or the empty placeholder. The grid is built whole in
 * its constructor and takes its times from the same function, so the comparison covers what is
 * displayed.
 */
#include "OverviewLatest.hpp"
#include "QtText.hpp"

#include "Cards.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "SharedViews.hpp"
#include "TextStyles.hpp"

#include "overview/OverviewModel.hpp"
#include "overview/story/StoryPhase.hpp"
#include "snapshot/Format.hpp"
#include "snapshot/SessionSnapshot.hpp"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace veltrane {


// The story as a whole decides the format, not the line: once passesMidnight holds, even a line
// from before midnight gets the dated form, so the time column stays uniform. The snapshot must
// hold a story whenever there is a line to show, because it is read here directly.
std::string OverviewLines::timeText(const StoryLine& line, const SessionSnapshot& snapshot) {
    const bool dated = StoryText::passesMidnight(*snapshot.story, [&snapshot](double time) { return snapshot.macTime(time); },
                                                 Format::currentZone());
    if (dated) return StoryText::clockText(Format::currentZone(), snapshot.macTime(line.time), true);
    return OverviewModel::clockText(snapshot.macTime(line.time));
}

OverviewLines::OverviewLines(const std::vector<StoryLine>& lines, const SessionSnapshot& snapshot, double spacing,
                             QWidget* parent)
    : QWidget(parent) {
    setObjectName("OverviewLines");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(int(spacing));
    grid->setColumnStretch(2, 1);
    const QFont body = textFont(TextStyle::body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const int row = int(i);
        auto* time = new InkLabel(qtText(timeText(line, snapshot)), body, Ink::tertiary(), this);
        time->setObjectName("lineTime");
        grid->addWidget(time, row, 0, Qt::AlignLeft | Qt::AlignTop);

        auto* markBox = new QWidget(this);
        markBox->setFixedWidth(14);
        auto* markLayout = new QHBoxLayout(markBox);
        markLayout->setContentsMargins(0, 0, 0, 0);
        auto* mark = new SeverityMark(line.severity, markBox);
        markLayout->addWidget(mark, 0, Qt::AlignHCenter | Qt::AlignVCenter);
        // The box is as high as one body line, rounded up (16.3 gives 17), so the mark centres on
        // the first line of text even when a note makes the row taller.
        markBox->setFixedHeight(int(std::ceil(QFontMetricsF(body).height())));
        grid->addWidget(markBox, row, 1, Qt::AlignLeft | Qt::AlignTop);

        auto* cell = new QWidget(this);
        cell->setObjectName("lineCell");
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(8);
        auto* text = new InkLabel(qtText(line.text), body, Ink::primary(), cell);
        text->setObjectName("lineText");
        // Set explicitly because a label otherwise guesses the format, and text that looks like
        // markup would be rendered as such.
        text->setTextFormat(Qt::PlainText);
        head->addWidget(text, 0, Qt::AlignVCenter);
        head->addWidget(new Tag(line.mist ? QStringLiteral("Mist") : QStringLiteral("Sensor"), cell), 0, Qt::AlignVCenter);
        head->addStretch(1);
        column->addLayout(head);
        if (line.note) {
            auto* note = new InkLabel(qtText(*line.note), textFont(TextStyle::callout), Ink::secondary(), cell);
            note->setObjectName("lineNote");
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            // At most two lines: it grows downward, never sideways, and is cut below the second.
            note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Rounded up so that the second line is not clipped: a spacing of 15.3 gives 30.6,
            // hence 31.
            note->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(note->font()).lineSpacing())));
            column->addWidget(note);
        }
        grid->addWidget(cell, row, 2, Qt::AlignTop);
    }
}

OverviewLatestEvents::OverviewLatestEvents(std::function<void()> showAll, QWidget* parent)
    : QWidget(parent), showAll_(std::move(showAll)) {
    setObjectName("OverviewLatestEvents");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* card = new Tile(16, this);
    card->setObjectName("latestCard");
    frame->addWidget(card);
    body_ = card->body();
    body_->setSpacing(12);
    auto* link = new ArrowLink(QStringLiteral("Show all"));
    link->setObjectName("showAll");
    connect(link, &QAbstractButton::clicked, this, [this] {
        if (showAll_) showAll_();
    });
    body_->addWidget(new CardHeading(QStringLiteral("Latest"), std::nullopt, std::nullopt, link, card));
}

void OverviewLatestEvents::setLines(const std::vector<StoryLine>& lines, const SessionSnapshot& snapshot) {
    std::vector<std::string> times;
    // Equal lines can still read differently when the snapshot maps sensor time to another clock
    // time or the story has since passed midnight, so the texts are compared too.
    for (const auto& line : lines) times.push_back(OverviewLines::timeText(line, snapshot));
    // Without built_ a first call with no lines would match the initial empty lists and return
    // before the placeholder was made.
    if (built_ && lines == lines_ && times == times_) return;
    built_ = true;
    lines_ = lines;
    times_ = std::move(times);
    // Deleting the widget also takes it out of the layout. Both branches below assign a new one,
    // so content_ does not dangle.
    delete content_;
    if (lines_.empty()) {
        auto* none = new InkLabel(QStringLiteral("None yet."), textFont(TextStyle::body), Ink::secondary());
        none->setObjectName("noneYet");
        content_ = none;
    } else {
        content_ = new OverviewLines(lines_, snapshot, 6);
    }
    body_->addWidget(content_);
}

} // namespace veltrane
