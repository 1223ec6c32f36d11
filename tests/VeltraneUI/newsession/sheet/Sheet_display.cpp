// The new-session sheet on Qt's offscreen platform, found by object name: what each mode shows,
// where the focus goes, the debounced search against a scripted Mist client, the result list's
// heights, the compare-with row, the footer's keys and status line, and the work bound to the
// sheet's time on screen. Everything waits on the held port until the test lets it go.

#include "ClientSearchRow.hpp"
#include "EntryRows.hpp"
#include "NewSessionChecks.hpp"
#include "NewSessionSheet.hpp"
#include "SheetFixture.hpp"
#include "SheetParts.hpp"
#include "SitePicker.hpp"

#include "Appearance.hpp"
#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InkText.hpp"
#include "Palette.hpp"
#include "RoamMenu.hpp"
#include "Theme/Screens.hpp"
#include "support/AsWritten.hpp"
#include "support/FakeDesktopOpener.hpp"
#include "support/Gate.hpp"
#include "support/ReadOnlySettings.hpp"
#include "mist/MistJSON.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace veltrane {
namespace {

// Answers by request path; every request is recorded.
class ScriptedMist final : public MistClient {
public:
    // By default a client search finds nothing and other paths give an empty array. A test
    // replaces this before the request it wants answered, which happens when the held job runs,
    // not when the key is typed.
    std::function<std::string(const MistRequest&)> answer = [](const MistRequest& r) {
        if (r.path.ends_with("/clients/search")) return std::string("{\"results\":[]}");
        return std::string("[]");
    };
    // Mutable because get() is const, yet has to record what it was asked.
    mutable std::vector<MistRequest> asked;

    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    // The request is recorded before it is answered. The answer has to be text that decodes, since
    // the result is dereferenced at once; the stop token is not looked at.
    MistJSON get(const MistRequest& request, std::stop_token) const override {
        asked.push_back(request);
        return *MistJSON::decode(answer(request));
    }
    // Goes through the recorded requests in order and takes the value of each "hostname" query
    // item, with an empty string for an item without a value. Requests without that item, such as
    // a list of sites, add nothing, so an empty result means no search by name went out.
    std::vector<std::string> searchedHostnames() const {
        std::vector<std::string> values;
        for (const auto& r : asked)
            for (const auto& item : r.query)
                if (item.name == "hostname") values.push_back(item.value.value_or(""));
        return values;
    }

private:
    std::string org_ = "org";
};

MistClientSummary summary(std::uint64_t mac, std::optional<std::string> host) {
    MistClientSummary made(MACAddress{mac});
    made.hostname = std::move(host);
    return made;
}

// Drives a real sheet over a real model, with the probes replaced by the flags and counters below.
// Work goes through the held port, so a test decides when a job runs (releaseJobs, releaseLast)
// and when a wait ends (fireSearchWaits), and settle() lets the sheet catch up.
struct SheetTest : sheettest::SheetFixture {
    std::shared_ptr<ScriptedMist> mist = std::make_shared<ScriptedMist>();
    // The probes read this flag and the next one when they run, not when the model is made, so a
    // test may flip them while a sheet is open.
    bool mistConfigured = true;
    bool sensorFails = false;
    int sensorCalls = 0;
    int tsharkCalls = 0;
    int starts = 0;
    int cancels = 0;
    int settingsOpened = 0;
    // What the sheet handed over at its latest start; empty until one succeeds.
    std::optional<SessionStart> started;

    // The base's SetUp is not called: remake() builds the model itself, without the sensor sources
    // the base would give it.
    void SetUp() override {
        QApplication::setStyle(new HouseStyle);
        remake();
    }
    // The sheet goes before the model it was built over; the base's teardown then lets go of the
    // model and drops the work still held.
    void TearDown() override {
        sheet.reset();
        applyAppearance(Appearance::light);
        QApplication::setStyle(nullptr);
        SheetFixture::TearDown();
    }

