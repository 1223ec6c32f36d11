/*
 * Pins down the texts and order of the panes and their tabs, and when PaneState signals a change.
 * Raw values must survive the way through rawValue and paneFromRaw unchanged, while titles are
 * what the user reads. The last test works on one PaneState, whose pane and tabs have a signal
 * each.
 */
#include "Panes.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

TEST(Panes, AllCasesInTheMenuOrderWithRawValuesAndTitles) {
    const std::vector<std::pair<std::string, std::string>> expected{
        {"overview", "Overview"}, {"timeline", "Timeline"}, {"client", "Client"},
        {"surroundings", "Surroundings"}, {"link", "Link"}, {"capture", "Capture"}};
    ASSERT_EQ(Panes::all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(rawValue(Panes::all[i]), expected[i].first);
        EXPECT_EQ(title(Panes::all[i]), expected[i].second);
        // The way back must give the same pane, so a raw value that is renamed on one side only
        // fails here.
        EXPECT_EQ(paneFromRaw(expected[i].first), Panes::all[i]);
    }
    // The sidebar lists the first five, without the capture.
    EXPECT_TRUE(std::equal(Panes::sidebar.begin(), Panes::sidebar.end(), Panes::all.begin()));
    // The comparison above runs over the sidebar's own length and would also pass for a shorter
    // list, so the size is checked separately.
    EXPECT_EQ(Panes::sidebar.size(), 5u);
}

TEST(Panes, OnlyExactRawValuesNameAPane) {
    // Case, surrounding blanks and the empty text are not forgiven: an inexact name gives nullopt,
    // not a default pane.
    for (const char* text : {"Overview", "", "overview ", " link", "CAPTURE", "panes"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(paneFromRaw(text), std::nullopt);
    }
}

// One helper serves the five tab types: it walks TabCases for the type and lets overloading pick
// the matching title, so the lists below check order as well as wording.
template <PaneTab Tab>
std::vector<std::string> titles() {
    std::vector<std::string> all;
    for (const Tab tab : TabCases<Tab>::all) all.emplace_back(title(tab));
    return all;
}

TEST(Panes, TabTitlesAndTheDefaultChoice) {
    EXPECT_EQ(titles<TimelineTab>(), (std::vector<std::string>{"Story", "Events", "Handshakes"}));
    EXPECT_EQ(titles<ClientTab>(), (std::vector<std::string>{"Profile", "Requests", "Reference"}));
    EXPECT_EQ(titles<SurroundingsTab>(), (std::vector<std::string>{"Serving", "Networks", "Channels", "MLDs"}));
    EXPECT_EQ(titles<LinkTab>(), (std::vector<std::string>{"Over time", "Delivery", "Signal", "Power save", "Mist"}));
    EXPECT_EQ(titles<CaptureTab>(), (std::vector<std::string>{"Radios", "Tunes", "Session", "Thresholds"}));

    const PaneTabs tabs;
    EXPECT_EQ(tabs.timeline, TimelineTab::story);
    EXPECT_EQ(tabs.client, ClientTab::profile);
    EXPECT_EQ(tabs.surroundings, SurroundingsTab::serving);
    EXPECT_EQ(tabs.link, LinkTab::overTime);
    EXPECT_EQ(tabs.capture, CaptureTab::radios);
    PaneTabs other;
    // A single differing tab has to make two choices unequal, since setTabs can tell a change only
    // by comparing them.
    other.capture = CaptureTab::thresholds;
    EXPECT_NE(tabs, other);
}

TEST(Panes, TheWindowsChoiceNotifiesOnlyOnChange) {
    PaneState state;
    EXPECT_EQ(state.pane(), Pane::overview);
    QSignalSpy panes(&state, &PaneState::paneChanged);
    QSignalSpy tabs(&state, &PaneState::tabsChanged);
    // Both calls set what a new PaneState already holds, so neither signal may fire.
    state.setPane(Pane::overview);
    state.setTabs(PaneTabs{});
    EXPECT_EQ(panes.count(), 0);
    EXPECT_EQ(tabs.count(), 0);
    state.setPane(Pane::link);
    PaneTabs changed;
    changed.link = LinkTab::powerSave;
    state.setTabs(changed);
    EXPECT_EQ(panes.count(), 1);
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(state.tabs().link, LinkTab::powerSave);
}

} // namespace
} // namespace veltrane
