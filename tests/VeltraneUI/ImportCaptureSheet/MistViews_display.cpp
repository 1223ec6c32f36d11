/*
 * Builds the Mist tab's widgets from hand-made data and reads the result back through object
 * names, texts and layout order. The tab takes either a live state or a recorded series, with the
 * other pointer null, and each test fills in its data before building the widget. The widgets are
 * never shown, so the checks rest on which children exist and what they hold, not on what is
 * painted. Times are seconds from the epoch, small enough to work out the expected clock text by
 * hand.
 */
#include "MistViews.hpp"

#include "InkText.hpp"
#include "SharedViews.hpp"
#include "support/SectionTexts.hpp"

#include "mist/MistState.hpp"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Dereferenced unchecked, so the text has to be valid JSON.
MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

MistState liveState() { return MistState(MistSite{"site-1", "Head office"}, MistClientSummary{}); }

using testing::section;
using testing::subtitle;
using testing::texts;

// Everything but the time and `dtim` keeps its default, so two reads can differ in their settings
// only through `dtim`.
MistWLANSettings wlanRead(double time, std::optional<std::int64_t> dtim) {
    MistWLANSettings read{};
    read.time = time;
    read.dtim = dtim;
    return read;
}

TEST(MistViews, NeitherStateNorSeriesShowsNothing) {
    const MistLink link(nullptr, nullptr);
    EXPECT_TRUE(link.findChildren<QWidget*>().isEmpty());
}

TEST(MistViews, LiveBeforeTheFirstPoll) {
    const auto state = liveState();
    const MistLink link(&state, nullptr);
    // Asserted before the subtitle is read, so an empty subtitle means a section without one, not
    // an absent section.
    ASSERT_TRUE(section(link, "Client stats"));
    EXPECT_EQ(subtitle(link, "Client stats"), QString());
    EXPECT_FALSE(link.findChild<QWidget*>("mistError"));
    EXPECT_FALSE(link.findChild<QWidget*>("pollingAfterStop"));
    EXPECT_TRUE(texts(link).contains("no poll yet"));
    EXPECT_TRUE(link.findChild<QLabel*>("statsNote")->text().contains(" The counters count since the connection."));
    EXPECT_TRUE(link.findChild<QLabel*>("noEvents"));
    // The section exists but is hidden. `isVisibleTo` asks whether it would show along with its
    // parent; `isVisible` would be false for any child here, as the tab itself is not shown.
    EXPECT_FALSE(link.findChild<MistSettingsSection*>()->isVisibleTo(&link));
}

TEST(MistViews, LiveErrorAfterStopComesFirst) {
    auto state = liveState();
    state.error = "Mist not reachable: timed out";
    // Polling with a stop time set is what brings up the `pollingAfterStop` note.
    state.polling = true;
    state.stopped = 1000;
    MistClientUpdate update;
    // 14 h, 2 min and 10 s make 50,530 s, shown as 14:02:10.
    update.polledAt = 3600 * 14 + 60 * 2 + 10;
    state.setUpdate(update);
    const MistLink link(&state, nullptr);
    auto* column = link.layout();
    // Asserted so that the five `itemAt` calls below do not return null.
    ASSERT_GE(column->count(), 5);
    EXPECT_EQ(column->itemAt(0)->widget()->objectName(), "mistError");
    EXPECT_EQ(column->itemAt(1)->widget()->objectName(), "pollingAfterStop");
    EXPECT_EQ(column->itemAt(2)->widget()->objectName(), "clientStats");
    EXPECT_EQ(column->itemAt(3)->widget()->objectName(), "mistEvents");
    EXPECT_EQ(column->itemAt(4)->widget()->objectName(), "mistSettings");
    const auto* error = link.findChild<QWidget*>("mistError")->findChild<InkLabel*>("text");
    EXPECT_EQ(error->text(), "Mist not reachable: timed out");
    EXPECT_EQ(error->inkColor(), QColor(0xD0, 0x3B, 0x3B));
    // The two escapes are Unicode's first strong isolate and its closing mark, which keep a
    // right-to-left site name from reordering the text around it.
    EXPECT_EQ(subtitle(link, "Client stats"), "Poll at 14:02:10, \u2068Head office\u2069");
}

TEST(MistViews, RecordedSamplesWithoutReadings) {
    std::vector<MistSample> samples(12);
    // The samples have times but no readings: each still gets a poll row, while the stats section
    // has no poll to name.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i].time = 60.0 * double(i);
    const auto series = MistSeries::of(samples);
    const MistLink link(nullptr, &series);
    EXPECT_EQ(subtitle(link, "Client stats"), QString());
    EXPECT_EQ(subtitle(link, "Polls"), "12 kept in the session");
    // Rows are named by poll and cell, both from 0, so twelve polls end at `poll11`.
    EXPECT_TRUE(link.findChild<QLabel*>("poll11.0"));
    EXPECT_FALSE(link.findChild<QLabel*>("poll12.0"));
    EXPECT_EQ(link.findChild<QLabel*>("poll3.0")->text(), "00:03:00");
    // The note on counters running since the connection belongs to the live tab alone.
    EXPECT_FALSE(link.findChild<QLabel*>("statsNote")->text().contains("since the connection"));
}