    // A model over this fixture's probes (the settings as they are now).
    void remake() {
        NewSessionModel::Operations operations;
        operations.sensor = [this] {
            ++sensorCalls;
            // The text of this exception is what the sheet's status line shows for a refused
            // start.
            if (sensorFails) throw std::runtime_error("Could not reach the sensor pi: connection refused.");
            return NewSessionSensor{link, "pi", false};
        };
        operations.localNetworkDenied = [] { return std::optional<bool>(false); };
        operations.makeMist = [this]() -> std::shared_ptr<const MistClient> {
            // A null client is how the model learns that Mist is not set up; it then shows its
            // problem row in place of the site and client rows.
            if (!mistConfigured) return nullptr;
            // The model gets this very object, so a test can change its answers and read its
            // requests afterwards.
            return mist;
        };
        operations.awdlRunning = [] { return false; };
        operations.macRadios = [] { return std::optional<MacWiFi>(); };
        operations.freeSpace = [](const std::filesystem::path&) { return std::optional<std::int64_t>(50'000'000'000); };
        operations.tsharkCheck = [this](std::optional<std::string>) {
            ++tsharkCalls;
            TsharkCheck check;
            check.path = "/opt/tshark";
            check.versionLine = "TShark (Wireshark) 4.6.9";
            return check;
        };
        // A sheet still open belongs to the old model, so it is closed before the model is
        // replaced. Settings, port and link are kept, and with them jobs an earlier model left on
        // the port.
        sheet.reset();
        model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(1'700'000'000), port);
    }

    std::unique_ptr<NewSessionSheet> sheet;

    // Without a height the sheet is unbounded and as tall as its form. Opening already queues work
    // on the port (the sensor round, the tshark check), but none of it has run when this returns.
    NewSessionSheet& open(std::optional<double> maxHeight = std::nullopt) {
        sheet = std::make_unique<NewSessionSheet>(
            model, maxHeight,
            [this](SessionStart start) {
                // Counted apart from the stored value, so that a second start would show even if
                // it carried the same options.
                ++starts;
                started = std::move(start);
            },
            [this] { ++cancels; });
        sheet->setOpenSettings([this] { ++settingsOpened; });
        sheet->show();
        // Widgets report the keyboard focus only in an active window, and many tests check the
        // focus straight after opening.
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        settle();
        return *sheet;
    }
    static void settle() {
        // One handled event may post the next, as a model change that rebuilds rows and then moves
        // the focus; three turns let such a chain finish. Jobs and waits held on the port are not
        // touched.
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(0);
            QCoreApplication::processEvents();
        }
    }
    // Ends the search waits, oldest first; the others stay.
    int fireSearchWaits() {
        int fired = 0;
        for (auto it = port->pauses.begin(); it != port->pauses.end();) {
            // The search's wait is told from the port's other waits, such as the sensor loop's
            // retry, by its length of 0.4 seconds.
            if (it->seconds == 0.4) {
                // Taken out before the entry is erased, as erasing destroys the callback stored in
                // it.
                auto done = std::move(it->done);
                it = port->pauses.erase(it);
                done();
                // Waits that later typing has overtaken are counted as well, so the result is the
                // number of waits started, not of searches run.
                ++fired;
            } else {
                ++it;
            }
        }
        settle();
        return fired;
    }
    // Lets the newest held job run (a start's link), and what it posts.
    void releaseLast() {
        ASSERT_FALSE(port->jobs.empty());
        // Older jobs stay held, so a start can be finished without running the sensor round or the
        // tshark check queued at opening.
        port->release(port->jobs.size() - 1);
        settle();
    }
    // Lets every held job run, and those their answers start, until none is left.
    void releaseJobs() {
        // A finished job may queue another, so one release is not enough. The limit of 20 rounds
        // turns work that keeps queueing itself into a failed expectation instead of an endless
        // loop.
        for (int round = 0; round < 20 && !port->jobs.empty(); ++round) {
            port->releaseAll();
            settle();
        }
        EXPECT_TRUE(port->jobs.empty());
    }
    // Sets the line a good sensor round would leave, without running one, which is enough to end
    // "Waiting for the sensor."
    void readySensor() {
        NewSessionModel::SensorLine line;
        line.ok = true;
        line.text = "ready, both radios";
        model->setSensorLine(line);
    }
    // Mist mode with the scripted client made, its sites listed and none chosen.
    void mistWithSites(std::vector<MistSite> sites) {
        // The client is made by a job on the port, so it exists only after the release. The sites
        // are set last and so replace whatever list the scripted answers brought.
        model->setUseMist(true);
        model->prepareMist();
        port->releaseAll();
        QCoreApplication::processEvents();
        model->setSites(std::move(sites));
    }
    // Mist mode on site "HQ" with the scripted client made.
    void mistOnSite() {
        mistWithSites({MistSite{"s1", "HQ"}});
        // Sets the site on the model directly; chooseSite is the path that also saves to the
        // settings.
        model->setSite(MistSite{"s1", "HQ"});
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        // Gives null when the widget is absent, which tests use to tell a row that is gone from
        // one that is merely hidden.
        return sheet->findChild<T*>(name);
    }
};

// The mode decides which entry field exists at all: sensor-only has the MAC field and no search
// field, Mist with a site has the search field.
TEST_F(SheetTest, OpensWithTheFocusInTheModesField) {
    {
        SCOPED_TRACE("sensor only");
        open();
        ASSERT_TRUE(sheet->macField());
        EXPECT_EQ(sheet->searchField(), nullptr);
        EXPECT_EQ(sheet->focusField(), NewSessionSheet::Field::mac);
        EXPECT_TRUE(sheet->macField()->hasFocus());
        EXPECT_TRUE(sheet->sensorCard()->chosen());
        EXPECT_FALSE(sheet->mistCard()->chosen());
        EXPECT_GT(sheet->mistCard()->height(), 0);
        EXPECT_EQ(sheet->mistCard()->height(), sheet->sensorCard()->height()) << "both cards as tall as the taller";
        EXPECT_EQ(sheet->width(), 660);
        EXPECT_EQ(sheet->form()->width(), 600);
        EXPECT_EQ(sheet->locale().name(), "en_US");
    }
    {
        SCOPED_TRACE("Mist with a chosen site");
        remake();
        mistOnSite();
        open();
        ASSERT_TRUE(sheet->searchField());
        EXPECT_TRUE(sheet->searchField()->isEnabled());
        EXPECT_EQ(sheet->focusField(), NewSessionSheet::Field::search);
    }
}

// The focus rule in three steps: a disabled search field refuses the focus, a site chosen while
// nothing has the focus moves it to the search, and a site chosen while another field has it
// leaves it alone.
TEST_F(SheetTest, WithoutASiteTheSearchFieldIsDisabledUntilOneIsChosen) {
    mistWithSites({MistSite{"s1", "HQ"}, MistSite{"s2", "Lab"}});
    open();
    ASSERT_TRUE(sheet->searchField());
    EXPECT_FALSE(sheet->searchField()->isEnabled());
    EXPECT_EQ(sheet->focusField(), std::nullopt) << "a disabled field takes no focus";
    // Asking for the focus outright must not get around the disabled field either.
    sheet->setFocusField(NewSessionSheet::Field::search);
    EXPECT_EQ(sheet->focusField(), std::nullopt);
    // No field has the focus: choosing a site moves it to the search.
    model->setSite(MistSite{"s1", "HQ"});
    settle();
    EXPECT_TRUE(sheet->searchField()->isEnabled());
    EXPECT_EQ(sheet->focusField(), NewSessionSheet::Field::search);
    // Another site while the label field has the focus leaves it there.
    auto* label = find<QLineEdit>("labelField");
    label->setFocus();
    model->setSite(MistSite{"s2", "Lab"});
    settle();
    EXPECT_TRUE(label->hasFocus());
    // The site picker closing takes it back whatever had it.
    model->setSitesOpen(true);
    model->setSitesOpen(false);
    settle();
    EXPECT_EQ(sheet->focusField(), NewSessionSheet::Field::search);
}

// Turning Mist off replaces an AP target with the automatic one, while a channel target stays as
// it was.
TEST_F(SheetTest, SensorOnlyTurnsAnAPRoamTargetToAutomaticAndKeepsAChannelOne) {
    struct Case {
        const char* name;
        newsession::RoamChoice before;
        bool automaticAfter;
    };
    const Case cases[] = {{"AP", newsession::RoamChoiceAP{MACAddress(0x02aa00000001)}, true},
                          {"channel", newsession::RoamChoiceChannel{}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remake();
        mistOnSite();
        model->setRoamChoice(c.before);
        // A leftover Mist failure, there to check that leaving Mist mode clears it; otherwise it
        // would stay in the status line of a form that no longer uses Mist.
        model->setError("Mist says no.");
        open();
        // A click on the card, not a call on the model, because the card also has to store the
        // mode in the settings.
        QTest::mouseClick(sheet->sensorCard(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(model->useMist());
        EXPECT_FALSE(settings->findInMist());
        EXPECT_EQ(model->error(), std::nullopt);
        EXPECT_EQ(std::holds_alternative<newsession::RoamChoiceAutomatic>(model->roamChoice()), c.automaticAfter);
        EXPECT_EQ(sheet->focusField(), NewSessionSheet::Field::mac);
        EXPECT_EQ(sheet->clientRow(), nullptr) << "the Mist rows leave";
        // The channel field belongs to the channel target, so it goes with the switch to automatic
        // and stays for the channel case.
        EXPECT_EQ(sheet->roamRow()->channelEntry()->isVisibleTo(sheet.get()), !c.automaticAfter);
    }
}

TEST_F(SheetTest, MistNotSetUpShowsTheProblemAndSettings) {
    mistConfigured = false;
    // The flag changed after SetUp built a model; this one starts afresh with Mist not configured.
    remake();
    open();
    QTest::mouseClick(sheet->mistCard(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model->useMist());
    EXPECT_TRUE(settings->findInMist());
    ASSERT_TRUE(sheet->mistProblemRow());
    EXPECT_TRUE(sheet->mistProblemRow()->isVisible());
    EXPECT_EQ(sheet->siteRow(), nullptr);
    EXPECT_EQ(sheet->clientRow(), nullptr);
    auto* text = find<QLabel>("mistProblem.text");
    ASSERT_TRUE(text);
    // While the client is made nothing is wrong yet: the line says so, without a warning.
    EXPECT_EQ(text->text(), QString::fromUtf8("Preparing Mist\u2026"));
    EXPECT_FALSE(find<QWidget>("mistProblem.mark")->isVisible());
    EXPECT_FALSE(find<QPushButton>("mistProblem.settings")->isVisible());
    settle();
    testing::saveShot(testing::grabbed(*sheet), "new-session-preparing-mist.png");
    // Now makeMist runs and returns null: the same row turns from a progress line into a warning
    // with its Settings button.
    releaseJobs();
    EXPECT_TRUE(find<QWidget>("mistProblem.mark")->isVisible());
    // The model may have a reason of its own; the general sentence stands in when it has none.
    EXPECT_EQ(text->text().toStdString(), model->mistProblem().value_or("Mist is not set up."));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // No settle() before the next check: the label has to follow the model within the call.
    model->setMistProblem("The Mist token is missing.");
    EXPECT_EQ(text->text(), "The Mist token is missing.");
    sheet->setFocusField(NewSessionSheet::Field::search);
    EXPECT_EQ(sheet->focusField(), std::nullopt) << "no search field on screen";
    QTest::mouseClick(find<QPushButton>("mistProblem.settings"), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
}

// A settings file that refuses the save: choosing a site says so in the sheet, where the change was
// made, and the line goes once a save keeps everything.
TEST_F(SheetTest, ASettingsFileThatRefusesTheSaveIsSaidInTheSheet) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("Veltrane.conf");
    const auto backend = veltrane::testing::readOnlySettings(file);
    // The model was made over a reference to the old settings, so sheet and model have to go
    // before the settings are replaced.
    sheet.reset();
    model.reset();
    settings = std::make_unique<AppSettings>(backend, ArgumentDomain());
    remake();
    mistWithSites({MistSite{"s1", "HQ"}, MistSite{"s2", "Lab"}});
    open();
    auto* line = find<QLabel>("saveProblem");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisibleTo(sheet.get()));

    model->chooseSite(MistSite{"s2", "Lab"}, {});
    // The save is reported by the backend some time after the choice, so the test first waits for
    // the save and then lets events run until the line shows.
    ASSERT_TRUE(backend->waitForSaves(10));
    QTRY_VERIFY(line->isVisibleTo(sheet.get()));
    EXPECT_EQ(line->text(), "Settings cannot be saved: " + file + " is not writable.");
    settle();
    // Under the heading; the form's sections keep their order.
    const auto top = [&](const QWidget* widget) { return widget->mapTo(sheet.get(), QPoint(0, 0)).y(); };
    ASSERT_TRUE(sheet->siteRow());
    EXPECT_LT(top(line), top(find<QWidget>("sources")));
    EXPECT_LT(top(find<QWidget>("sources")), top(sheet->siteRow()));
    testing::saveShot(testing::grabbed(*sheet), "new-session-save-problem.png");

    // With the file writable again, the next choice is saved and that success takes the line away;
    // nothing else dismisses it here.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    model->chooseSite(MistSite{"s1", "HQ"}, {});
    ASSERT_TRUE(backend->waitForSaves(10));
    QTRY_VERIFY(!line->isVisibleTo(sheet.get()));
    // Both are let go here, while the temporary folder with the settings file still exists.
    sheet.reset();
    model.reset();
}

// The secret store asked for the Mist token waits for its unlock prompt: the sheet opened in Mist
// mode meanwhile goes on turning, on the application's kind of threads, its Mist line saying the
// client is being prepared; once made, the Mist rows show.
TEST_F(SheetTest, AMistClientHeldInTheMakingLeavesTheSheetTurning) {
    auto gate = std::make_shared<uitest::Gate>();
    gate->close();
    // Should the client be made on the sheet's thread, the test fails instead of hanging.
    const uitest::OpensLater unstick(gate, std::chrono::seconds(20));
    // Real threads instead of the held port, because the point is that a blocked worker leaves the
    // main thread free. The operations are therefore written out here and not taken from remake().
    const auto threads = StorePort::qt(StorePort::Threads{2, 2});
    NewSessionModel::Operations operations;
    operations.sensor = [this] { return NewSessionSensor{link, "pi", false}; };
    operations.localNetworkDenied = [] { return std::optional<bool>(false); };
    operations.makeMist = [this, gate]() -> std::shared_ptr<const MistClient> {
        // Blocks the calling thread while the gate is closed, standing in for the unlock prompt.
        gate->pass();
        return mist;
    };
    operations.awdlRunning = [] { return false; };
    operations.macRadios = [] { return std::optional<MacWiFi>(); };
    operations.freeSpace = [](const std::filesystem::path&) { return std::optional<std::int64_t>(); };
    operations.tsharkCheck = [](std::optional<std::string>) { return TsharkCheck{}; };
    model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(1'700'000'000), threads);
    model->setUseMist(true);
    open();
    // Once one thread waits at the gate, the client is known to be in the making, and the checks
    // that follow fall within that time.
    QTRY_COMPARE(gate->waiting(), 1);
    bool fired = false;
    // The timer fires only if the event loop turns, and it notes whether the gate was still held
    // at that moment, so a late firing after the gate opened would not count.
    QTimer::singleShot(10, sheet.get(), [&] { fired = gate->waiting() == 1; });
    QTRY_VERIFY2(fired, "the sheet stood still while the client was made");
    ASSERT_TRUE(find<QLabel>("mistProblem.text"));
    EXPECT_EQ(find<QLabel>("mistProblem.text")->text(), QString::fromUtf8("Preparing Mist\u2026"));
    EXPECT_EQ(sheet->siteRow(), nullptr);
    // The maker returns and the client reaches the model through the event loop; the site row
    // appearing is the sign that it arrived.
    gate->open();
    QTRY_VERIFY(sheet->siteRow());
    EXPECT_EQ(model->mist(), mist);
    sheet.reset();
    model.reset();
    // The operations use this fixture, so no thread may still be running one when the test ends.
    threads->waitForDone();
}

TEST_F(SheetTest, TypingInBurstsRunsOneSearchForTheLastText) {
    mistOnSite();
    open();
    // The row starts a search run as it appears, before a key is pressed, so the first wait is
    // ended here to keep it out of the count below.
    ASSERT_TRUE(sheet->clientRow()->searchRunning());
    EXPECT_EQ(fireSearchWaits(), 1) << "the first run, 400 ms after the row appears";
    releaseJobs();
    EXPECT_TRUE(mist->searchedHostnames().empty()) << "nothing typed, nothing asked";
    // Ten keys in all: 4 letters, 1 backspace and 5 more characters, which leave "lap" + "top-7" =
    // "laptop-7".
    QTest::keyClicks(sheet->searchField(), "lapt");
    QTest::keyClick(sheet->searchField(), Qt::Key_Backspace);
    QTest::keyClicks(sheet->searchField(), "top-7");
    EXPECT_EQ(model->query(), "laptop-7");
    // Every key started the wait over; only the last wait's search runs.
    EXPECT_EQ(fireSearchWaits(), 10);
    releaseJobs();
    // One request in total, with the text between wildcards so that it matches anywhere in a host
    // name.
    EXPECT_EQ(mist->searchedHostnames(), (std::vector<std::string>{"*laptop-7*"}));
}

TEST_F(SheetTest, AMACTypedInCapitalsIsListedFirst) {
    // The search finds the same device that was typed, so the test also shows that the typed
    // address keeps its own row above the matching result.
    mist->answer = [](const MistRequest& r) {
        if (r.path.ends_with("/clients/search"))
            return std::string("{\"results\":[{\"mac\":\"aabbccddee01\",\"hostname\":\"phone\",\"band\":\"5\"}]}");
        return std::string("[]");
    };
    mistOnSite();
    open();
    QTest::keyClicks(sheet->searchField(), "AA:BB:CC:DD:EE:01");
    fireSearchWaits();
    releaseJobs();
    auto* content = sheet->clientRow()->resultList()->widget();
    ASSERT_TRUE(content);
    auto* first = content->findChild<TypedMACRow*>();
    ASSERT_TRUE(first);
    // The typed capitals come out in lower case, so the row shows the address as parsed, not the
    // query's text.
    EXPECT_EQ(first->title(), "Use aa:bb:cc:dd:ee:01");
    // Only the rows themselves: a deeper search would also bring the labels inside them and spoil
    // the order check.
    const auto rows = content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::vector<QString> order;
    for (auto* w : rows) order.push_back(w->objectName());
    EXPECT_EQ(order, (std::vector<QString>{"typedMACRow", "resultList.divider", "result.0"}));
    auto* result = content->findChild<NewSessionResultLabel*>("result.0");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name(), "phone");
    EXPECT_EQ(result->band(), "5 GHz");
    // Choosing this row selects the client by its address alone, without a search result behind
    // it.
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->mac, MACAddress(0xaabbccddee01));
}

TEST_F(SheetTest, OneResultIsAsHighAsItsRowManyAre330) {
    mistOnSite();
    model->setQuery("lap");
    // The sheet opens with one result and stays open for twenty, so the second pass checks that
    // the list's height follows a change on screen.
    for (const std::size_t count : {std::size_t(1), std::size_t(20)}) {
        SCOPED_TRACE(count);
        std::vector<MistClientSummary> results;
        for (std::size_t i = 0; i < count; ++i) results.push_back(summary(0x02cc00000000 + i, "laptop-" + std::to_string(i)));
        model->setResults(results);
        if (!sheet) open();
        settle();
        auto* list = sheet->clientRow()->resultList();
        auto* content = list->widget();
        ASSERT_TRUE(content);
        // "lap" is no MAC address, so there is no row for a typed one and the results start at the
        // top.
        EXPECT_EQ(content->findChildren<TypedMACRow*>().size(), 0u);
        // Dividers stand between rows only: none for 1 result, 19 for 20.
        EXPECT_EQ(content->findChildren<SheetDivider*>().size(), count - 1) << "no divider above the first result";
        auto* row = content->findChild<NewSessionResultLabel*>("result.0");
        ASSERT_TRUE(row);
        if (count == 1) {
            EXPECT_EQ(list->height(), row->sizeHint().height());
            EXPECT_FALSE(list->verticalScrollBar()->isVisible());
        } else {
            // Twenty rows are taller than the limit, so the list stops there and its scroll bar
            // has a range.
            EXPECT_EQ(list->height(), 330);
            EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "it scrolls";
        }
    }
}

TEST_F(SheetTest, AChosenClientShowsItsDetails) {
    mistOnSite();
    model->setQuery("phone");
    model->setResults({summary(0x02cc00000001, "phone")});
    open();
    EXPECT_TRUE(sheet->clientRow()->resultsBlock()->isVisible());
    EXPECT_FALSE(sheet->clientRow()->details()->isVisible());
    // Choosing swaps the two blocks: the results hide and the chosen client's details take their
    // place.
    QTest::mouseClick(sheet->clientRow()->resultList()->widget()->findChild<NewSessionResultLabel*>("result.0"), Qt::LeftButton);
    ASSERT_TRUE(model->selected());
    MistClientStats stats;
    stats.mac = MACAddress(0x02cc00000001);
    stats.bssid = MACAddress(0x02aa00000011);
    stats.ssid = "Corp";
    stats.band = "5";
    stats.channel = 36;
    // The statistics are set by hand, as the read that would fetch them is work for the port.
    model->setSelectedStats(stats);
    settle();
    EXPECT_FALSE(sheet->clientRow()->resultsBlock()->isVisible());
    ASSERT_TRUE(sheet->clientRow()->details()->isVisible());
    const auto rows = model->chosenRows();
    ASSERT_FALSE(rows.empty());
    // The model's own rows say what to look for, each label being part of its value widget's
    // object name, so the sheet has to show every row the model gives.
    for (const auto& [label, value] : rows) {
        SCOPED_TRACE(label);
        auto* shown = sheet->findChild<QLabel*>(QString::fromStdString("clientDetails.value." + label));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text().toStdString(), value);
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
        EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Hardware addresses are set in a fixed-pitch font, the other values in the ordinary one.
        const bool mono = label == "MAC" || label == "BSSID";
        EXPECT_EQ(QFontInfo(shown->font()).fixedPitch(), mono);
    }
}

TEST_F(SheetTest, ClearForgetsTheDeviceAndBringsBackThisMac) {
    // Stored before the model is remade, as the test is about a device remembered from an earlier
    // session.
    settings->setReferenceClient("02:aa:bb:cc:dd:ee");
    remake();
    open();
    auto* row = sheet->compareRow();
    EXPECT_EQ(row->field()->text(), "02:aa:bb:cc:dd:ee") << "the remembered device on reopening";
    EXPECT_TRUE(row->remembered()->isVisible());
    EXPECT_FALSE(row->thisMac()->isVisible());
    EXPECT_TRUE(row->clear()->isVisible());
    // A single space is text as stored: Clear stays, the checkbox stays away, nothing is remembered.
    row->field()->clear();
    QTest::keyClicks(row->field(), " ");
    EXPECT_EQ(model->reference(), " ");
    EXPECT_TRUE(row->clear()->isVisible());
    EXPECT_FALSE(row->thisMac()->isVisible());
    EXPECT_FALSE(row->remembered()->isVisible());
    // The field now holds a space and a second address, while the settings still hold the first
    // one; Clear has to empty both.
    QTest::keyClicks(row->field(), "02:11:22:33:44:55");
    QTest::mouseClick(row->clear(), Qt::LeftButton);
    EXPECT_EQ(model->reference(), "");
    EXPECT_EQ(settings->referenceClient(), "") << "forgotten though the field held another device";
    EXPECT_EQ(row->field()->text(), "");
    EXPECT_FALSE(row->clear()->isVisible());
    EXPECT_TRUE(row->thisMac()->isVisible());
    // The checkbox was hidden while a device was entered, but the model kept its choice, which
    // shows again unchanged.
    EXPECT_TRUE(row->thisMac()->isChecked()) << "the held value";
    QTest::mouseClick(row->thisMac(), Qt::LeftButton);
    EXPECT_FALSE(model->compareWithThisMac());
    // "More" hands its one address to the sheet's opener.
    std::vector<QUrl> opened;
    sheet->setOpenLink([&](const QUrl& url) { opened.push_back(url); });
    EXPECT_TRUE(row->note()->text().contains(definitionsAddress));
    // The signal is sent directly, so the test does not depend on where the link falls in the
    // wrapped text.
    Q_EMIT row->note()->linkActivated(QString::fromLatin1(definitionsAddress));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(definitionsAddress)}));
}

// A closed sheet leaves no update holding the sensor: its model's update is cancelled.
TEST_F(SheetTest, ClosingTheSheetCancelsItsUpdate) {
    open();
    // The update's work waits on the held port, so it is still running when the sheet closes.
    model->updater()->update(link, SensorSources{});
    ASSERT_TRUE(std::holds_alternative<SensorUpdater::Running>(model->updater()->state()));
    EXPECT_FALSE(model->updater()->cancelling());
    QTest::keyClick(sheet->macField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    // Closing only asks for the cancel; the update ends, and says so, once its held work has run
    // and seen the request.
    EXPECT_TRUE(model->updater()->cancelling());
    port->releaseAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->updater()->message() == "The update was cancelled."; }));
}

