// The "Latest" card on its own, on Qt's offscreen platform: the empty card, the lines' tags, notes
// and Mac-clock times, and "Show all" with and without an action.

#include "OverviewLatest.hpp"

#include "Screens.hpp"

#include "snapshot/SessionSnapshot.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// Passes hand-made lines and a snapshot to the card through setLines() and reads the result back
// from child widgets found by object name. The lines carry text, source and note, while the
// snapshot supplies the clock correction and the story that decides whether times show a date.
// Widths and heights are checked after the host is shown and events are processed, since the
// layout has to run first. The expected times are UTC, so the tests that compare them require TZ
// to be set so.
StoryLine line(std::int64_t id, double time, std::string text, bool mist = false,
               std::optional<std::string> note = std::nullopt,
               TimelineEntry::Severity severity = TimelineEntry::Severity::normal) {
    StoryLine l;
    l.id = id;
    l.time = time;
    l.text = std::move(text);
    l.mist = mist;
    l.note = std::move(note);
    l.severity = severity;
    return l;
}

// The object names tie these tests to the card: renaming a label there gives an empty list here.
// Comparisons also depend on the order in which findChildren() returns the labels.
QStringList texts(QWidget* in, const char* name) {
    QStringList out;
    for (auto* label : in->findChildren<QLabel*>(name)) out << label->text();
    return out;
}

// 2026-12-28 12:00:05 UTC.
constexpr double noonAndFive = 1798459205;

TEST(OverviewLatestCard, NoLinesShowTheHeadingTheLinkAndNoneYet) {
    QWidget host;
    // The empty first argument is the missing "Show all" action.
    auto* card = new OverviewLatestEvents({}, &host);
    card->setLines({}, SessionSnapshot{});
    host.resize(480, 160);
    host.show();
    EXPECT_EQ(texts(card, "title"), QStringList{"Latest"});
    EXPECT_EQ(texts(card, "noneYet"), QStringList{"None yet."});
    auto* link = card->findChild<QAbstractButton*>("showAll");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Show all");
    // Without an action the link does nothing.
    QTest::mouseClick(link, Qt::LeftButton);
    // An empty card has no container for lines at all, not merely an empty one.
    EXPECT_EQ(card->findChild<QWidget*>("OverviewLines"), nullptr);
}