TEST(MistViews, RecordedWithTheLastReadingAndEventsInTimeOrder) {
    std::vector<MistSample> samples(3);
    samples[0].time = 60;
    samples[0].clientRSSI = -61;
    // Events are ordered across samples, not within each: this one at 70 comes after the one at 65
    // that a later sample carries, and the event without a time comes before both.
    samples[0].events = {json(R"({"type": "CLIENT_DEAUTHENTICATED", "timestamp": 70, "text": "later"})")};
    samples[1].time = 120;
    samples[1].clientRSSI = -58;
    samples[1].events = {json(R"({"type": "CLIENT_AUTHENTICATED", "text": "untimed"})"),
                         json(R"({"type": "CLIENT_ASSOCIATION", "timestamp": 65, "text": "earlier"})")};
    // The stats therefore fall back to the sample at 120 and read 00:02:00, not 00:03:00.
    samples[2].time = 180; // no readings
    const auto series = MistSeries::of(samples);
    const MistLink link(nullptr, &series);
    EXPECT_EQ(subtitle(link, "Client stats"), "Poll at 00:02:00");
    // An event without a time shows an en dash in its place.
    EXPECT_EQ(link.findChild<QLabel*>("eventTime0")->text(), "\u2013");
    EXPECT_EQ(link.findChild<QLabel*>("eventText0")->text(), "untimed");
    EXPECT_EQ(link.findChild<QLabel*>("eventText1")->text(), "earlier");
    EXPECT_EQ(link.findChild<QLabel*>("eventTime1")->text(), "00:01:05");
    EXPECT_EQ(link.findChild<QLabel*>("eventText2")->text(), "later");
    EXPECT_FALSE(link.findChild<QLabel*>("eventHeadline0")->text().isEmpty());
}

// However long the session, the tab shows the newest 30 events and polls, the earlier ones counted.
TEST(MistViews, LongListsShowTheNewestThirtyAndCountTheRest) {
    // Event i is at 60 × i seconds with the text "e" and i, so a row's text tells which event it
    // holds.
    const auto events = [](int count) {
        std::vector<MistClientEvent> list;
        for (int i = 0; i < count; ++i)
            list.emplace_back(json(R"({"type": "CLIENT_DNS_OK", "timestamp": )" + std::to_string(60 * i) + R"(, "text": "e)"
                                   + std::to_string(i) + "\"}"));
        return list;
    };
    // 30 is the last count without a note, 31 checks the singular, and 480 leaves out 450, so the
    // first row shows e450.
    const struct {
        int count;
        QString note; // empty: none
        QString first;
    } cases[] = {{30, {}, "e0"}, {31, "1 earlier event not shown", "e1"}, {480, "450 earlier events not shown", "e450"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto state = liveState();
        state.events = events(c.count);
        const MistLink link(&state, nullptr);
        const auto* note = link.findChild<QLabel*>("earlierEvents");
        // An absent label reads as an empty string, which is what the case without a note expects.
        EXPECT_EQ(note ? note->text() : QString(), c.note);
        EXPECT_EQ(link.findChild<QLabel*>("eventText0")->text(), c.first);
        // Row 29 is the last one and holds the newest event, so the order stays oldest first
        // within the thirty.
        EXPECT_EQ(link.findChild<QLabel*>("eventText29")->text(), QStringLiteral("e%1").arg(c.count - 1));
        EXPECT_FALSE(link.findChild<QLabel*>("eventText30"));
    }

    // Of 120 polls the first 90 are left out, so row 0 holds index 90, at 90 × 60 = 5,400 s, or
    // 01:30:00.
    std::vector<MistSample> samples(120);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i].time = 60.0 * double(i);
    const auto series = MistSeries::of(samples);
    const MistLink link(nullptr, &series);
    EXPECT_EQ(subtitle(link, "Polls"), "120 kept in the session");
    EXPECT_EQ(link.findChild<QLabel*>("earlierPolls")->text(), "90 earlier polls not shown");
    EXPECT_EQ(link.findChild<QLabel*>("poll0.0")->text(), "01:30:00") << "the 91st poll heads the rows";
    EXPECT_FALSE(link.findChild<QLabel*>("poll30.0"));
}

// Unlike a null series, an empty one still draws its sections, each saying that it has nothing.
TEST(MistViews, AnEmptySeries) {
    const auto series = MistSeries::of({});
    const MistLink link(nullptr, &series);
    EXPECT_EQ(subtitle(link, "Client stats"), QString());
    EXPECT_EQ(subtitle(link, "Polls"), "0 kept in the session");
    EXPECT_EQ(link.findChild<QLabel*>("noPoll")->text(), "No poll yet");
    EXPECT_EQ(link.findChild<QLabel*>("noEvents")->text(), "None");
    EXPECT_FALSE(section(link, "WLAN and radio settings"));
    EXPECT_TRUE(link.findChild<QLabel*>("mistClosing"));
}

TEST(MistViews, WLANReadsSayWhetherTheyChanged) {
    struct Case {
        const char* name;
        std::vector<MistWLANSettings> reads;
        // The time is that of the last read. The remark on a change appears when the reads differ
        // in more than their time, as with `dtim` 1 and then 3.
        QString subtitle;
    };
    const Case cases[] = {
        {"one read", {wlanRead(60, 1)}, "Read at 00:01:00"},
        {"two equal", {wlanRead(60, 1), wlanRead(120, 1)}, "Read at 00:02:00"},
        {"two differing", {wlanRead(60, 1), wlanRead(120, 3)}, "Read at 00:02:00, changed during the session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The series holds no samples, so the section depends on the WLAN reads alone.
        auto series = MistSeries::of({});
        series.wlanReads = c.reads;
        const MistSettingsSection view(series);
        EXPECT_FALSE(view.isEmpty());
        EXPECT_EQ(subtitle(view, "WLAN and radio settings"), c.subtitle);
    }
}

} // namespace
} // namespace veltrane