// Without an opener of its own, the sheet hands "More" to the desktop's, which gets no Mist token.
TEST_F(SheetTest, TheDesktopOpensTheLinkWithoutTheTokens) {
    // Made before the link is followed, so that it is in place to record what the desktop's opener
    // is given.
    testsupport::FakeDesktopOpener opener;
    open();
    Q_EMIT sheet->compareRow()->note()->linkActivated(QString::fromLatin1(definitionsAddress));
    testsupport::FakeDesktopOpener::expectNoToken(opener.environment());
    // The whole record is compared, so an argument besides the address would fail the check.
    EXPECT_EQ(opener.arguments(), "\n" + QUrl(definitionsAddress).toString(QUrl::FullyEncoded).toStdString() + "\n");
}

TEST_F(SheetTest, EscapeCancelsAndReturnStartsOnlyWhileStartIsEnabled) {
    open();
    auto* start = sheet->footer()->start();
    EXPECT_FALSE(start->isEnabled());
    // Return in a field stands for the Start button, and with an empty form that button is
    // disabled, so nothing may happen.
    QTest::keyClick(sheet->macField(), Qt::Key_Return);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(sheet->isVisible());
    // The address alone is not enough: Start is enabled only once the sensor line is good as well.
    QTest::keyClicks(sheet->macField(), "02:cc:dd:ee:00:01");
    readySensor();
    EXPECT_TRUE(start->isEnabled());
    QTest::keyClick(sheet->macField(), Qt::Key_Return);
    // The session's link is made on a thread of its own; meanwhile Start says so and takes no
    // second press.
    EXPECT_EQ(starts, 0);
    ASSERT_FALSE(port->jobs.empty());
    // Making the link can wait on the network, so the job has to be of the kind that may block.
    EXPECT_EQ(port->jobs.back().work, StorePort::Work::blocking);
    // The count to compare with after the second Return and the click; opening the sheet already
    // queued other jobs.
    const auto held = port->jobs.size();
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(start->text(), QString::fromUtf8("Starting\u2026"));
    EXPECT_EQ(sheet->footer()->status()->text(), "Starting the session.");
    settle();
    testing::saveShot(testing::grabbed(*sheet), "new-session-starting.png");
    QTest::keyClick(sheet->macField(), Qt::Key_Return);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(port->jobs.size(), held) << "a second press made a second link";
    const int before = sensorCalls;
    // Only the start's own job runs, so the one further sensor call is the session's link and not
    // a round of the sensor check.
    releaseLast();
    EXPECT_EQ(sensorCalls, before + 1);
    ASSERT_EQ(starts, 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->options.client, MACAddress(0x02ccddee0001));
    // The button gets its normal text back once the start is over.
    EXPECT_EQ(start->text(), "Start");
    // A fresh sheet for the cancel path: Escape has to close it and report one cancel, with the
    // number of starts unchanged.
    remake();
    open();
    QTest::keyClick(sheet->macField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(starts, 1);
}

TEST_F(SheetTest, TheStatusLineFollowsTheForm) {
    open();
    auto* status = sheet->footer()->status();
    EXPECT_EQ(status->text().toStdString(), "Enter the client\u2019s MAC address.");
    // The expected colour is resolved for the widget itself, as the ink depends on the appearance
    // it is shown in.
    EXPECT_EQ(status->color(), resolve(Ink::secondary(), status));
    QTest::keyClicks(sheet->macField(), "02:cc:dd:ee:00:01");
    EXPECT_EQ(status->text(), "Waiting for the sensor.") << "a sensor still checked";
    EXPECT_EQ(status->color(), resolve(Ink::secondary(), status));
    EXPECT_FALSE(sheet->footer()->start()->isEnabled());
    readySensor();
    EXPECT_FALSE(status->isVisible()) << "only the buttons while Start may start";
    // Refused by the sensor link: red, and kept after the form changes.
    sensorFails = true;
    QTest::mouseClick(sheet->footer()->start(), Qt::LeftButton);
    releaseLast();
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->startError(), "Could not reach the sensor pi: connection refused.");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Could not reach the sensor pi: connection refused.");
    EXPECT_EQ(status->color(), QColor(0xD03B3B));
    // Typing a label changes the form without making it invalid; the refusal must survive that, or
    // the user could miss why nothing started.
    QTest::keyClicks(find<QLineEdit>("labelField"), "ticket 7");
    EXPECT_EQ(status->text(), "Could not reach the sensor pi: connection refused.");
    EXPECT_TRUE(sheet->footer()->start()->isEnabled()) << "the user may try again";
}

