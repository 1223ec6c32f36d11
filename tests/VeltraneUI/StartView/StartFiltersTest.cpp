/*
 * Drives the start view's filter column as a user would, by clicking rows and typing, and checks
 * the rows it shows and the queries it reports. Recordings are built from short descriptions and
 * handed to FiltersFixture, whose callbacks append each reported query and focus change to a list.
 * No test hands a reported query back, so the selection seen after a click is the column's own
 * doing. Rows are looked up again by name for each click and check, so no pointer to one is kept
 * while the column changes. The last case needs no column and checks the words and colours of the
 * outcomes.
 */
#include "StartFilters.hpp"

#include "InkText.hpp"
#include "Screens.hpp"
#include "StartFixtures.hpp"
#include "Theme.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace veltrane {
namespace {

using testing::mac;
namespace fs = std::filesystem;

// What a test varies between recordings; a field left unset means the recording lacks that value,
// except for the client, which has a default. The C strings are only pointed to, so their owner
// must outlive the call that builds the recordings.
struct Made {
    std::optional<std::string> site;
    std::vector<const char*> aps;
    const char* client = "a4:83:e7:11:22:33";
    std::optional<Outcome> outcome;
    std::vector<const char*> rules;
};

RecentRecording recording(int index, const Made& from) {
    RecentRecording::Fields fields;
    fields.name = "rec " + std::to_string(index);
    fields.url = fs::path("/recordings") / fields.name;
    // Each recording starts a minute before the one ahead of it, so index 0 is the newest and
    // index 2 is 120 seconds older.
    fields.started = 1'752'580'800.0 - 60.0 * index;
    fields.site = from.site;
    // The numbering starts again for each recording, so the address follows the position and not
    // the name: a lone "Hall" gets the address ending in 01, and a "Kitchen" listed second gets
    // 02. One digit is appended, which allows nine access points.
    int bssid = 0;
    for (const char* name : from.aps) {
        const std::string address = "02:00:00:00:00:0" + std::to_string(++bssid);
        fields.aps.push_back(testing::ap(address.c_str(), std::string(name)));
    }
    fields.client = mac(from.client);
    fields.outcome = from.outcome;
    for (const char* rule : from.rules) fields.findings.emplace_back(rule);
    return RecentRecording(std::move(fields));
}

std::vector<RecentRecording> recordings(const std::vector<Made>& made) {
    std::vector<RecentRecording> list;
    // The list's size before the push is the index, so names and start times are distinct and run
    // in the order given.
    for (const auto& from : made) list.push_back(recording(int(list.size()), from));
    return list;
}

// n recordings of n clients, 02:…:01 first.
std::vector<RecentRecording> ofClients(int count) {
    std::vector<Made> made;
    static std::vector<std::string> addresses;
    addresses.clear();
    // Number 0 gives 06:00:00:00:00:01 and number 6 gives 06:00:00:00:00:07. Only one digit fits
    // after the 0, so count must not exceed 9.
    for (int i = 0; i < count; ++i) addresses.push_back("06:00:00:00:00:0" + std::to_string(i + 1));
    // The pointers are taken in a second loop, once the vector has stopped growing; a push that
    // reallocates could move the strings and leave earlier pointers dangling.
    for (const auto& address : addresses) made.push_back({.site = {}, .aps = {}, .client = address.c_str(), .outcome = {}, .rules = {}});
    return recordings(made);
}

// What one row shows, copied out of the widget so that it can be compared after the column has
// changed. Rows that are commands, such as "Clear filters", have no count.
struct Row {
    QString name;
    std::optional<int> count;
    bool selected = false;
    friend bool operator==(const Row&, const Row&) = default;
    // Lets a failed comparison print readable rows: a selected "Lab" with two recordings reads
    // "Lab 2 *", a command "Clear filters -".
    friend std::ostream& operator<<(std::ostream& out, const Row& row) {
        return out << row.name.toStdString() << " " << (row.count ? std::to_string(*row.count) : "-")
                   << (row.selected ? " *" : "");
    }
};

// The lists are declared before the window, so they are destroyed after it and the callbacks have
// somewhere to write for as long as the column exists. The window is the column's parent and
// deletes it.
struct FiltersFixture {
    std::vector<RecordingQuery> written;
    std::vector<bool> focus;
    QWidget window;
    StartFilters* filters;

