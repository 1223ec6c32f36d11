// The sheet's plain rules: the footer's status line, the scroll view's and the result list's
// heights, and when the note on this computer's own traffic shows.

#include "ClientSearchRow.hpp"
#include "EntryRows.hpp"
#include "NewSessionSheet.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// A refused start beats a Mist failure and a form problem, and a form problem's text beats a
// decoder problem's. The red flag does not follow from the chosen text: the MAC prompt stays the
// line when tshark is missing too, but turns from dimmed to red.
TEST(StatusRule, FirstSourceWinsAndTheColourIsDecidedApart) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        StatusSources sources;
        std::optional<StatusLine> expected;
    };
    // The sources are given by position: refused start, Mist failure, form problem, decoder
    // problem, whether Start may start, and the readiness text, which shows only while that flag
    // is false and nothing before it speaks.
    const Case cases[] = {
        {"refused start alone", {"The sensor link failed.", none, none, none, false, "Waiting for the sensor."},
         StatusLine{"The sensor link failed.", true}},
        {"refused start kept while the form is fine", {"The sensor link failed.", none, none, none, true, ""},
         StatusLine{"The sensor link failed.", true}},
        {"refused start before a Mist failure", {"Refused.", "Mist says no.", "Type a MAC.", none, false, "x"},
         StatusLine{"Refused.", true}},
        {"Mist failure alone", {none, "Mist says no.", none, none, true, ""}, StatusLine{"Mist says no.", true}},
        {"form problem alone is dimmed", {none, none, "Type the client's MAC address.", none, false, "Waiting for the sensor."},
         StatusLine{"Type the client's MAC address.", false}},
        {"form problem with a decoder problem is red", {none, none, "Type the client's MAC address.", "tshark is missing.", false, "w"},
         StatusLine{"Type the client's MAC address.", true}},
        {"decoder problem alone", {none, none, none, "tshark is missing.", false, "w"}, StatusLine{"tshark is missing.", true}},
        {"nothing while Start may start", {none, none, none, none, true, ""}, std::nullopt},
        {"a readiness wait is dimmed", {none, none, none, none, false, "Waiting for the sensor."},
         StatusLine{"Waiting for the sensor.", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusLine(c.sources), c.expected);
    }
}

TEST(SheetHeights, ScrollViewFollowsTheFormUpToTheFooter) {
    const std::optional<double> unbounded;
    // A form height of 0 stands for not measured yet, so the rule gives no height instead of 0,
    // whether or not there is a bound.
    EXPECT_EQ(formScrollHeight(unbounded, 60, 0), std::nullopt) << "no height before the first measurement";
    EXPECT_EQ(formScrollHeight(800.0, 60, 0), std::nullopt);
    EXPECT_EQ(formScrollHeight(unbounded, 60, 1200), 1200) << "unbounded: the sheet grows with its form";
    EXPECT_EQ(formScrollHeight(800.0, 60, 500), 500) << "a short form is its own height";
    // The bound covers form and footer together: 800 - 60 leaves 740 for a form of 1200.
    EXPECT_EQ(formScrollHeight(800.0, 60, 1200), 740) << "a tall one leaves the footer in view";
    // 50 - 60 would be -10, which is held at 0.
    EXPECT_EQ(formScrollHeight(50.0, 60, 1200), 0) << "never a negative height";
}

TEST(SheetHeights, ResultListHugsItsRowsUpTo330) {
    // As with the form, 0 gives no height; from there the rows' own height counts until it passes
    // 330.
    EXPECT_EQ(resultsListHeight(0), std::nullopt);
    EXPECT_EQ(resultsListHeight(52), 52);
    EXPECT_EQ(resultsListHeight(330), 330);
    EXPECT_EQ(resultsListHeight(2600), 330);
}

TEST(ReadyNote, ShowsWhileAnyOfTheThreeIsUnknown) {
    const auto channel = ChannelSpan::make(5180, 20);
    ASSERT_TRUE(channel);
    MacWiFi known;
    known.on = true;
    // Bluetooth that is off is a known state, so it does not bring up the note; only an empty
    // optional counts as unknown.
    known.bluetooth = false;
    MacWiFi noBluetooth = known;
    noBluetooth.bluetooth.reset();
    EXPECT_FALSE(showsReadyNote(channel, known));
    EXPECT_TRUE(showsReadyNote(std::nullopt, known)) << "channel unknown";
    EXPECT_TRUE(showsReadyNote(channel, std::nullopt)) << "Wi-Fi state unknown";
    EXPECT_TRUE(showsReadyNote(channel, noBluetooth)) << "Bluetooth state unknown";
}

} // namespace
} // namespace veltrane