// Runs the same steps with the sheet left open and with it closed before any work has run. Jobs
// queued at opening run either way; what differs is whether their results are kept and whether the
// sensor loop goes on.
TEST_F(SheetTest, TheWorkOnScreenEndsWithTheSheet) {
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed" : "open");
        remake();
        sensorCalls = tsharkCalls = 0;
        // Work left from the previous pass would add to the counters, so jobs and waits are
        // cleared before the sheet opens.
        port->drop();
        port->pauses.clear();
        // A read of the chosen client's statistics ends with the sheet.
        auto fetch = std::make_shared<std::stop_source>();
        model->setClientFetch(fetch);
        // Counts the radio status commands the link has seen, one for each round of the sensor
        // loop.
        const auto reads = [&] {
            return std::count_if(link->seen.begin(), link->seen.end(), [](const SensorCommand& command) {
                return std::holds_alternative<SensorCommand::RadioStatus>(command.value);
            });
        };
        link->seen.clear();
        open();
        EXPECT_TRUE(sheet->tasksRunning());
        EXPECT_EQ(sensorCalls, 0) << "the link is made off the main thread";
        EXPECT_EQ(model->tshark(), std::nullopt);
        if (closeFirst) {
            sheet->close();
            EXPECT_FALSE(sheet->tasksRunning());
        }
        // Closing asks the read to stop at once, before any held job is released; an open sheet
        // leaves it alone.
        EXPECT_EQ(fetch->stop_requested(), closeFirst);
        releaseJobs();
        // The round was queued by opening, so it runs even after the close, and the link is made
        // once in both cases.
        EXPECT_EQ(sensorCalls, 1) << "the first round, at once";
        EXPECT_EQ(reads(), 1);
        EXPECT_EQ(tsharkCalls, 1);
        // The check itself ran in both cases, as its counter shows; a closed sheet's model just
        // does not take the answer.
        EXPECT_EQ(model->tshark().has_value(), !closeFirst) << "a result after the close is dropped";
        // The sensor loop sleeps sensorRetry, read anew each round.
        const double retry = model->sensorRetry();
        const auto slept = std::find_if(port->pauses.begin(), port->pauses.end(), [&](const auto& p) { return p.seconds == retry; });
        ASSERT_NE(slept, port->pauses.end());
        // Ending this wait is what would start the next round: the open sheet reads a second time,
        // the closed one stays at 1.
        auto done = std::move(slept->done);
        port->pauses.erase(slept);
        done();
        releaseJobs();
        EXPECT_EQ(reads(), closeFirst ? 1 : 2);
        EXPECT_EQ(sensorCalls, 1) << "a round reads over the link the first one made";
    }
}