    explicit FiltersFixture(std::vector<RecentRecording> list) {
        filters = new StartFilters({[this](const RecordingQuery& query) { written.push_back(query); },
                                    [this](bool searching) { focus.push_back(searching); }},
                                   &window);
        filters->setRecordings(std::move(list));
        // No layout ties the column to the window, so both get the same size by hand.
        filters->resize(StartFilters::columnWidth, 640);
        window.resize(StartFilters::columnWidth, 640);
    }
    // Reads the child widgets anew on each call. Their order is that of the widget tree, not of
    // positions on the screen, and the tests compare rows in that order.
    std::vector<FilterRow*> buttons() const {
        auto* sections = filters->findChild<QWidget*>("filterSections");
        if (!sections) return {};
        const auto found = sections->findChildren<FilterRow*>();
        return {found.begin(), found.end()};
    }
    std::vector<Row> rows() const {
        std::vector<Row> found;
        for (auto* row : buttons()) found.push_back({row->accessibleName(), row->count(), row->selected()});
        return found;
    }
    std::vector<QString> headings() const {
        std::vector<QString> found;
        for (auto* heading : filters->findChild<QWidget*>("filterSections")->findChildren<InkLabel*>("sidebarHeading"))
            found.push_back(heading->text());
        return found;
    }
    // Fails the test if no row has that name, but the assertion leaves only this function and the
    // calling test runs on. Should two rows share a name, the later one is clicked.
    void click(const QString& name) {
        FilterRow* hit = nullptr;
        for (auto* row : buttons())
            if (row->accessibleName() == name) hit = row;
        ASSERT_TRUE(hit) << name.toStdString();
        hit->click();
        // Lets events posted by the click run before the caller reads the rows.
        QApplication::processEvents();
    }
};

// Every facet has at least two values here, so all five sections appear. The third recording has
// no access point and the last no site, and the third also lacks an outcome.
const std::vector<Made> mixed = {
    {.site = "Lab", .aps = {"Hall"}, .client = "a4:83:e7:11:22:33", .outcome = Outcome::apSide, .rules = {"lowRSSI"}},
    {.site = "Lab", .aps = {"Hall", "Kitchen"}, .client = "a4:83:e7:11:22:33", .outcome = Outcome::clientSide, .rules = {}},
    {.site = "home", .aps = {}, .client = "a6:00:00:00:00:01", .outcome = std::nullopt, .rules = {"lowRSSI", "deauth"}},
    {.site = std::nullopt, .aps = {"Hall"}, .client = "a4:83:e7:11:22:33", .outcome = Outcome::apSide, .rules = {}},
};

TEST(StartFilters, RowsToggleAndMoveTheirFilterAndNoCountFollowsIt) {
    FiltersFixture f(recordings(mixed));
    EXPECT_EQ(f.headings(), (std::vector<QString>{"SITE", "AP", "CLIENT", "OUTCOME", "RULE"}));
    // Hall is on three recordings and Kitchen on one of the same three, so that recording counts
    // in both rows. A missing site or outcome has a row of its own, while a missing access point
    // or rule has none. The rules stand by name here, deauth with 1 before lowRSSI with 2.
    const std::vector<Row> before = {
        {"Lab", 2, false}, {"home", 1, false}, {"No site", 1, false},
        {"Hall", 3, false}, {"Kitchen", 1, false},
        {"A4:83:E7:11:22:33", 3, false}, {"A6:00:00:00:00:01", 1, false},
        {"AP side", 2, false}, {"Client side", 1, false}, {"Not judged", 1, false},
        {"deauth", 1, false}, {"lowRSSI", 2, false},
    };
    EXPECT_EQ(f.rows(), before);

    // One click a facet, then a second row of the same facet, then that row again.
    struct Case {
        QString first, second;
        // Tells whether the query carries the value of the named row; it is asked about both rows
        // of the case, hence the name as an argument.
        std::function<bool(const RecordingQuery&, const QString&)> holds;
    };
    const std::vector<Case> cases = {
        {"Lab", "No site", [](const RecordingQuery& q, const QString& row) {
             // "No site" is the row's wording and not a site's name, so it must match the filter
             // for a missing site.
             return row == "No site" ? q.site == RecordingQuery::SiteFilter::noSite()
                                     : q.site == RecordingQuery::SiteFilter::site(row.toStdString());
         }},
        {"Hall", "Kitchen", [](const RecordingQuery& q, const QString& row) { return q.ap == row.toStdString(); }},
        {"A4:83:E7:11:22:33", "A6:00:00:00:00:01",
         [](const RecordingQuery& q, const QString& row) { return q.client == mac(row.toLatin1().constData()); }},
        {"AP side", "Not judged", [](const RecordingQuery& q, const QString& row) {
             return row == "Not judged" ? q.outcome == RecordingQuery::OutcomeFilter::notJudged()
                                        : q.outcome == RecordingQuery::OutcomeFilter::of(Outcome::apSide);
         }},
        {"deauth", "lowRSSI", [](const RecordingQuery& q, const QString& row) { return q.rule == RuleName(row.toStdString()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        f.click(c.first);
        // Taking the last element of an empty list would be undefined, so the case stops here if
        // the click reported nothing.
        ASSERT_FALSE(f.written.empty());
        EXPECT_TRUE(c.holds(f.written.back(), c.first));
        EXPECT_EQ(f.written.back().parts().size(), 1u);
        f.click(c.second);
        EXPECT_TRUE(c.holds(f.written.back(), c.second));
        EXPECT_EQ(f.written.back().parts().size(), 1u) << "the facet's value is replaced";
        // Counts and rows stay; only the selection moved.
        auto rows = f.rows();
        int selected = 0;
        // The column now has 13 rows against the 12 before, the extra one being "Clear filters",
        // so the loop stops at the shorter list.
        for (std::size_t i = 0; i < rows.size() && i < before.size(); ++i) {
            EXPECT_EQ(rows[i].name, before[i].name);
            EXPECT_EQ(rows[i].count, before[i].count);
            if (rows[i].selected) {
                ++selected;
                EXPECT_EQ(rows[i].name, c.second);
            }
        }
        // Without this count, a column that selected nothing would pass the loop above.
        EXPECT_EQ(selected, 1);
        EXPECT_EQ(rows.back(), (Row{"Clear filters", std::nullopt, false}));
        f.click(c.second);
        EXPECT_EQ(f.written.back(), RecordingQuery{}) << "a click on the selected row clears it";
        // "Clear filters" has gone again too, and the next case starts from an empty query.
        EXPECT_EQ(f.rows(), before);
    }
    // Another facet leaves the first alone.
    f.click("Lab");
    f.click("deauth");
    EXPECT_EQ(f.written.back().site, RecordingQuery::SiteFilter::site("Lab"));
    EXPECT_EQ(f.written.back().rule, RuleName("deauth"));
    f.window.show();
    testing::saveShot(testing::grabbed(f.window), "start-filters.png");
}

TEST(StartFilters, ASectionOfOneValueThatEveryRecordingHasIsLeftOut) {
    // One site, one AP, one client and one outcome everywhere: only the rule is offered.
    const Made same{.site = "Lab", .aps = {"Hall"}, .client = "a4:83:e7:11:22:33", .outcome = Outcome::upstream, .rules = {"slow"}};
    FiltersFixture f(recordings({same, same}));
    // The rule is on both recordings as well, yet its section stays: being shared by all leaves
    // out the other four sections but not this one.
    EXPECT_EQ(f.headings(), std::vector<QString>{"RULE"});
    EXPECT_EQ(f.rows(), (std::vector<Row>{{"slow", 2, false}}));
}

TEST(StartFilters, FiveClientsThenShowAllAndTheChosenOneKeptWhenCollapsed) {
    {
        // These recordings have no site, access point, outcome or rule, so the rows counted here
        // are clients and commands only. Five clients are the most that show without a toggle.
        FiltersFixture f(ofClients(5));
        EXPECT_EQ(f.rows().size(), 5u);
    }
    {
        FiltersFixture f(ofClients(6));
        auto rows = f.rows();
        // Five clients and the toggle; once opened, six clients and the toggle make seven.
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows.back(), (Row{"Show all 6", std::nullopt, false}));
        f.click("Show all 6");
        rows = f.rows();
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[5].name, "06:00:00:00:00:06");
        EXPECT_EQ(rows.back().name, "Show fewer");
        f.click("Show fewer");
        EXPECT_EQ(f.rows().size(), 6u);
        EXPECT_TRUE(f.written.empty()) << "the toggle leaves the query alone";
    }
    FiltersFixture f(ofClients(7));
    f.click("Show all 7");
    f.click("06:00:00:00:00:07");
    f.click("Show fewer");
    const auto rows = f.rows();
    // The first five clients, the chosen seventh, the toggle and "Clear filters". The sixth is
    // hidden again, since only the chosen one is kept beyond the five.
    ASSERT_EQ(rows.size(), 8u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].name, QString("06:00:00:00:00:0%1").arg(i + 1));
    EXPECT_EQ(rows[5], (Row{"06:00:00:00:00:07", 1, true}));
    EXPECT_EQ(rows[6].name, "Show all 7");
    EXPECT_EQ(rows[7].name, "Clear filters");
}

// "Show all" of thousands of clients builds the rows the column shows and a screen's worth around
// them, never one a client: the column is as tall as the whole list, a scroll to its end builds the
// last rows (which take clicks as any row does) and lets the first ones go.
TEST(StartFilters, ShowAllOfThousandsOfClientsBuildsOnlyTheRowsNearTheView) {
    constexpr int clients = 3000;
    std::vector<std::string> addresses;
    // The index is split into two pairs of decimal digits, so 2999 becomes 06:00:00:00:29:99. The
    // addresses are unique, and their order as text is the order of creation.
    for (int i = 0; i < clients; ++i) addresses.push_back(fmt::format("06:00:00:00:{:02}:{:02}", i / 100, i % 100));
    std::vector<Made> made;
    for (const auto& address : addresses) made.push_back({.site = {}, .aps = {}, .client = address.c_str(), .outcome = {}, .rules = {}});
    FiltersFixture f(recordings(made));
    f.window.show();
    QApplication::processEvents();
    f.click(QString("Show all %1").arg(clients));
    const auto settle = [] {
        QApplication::processEvents();
        // A widget given to deleteLater stays a child until its deferred delete is delivered,
        // which processEvents alone does not do here. Without this, rows already let go could
        // still be counted as built.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    settle();
    const auto clientRows = [&] {
        std::vector<QString> names;
        for (const auto& row : f.rows())
            if (row.name.startsWith("06:")) names.push_back(row.name);
        return names;
    };
    const QString first = "06:00:00:00:00:00", last = "06:00:00:00:29:99";
    const auto shown = clientRows();
    EXPECT_LT(shown.size(), 200u) << "rows built for clients out of sight";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), first);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), last), 0);
    EXPECT_EQ(f.rows().back().name, "Show fewer") << "the command follows the whole list";

    auto* bar = f.filters->findChild<QScrollArea*>("filterScroll")->verticalScrollBar();
    // More than 45000 pixels of scrolling: rows that are not built must still take up their
    // height, at over 15 pixels each.
    EXPECT_GT(bar->maximum(), clients * 15) << "the column is not as tall as every row";
    bar->setValue(bar->maximum());
    settle();
    const auto scrolled = clientRows();
    EXPECT_LT(scrolled.size(), 200u);
    EXPECT_EQ(std::count(scrolled.begin(), scrolled.end(), first), 0) << "the first rows stay built";
    // Stops the test here if the row is missing, since the click below finds only rows that are
    // built.
    ASSERT_EQ(std::count(scrolled.begin(), scrolled.end(), last), 1) << "the last row was not built";
    testing::saveShot(testing::grabbed(f.window), "start-filters-all-clients-end.png");
    f.click(last);
    ASSERT_FALSE(f.written.empty());
    EXPECT_EQ(f.written.back().client, mac(last.toStdString().c_str()));
}