// A story that passes midnight: a reconnection a day later reads as a day later, not as 30 s.
TEST(OverviewLatestCard, TheLinesOfAStoryPastMidnightCarryTheirDates) {
    // ASSERT_STREQ accepts a null pointer, so an unset TZ is reported as a failure and does not
    // crash.
    ASSERT_STREQ(std::getenv("TZ"), "UTC");
    constexpr double day = 86'400;
    // The second line is one day and 30 s after the first: 12:00:05 on the 28th becomes 12:00:35
    // on the 29th.
    const auto lines = std::vector<StoryLine>{line(1, noonAndFive, "Joined the AP", false, std::string("first try")),
                                              line(2, noonAndFive + day + 30, "Joined the AP again")};
    const auto phase = [](const char* title, const StoryLine& only) {
        StoryPhase p;
        p.title = title;
        // A phase of no length at its line's time, so the story spans exactly the times of the
        // phases put into it.
        p.start = p.end = only.time;
        p.lines = {only};
        return p;
    };
    struct Case {
        const char* name;
        std::vector<StoryPhase> story;
        QStringList times;
    };
    // Both cases show the same two lines. In the second the story holds just the first phase, so
    // the times stay undated although the lines are a day apart: the story decides the format, not
    // the lines.
    const std::vector<Case> cases{
        {"a day apart", {phase("Connected", lines[0]), phase("Reconnected", lines[1])},
         {"2026-12-28 12:00:05", "2026-12-29 12:00:35"}},
        {"the story within its day", {phase("Connected", lines[0])}, {"12:00:05", "12:00:35"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSnapshot snapshot;
        snapshot.story = c.story;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* card = new OverviewLatestEvents({}, &host);
        layout->addWidget(card);
        card->setLines(lines, snapshot);
        // The stretch takes the spare height, so the card is not pulled taller than its content.
        layout->addStretch(1);
        host.resize(520, 220);
        host.show();
        QApplication::processEvents();
        EXPECT_EQ(texts(card, "lineTime"), c.times);
        // The dated time leaves its line's text in view, beside it.
        const auto times = card->findChildren<QLabel*>("lineTime");
        const auto words = card->findChildren<QLabel*>("lineText");
        // Both counts are asserted before the loop indexes the lists.
        ASSERT_EQ(times.size(), 2);
        ASSERT_EQ(words.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // A label narrower than its size hint would cut the time off.
            EXPECT_GE(times[i]->width(), times[i]->sizeHint().width()) << "the whole time shows";
            EXPECT_GT(words[i]->width(), 0);
        }
        // A plain time has 8 characters and a dated one 19, so the picture is saved for the dated
        // case alone.
        if (c.times.front().size() > 8) testing::saveShot(testing::grabbed(host), "overview-latest-dated.png");
    }
}

TEST(OverviewLatestCard, LinesCarryTheirTagNoteAndMacClockTime) {
    ASSERT_STREQ(std::getenv("TZ"), "UTC");
    SessionSnapshot snapshot;
    // The sensor's clock runs 2 s ahead of this computer's.
    SessionMetadata metadata;
    // The offset of 2 s is subtracted from each line's time: 12:00:05 on the sensor's clock is
    // shown as 12:00:03.
    metadata.clock = ClockModel({{2, 0.01, noonAndFive - 100}});
    snapshot.metadata = metadata;
    int shown = 0;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* card = new OverviewLatestEvents([&] { ++shown; }, &host);
    layout->addWidget(card);
    std::string longNote;
    // Forty times 12 characters make 480, far more than two lines hold in a host 520 wide.
    for (int i = 0; i < 40; ++i) longNote += "a long note ";
    card->setLines({line(1, noonAndFive, "Joined the AP", false, std::string("first try")),
                    line(2, noonAndFive + 1, "Client event from Mist", true),
                    line(3, noonAndFive + 2, "Left", false, longNote, TimelineEntry::Severity::failure)},
                   snapshot);
    layout->addStretch(1);
    host.resize(520, 300);
    host.show();
    QApplication::processEvents();
    // The long note must not force the window wider through its minimum size.
    EXPECT_EQ(host.width(), 520);
    EXPECT_EQ(texts(card, "lineTime"), (QStringList{"12:00:03", "12:00:04", "12:00:05"}));
    EXPECT_EQ(texts(card, "lineText"), (QStringList{"Joined the AP", "Client event from Mist", "Left"}));
    QStringList tags;
    // The tags are found by their text inside each line's cell, so a "Mist" or "Sensor" elsewhere
    // on the card is not counted.
    for (auto* cell : card->findChildren<QWidget*>("lineCell"))
        for (auto* label : cell->findChildren<QLabel*>())
            if (label->text() == "Mist" || label->text() == "Sensor") tags << label->text();
    EXPECT_EQ(tags, (QStringList{"Sensor", "Mist", "Sensor"}));
    const auto notes = card->findChildren<QLabel*>("lineNote");
    // The second line has no note and must get no label for one. Index 1 is therefore the third
    // line's long note.
    ASSERT_EQ(notes.size(), 2);
    // The long note is cut after two lines.
    EXPECT_LE(notes[1]->height(), int(std::ceil(2 * QFontMetricsF(notes[1]->font()).lineSpacing())));
    // Taller than one line, so the limit is really two lines and not one.
    EXPECT_GT(notes[1]->height(), QFontMetricsF(notes[1]->font()).lineSpacing());
    testing::saveShot(testing::grabbed(host), "overview-latest.png");

    QTest::mouseClick(card->findChild<QAbstractButton*>("showAll"), Qt::LeftButton);
    EXPECT_EQ(shown, 1);

    // The same lines again build nothing anew.
    auto* lines = card->findChild<QWidget*>("OverviewLines");
    card->setLines({line(1, noonAndFive, "Joined the AP", false, std::string("first try")),
                    line(2, noonAndFive + 1, "Client event from Mist", true),
                    line(3, noonAndFive + 2, "Left", false, longNote, TimelineEntry::Severity::failure)},
                   snapshot);
    EXPECT_EQ(card->findChild<QWidget*>("OverviewLines"), lines);
}

} // namespace
} // namespace veltrane