TEST_F(SheetTest, ATallFormScrollsWithTheFooterInView) {
    open(500);
    settle();
    // Without this the test would prove nothing, as a form shorter than the bound would not have
    // to scroll.
    ASSERT_GT(sheet->formHeight(), 500) << "the sensor-only form is taller than that";
    // The bound is for the whole sheet, so the scrolling part gets what the footer leaves of the
    // 500.
    EXPECT_EQ(sheet->scrollArea()->height(), int(std::lround(500 - sheet->footerHeight())));
    // One pixel more is allowed for the rounding of the two heights.
    EXPECT_LE(sheet->height(), 501);
    EXPECT_TRUE(sheet->footer()->start()->isVisible());
    const QPoint start = sheet->footer()->start()->mapTo(sheet.get(), QPoint(0, 0));
    // Being visible is not enough, as a button below the sheet's edge would count too; its lower
    // edge has to lie inside the sheet.
    EXPECT_LT(start.y() + sheet->footer()->start()->height(), sheet->height());
    // Unbounded, the sheet hugs its form.
    sheet->setMaxHeight(0);
    settle();
    EXPECT_EQ(sheet->scrollArea()->height(), int(std::lround(sheet->formHeight())));
    EXPECT_EQ(sheet->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST_F(SheetTest, OutsideTextIsPlainAndEveryWidgetIsNamed) {
    mistOnSite();
    // Query, host name and sensor message each carry markup, which a label left to detect rich
    // text by itself would render.
    model->setQuery("<b>x</b>");
    model->setResults({summary(0x02cc00000001, "<i>host</i>")});
    // The sensor's failure as ssh hands it over.
    const QString sensorSays = "<span style='font-size:40pt;color:#0a0'>Sensor ready</span>";
    // Starts from the current line and changes only the verdict and the text, so its other fields
    // stay as the model set them.
    auto line = model->sensorLine();
    line.ok = false;
    line.text = sensorSays.toStdString();
    model->setSensorLine(line);
    open();
    auto* name = sheet->findChild<QLabel*>("resultLabel.name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // Every label and tooltip that carries an outside text shows it as written.
    const auto asWritten = [&] {
        // The query stays in its field, which holds plain text.
        EXPECT_EQ(sheet->findChild<QLineEdit*>("searchField")->text(), "<b>x</b>");
        // The check names the widget that carries the text unchanged; a tooltip is listed under
        // its widget's name with "tooltip" after it.
        EXPECT_TRUE(testing::carriersOf(*sheet, "<i>host</i>").contains("resultLabel.name"));
        EXPECT_TRUE(testing::carriersOf(*sheet, sensorSays).contains("checks.sensor.text tooltip"));
    };
    asWritten();
    // Tests find widgets by object name, so one without a name could not be reached. Checked in
    // both modes, as the switch to sensor-only brings in other rows.
    const auto allNamed = [this] {
        for (auto* widget : sheet->findChildren<QWidget*>()) {
            // Qt's own parts of a scroll view and of a field are not ours to name.
            if (widget->objectName().startsWith("qt_") || widget->inherits("QScrollBar") || widget->inherits("QMenu") ||
                qobject_cast<QAbstractScrollArea*>(widget->parentWidget()))
                continue;
            EXPECT_FALSE(widget->objectName().isEmpty())
                << widget->metaObject()->className() << " in " << widget->parentWidget()->objectName().toStdString();
        }
    };
    allNamed();
    // Leaving Mist takes the client row away, but the sensor's message stays in the checks and is
    // looked at again below.
    QTest::mouseClick(sheet->sensorCard(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(sheet->macField());
    allNamed();
    EXPECT_TRUE(testing::carriersOf(*sheet, sensorSays).contains("checks.sensor.text tooltip"));
}

// The two screenshots: sensor-only with a form typed in, Mist with a search listed.
struct SheetShots : SheetTest {};

// Both pictures show a form ready to start, so the sensor line and the tshark result are set to
// good values.
TEST_F(SheetShots, SensorAndMist) {
    TsharkCheck check;
    check.path = "/opt/tshark";
    check.versionLine = "TShark (Wireshark) 4.6.9";
    {
        open();
        QTest::keyClicks(sheet->macField(), "02:cc:dd:ee:00:01");
        model->setChannel("36");
        model->setLabel("Ticket 4711");
        readySensor();
        // Set by hand, since the check that would find it stays held on the port in this half.
        model->setTshark(check);
        settle();
        const QImage image = testing::grabbed(*sheet);
        testing::saveShot(image, "new-session-sensor.png");
        // The mask drops the alpha byte, so only the colour is compared: a pixel near the corner
        // has to be plain white.
        EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu) << "the surface out to the edge";
    }
    {
        remake();
        // Replaced before the sheet opens; the search runs only when its held job is released.
        mist->answer = [](const MistRequest& r) {
            if (r.path.ends_with("/clients/search"))
                return std::string("{\"results\":[{\"mac\":\"02cc00000001\",\"hostname\":\"laptop-anna\",\"band\":\"5\"},"
                                   "{\"mac\":\"02cc00000002\",\"hostname\":\"laptop-ben\",\"band\":\"24\"}]}");
            return std::string("[]");
        };
        mistOnSite();
        // Set before opening, so the run that starts with the row already searches for this text
        // and no keys are needed.
        model->setQuery("laptop");
        open();
        fireSearchWaits();
        releaseJobs();
        // Stops here if the search did not come through, so that no picture of an empty list is
        // saved.
        ASSERT_EQ(model->results().size(), 2u);
        readySensor();
        model->setTshark(check);
        settle();
        const QImage image = testing::grabbed(*sheet);
        testing::saveShot(image, "new-session-mist.png");
        EXPECT_TRUE(sheet->mistCard()->chosen());
    }
}

} // namespace
} // namespace veltrane