TEST(StartFilters, TheSearchFieldWritesTheTextAndClearFiltersEmptiesIt) {
    FiltersFixture f(recordings(mixed));
    f.window.show();
    auto* search = f.filters->searchField();
    EXPECT_EQ(search->placeholderText(), "Search");
    search->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(f.filters->searching());
    EXPECT_EQ(f.focus, std::vector<bool>{true});

    QTest::keyClicks(search, "   ");
    EXPECT_EQ(f.written.back().text, "   ");
    // The query still carries the three spaces exactly as typed; they just do not count as
    // something to clear.
    EXPECT_NE(f.rows().back().name, "Clear filters") << "spaces only are no search";

    // Removes the spaces first, or the text would become three spaces followed by "lab".
    search->clear();
    QTest::keyClicks(search, "lab");
    EXPECT_EQ(f.written.back().text, "lab");
    EXPECT_TRUE(search->hasFocus()) << "typing keeps the focus";
    f.click("Hall");
    EXPECT_EQ(f.written.back().text, "lab");
    EXPECT_EQ(f.written.back().ap, "Hall");
    f.click("Clear filters");
    // Equality with a default query shows that the text and the access point went together with
    // one click.
    EXPECT_EQ(f.written.back(), RecordingQuery{});
    EXPECT_EQ(search->text(), "");

    // A query from outside (the list's chips) shows in the field and the rows.
    RecordingQuery query;
    query.text = "kitchen";
    query.ap = "Kitchen";
    f.filters->setQuery(query);
    EXPECT_EQ(search->text(), "kitchen");
    const auto rows = f.rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.name == "Kitchen" && r.selected; }));

    f.window.setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(f.filters->searching());
    // Just two entries: the typing, the row clicks and the query set from outside reported no
    // change of focus.
    EXPECT_EQ(f.focus, (std::vector<bool>{true, false}));
}

TEST(OutcomeChoice, WordsAndColours) {
    using F = RecordingQuery::OutcomeFilter;
    // "Any outcome" and "Not judged" name no outcome and share the muted colour. "Undecided" is an
    // outcome of its own, with its own word and the grey ink.
    const std::vector<std::tuple<F, QString, ColorPair>> cases = {
        {F::any(), "Any outcome", Theme::muted},
        {F::notJudged(), "Not judged", Theme::muted},
        {F::of(Outcome::apSide), "AP side", BannerColors::blue.ink},
        {F::of(Outcome::clientSide), "Client side", BannerColors::violet.ink},
        {F::of(Outcome::rfEnvironment), "RF environment", BannerColors::orange.ink},
        {F::of(Outcome::upstream), "Upstream / not Wi-Fi", BannerColors::teal.ink},
        {F::of(Outcome::measurementLimit), "Measurement limit", BannerColors::amber.ink},
        {F::of(Outcome::undecided), "Undecided", BannerColors::grey.ink},
    };
    for (const auto& [choice, word, color] : cases) {
        EXPECT_EQ(OutcomeChoice::word(choice), word);
        EXPECT_EQ(OutcomeChoice::color(choice), color) << word.toStdString();
    }
}

} // namespace
} // namespace veltrane
