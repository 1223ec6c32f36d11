/*
 * Drives the new-session form's model as its window would, through setters, start() and the sensor
 * and Mist operations, and checks signals, sentences and the start that comes out. The fixture
 * wires each model to in-memory settings, a fixed clock and a port that holds background work
 * until the test lets it go. So a test can stop between the moment work is queued and the moment
 * its answer arrives, and change the form or drop the model there. Answers reach the model through
 * the Qt event loop, which is why releasing the port is followed by processEvents(). The later
 * tests replace the sensor operation to count calls, throw, or hand out links whose lifetime can
 * be watched. The last one runs in a child process, because it needs thresholds that nothing has
 * read yet.
 */
#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"
#include "SessionStore.hpp"
#include "VeltraneModel/newsession/NewSessionFixtures.hpp"
#include "mist/LocalizedText.hpp"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <set>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace newsession;
using test::ap;
using test::radio;

// The text must be a well-formed address: the parse result is dereferenced without a check, so use
// this for literals and not for input under test.
MACAddress mac(const char* text) { return *MACAddress::parse(text); }

// A Mist client that exists to be held and compared by pointer. A request through it throws, so a
// test that reaches the network path by accident gets an error instead of made-up data.
class NullMist final : public MistClient {
public:
    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    MistJSON get(const MistRequest&, std::stop_token) const override { throw std::runtime_error("not here"); }

private:
    // orgID() returns a reference, so the text has to live as long as the client.
    std::string org_ = "org";
};

// GoogleTest builds a new fixture for every test, so settings, port and clock start fresh each
// time. The members are built in the order written: settings needs backend, and the model is made
// later, in SetUp(). The model comes last so that it is released before the members its operations
// reach through `this`.
struct ModelFixture : ::testing::Test {
    // Kept beside the settings so a test can look at the stored values themselves. With findInMist
    // false the form opens on the typed fields, and mistClient() has to switch it over.
    std::shared_ptr<MemorySettingsBackend> backend = std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
        {"recordingFolder", QString("/recordings")}, {"findInMist", false}});
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(backend, ArgumentDomain());
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    // This instant is 2023-11-14 22:13:20 UTC, which is where the 2023-11-14-2213 in the expected
    // folder names comes from.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    NewSessionSensor sensor{nullptr, "pi", false};
    // Reads `sensor` when it is called, not when the model is made, so a test may change
    // sensor.simulated after make() and still see it in the start.
    std::function<NewSessionSensor()> sensorOperation = [this] { return sensor; };
    std::shared_ptr<NewSessionModel> model;

    void SetUp() override { model = make(); }

    // May be called again within a test: the new model has an untouched form but shares settings,
    // clock and port with the one before, so a remembered reference client carries over.
    std::shared_ptr<NewSessionModel> make() {
        NewSessionModel::Operations operations;
        // Goes through the fixture's member instead of copying it, so a sensorOperation assigned
        // after the model was made still takes effect.
        operations.sensor = [this] { return sensorOperation(); };
        operations.makeMist = [] { return std::make_shared<NullMist>(); };
        return NewSessionModel::make(*settings, operations, clock, port);
    }

    // A sensor-only form that passes every check.
    void typedClient() { model->setMac("02:cc:dd:ee:00:01"); }

    // A Mist form with a chosen client whose statistics are in.
    void mistClient(std::optional<std::string> hostname = "Ana’s Phone") {
        // The summary, the statistics and the wait that is over must all name one MAC. A wait over
        // for another address counts as still reading, and problem() would then refuse the form.
        model->setUseMist(true);
        model->setMist(std::make_shared<NullMist>());
        model->setSite(MistSite{"s1", "HQ"});
        MistClientSummary summary(mac("02:cc:dd:ee:00:01"));
        summary.hostname = std::move(hostname);
        model->setSelected(summary);
        MistClientStats stats;
        stats.mac = summary.mac;
        // The client sits on the AP that the roam tests list as "Own" (0x02aa00000001). The BSSID
        // ends in 11, so a mix-up of AP address and BSSID shows in the start's options.
        stats.apMAC = mac("02:aa:00:00:00:01");
        stats.bssid = mac("02:aa:00:00:00:11");
        stats.band = "5";
        stats.channel = 36;
        model->setSelectedStats(stats);
        model->setStatsWaitOver(summary.mac);
    }

    // Changes ok on a copy of the present line, so text, reset and USB speeds stay as they were.
    // Without it canStart() stays false, though start() itself can still be called.
    void readySensor() {
        auto line = model->sensorLine();
        line.ok = true;
        model->setSensorLine(line);
    }

    // The form's start as Start makes it: the session's link is made on the held port, let go here.
    // `refused` takes the error of a start that was refused.
    std::optional<SessionStart> startOf(double now, std::exception_ptr* refused = nullptr) {
        std::optional<SessionStart> made;
        std::exception_ptr error;
        bool answered = false;
        // The callback writes to locals of this function, so it has to run before the function
        // returns. That holds because the port is emptied and the events are processed below.
        model->start(now, [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr failure) {
            made = std::move(start);
            error = failure;
            answered = true;
        });
        // Two steps are needed: the port runs the held work that makes the link, then the event
        // loop brings the result back to the model, which calls the callback.
        port->releaseAll();
        QCoreApplication::processEvents();
        // An EXPECT and not an ASSERT, since GoogleTest's ASSERT macros return without a value and
        // do not compile in a function that returns one.
        EXPECT_TRUE(answered);
        if (refused) *refused = error;
        return made;
    }
};

// ---- the write rule -------------------------------------------------------------------------------

TEST_F(ModelFixture, EqualWritesAreSilentAndDifferentOnesSignalOnce) {
    QSignalSpy typed(model.get(), &NewSessionModel::macChanged);
    // "aa" is no MAC address, yet it is stored and signalled: the setter takes whatever is typed,
    // and problem() judges it later.
    model->setMac("aa");
    model->setMac("aa");
    EXPECT_EQ(typed.count(), 1);
    // Composed and decomposed forms of one text are the same text, but the new form is kept.
    QSignalSpy label(model.get(), &NewSessionModel::labelChanged);
    model->setLabel("Caf\u00e9");
    // Equal text still has to be stored. A setter that returned early on equality would keep the
    // composed form and fail the check on label() below, while one comparing bytes would signal
    // twice.
    model->setLabel("Cafe\u0301");
    EXPECT_EQ(label.count(), 1);
    EXPECT_EQ(model->label(), "Cafe\u0301");

    QSignalSpy line(model.get(), &NewSessionModel::sensorLineChanged);
    // Three writes and two signals: reset set, the same line again, reset gone. If the comparison
    // left out reset, the sheet would not learn that a radio went missing.
    auto withReset = model->sensorLine();
    withReset.reset = "capB is missing";
    model->setSensorLine(withReset);
    model->setSensorLine(withReset);
    model->setSensorLine(NewSessionModel::SensorLine{});
    EXPECT_EQ(line.count(), 2) << "lines differing only in reset are different";

    QSignalSpy site(model.get(), &NewSessionModel::siteChanged);
    model->setSite(MistSite{"s1", "HQ"});
    model->setSite(MistSite{"s1", "HQ"});
    // The same id under a new name counts as a different site, so equality covers both fields.
    model->setSite(MistSite{"s1", "Head office"});
    EXPECT_EQ(site.count(), 2);

    QSignalSpy choice(model.get(), &NewSessionModel::roamChoiceChanged);
    model->setRoamChoice(RoamChoiceAP{mac("02:00:00:00:00:01")});
    model->setRoamChoice(RoamChoiceAP{mac("02:00:00:00:00:01")});
    model->setRoamChoice(RoamChoiceAP{mac("02:00:00:00:00:02")});
    EXPECT_EQ(choice.count(), 2);
}

TEST_F(ModelFixture, ValuesWithoutEqualityAndInPlaceChangesAlwaysSignal) {
    const auto client = std::make_shared<NullMist>();
    QSignalSpy mist(model.get(), &NewSessionModel::mistChanged);
    // The very same pointer is written twice and both writes signal: no comparison is made for
    // this field, so a slot on mistChanged must bear being called with nothing new.
    model->setMist(client);
    model->setMist(client);
    EXPECT_EQ(mist.count(), 2);
    QSignalSpy connected(model.get(), &NewSessionModel::connectedChanged);
    model->setConnected(std::nullopt);
    model->setConnected(std::nullopt);
    EXPECT_EQ(connected.count(), 2);

    QSignalSpy count(model.get(), &NewSessionModel::searchCountChanged);
    // countSearch() returns the count after raising it, so the first call gives 1.
    EXPECT_EQ(model->countSearch(), 1);
    EXPECT_EQ(model->countSearch(), 2);
    EXPECT_EQ(count.count(), 2);
    QSignalSpy named(model.get(), &NewSessionModel::namedChanged);
    model->insertNamed(mac("02:00:00:00:00:01"), MistClientSummary(mac("02:00:00:00:00:01")));
    model->insertNamed(mac("02:00:00:00:00:01"), MistClientSummary(mac("02:00:00:00:00:01")));
    EXPECT_EQ(named.count(), 2);
    QSignalSpy failed(model.get(), &NewSessionModel::nameFailedChanged);
    model->insertNameFailed(mac("02:00:00:00:00:02"));
    model->insertNameFailed(mac("02:00:00:00:00:02"));
    EXPECT_EQ(failed.count(), 2);
    // The second insert signals although the set did not grow. A slot may not take the signal as
    // proof of a new entry.
    EXPECT_EQ(model->nameFailed().size(), 1u);
    QSignalSpy neighbors(model.get(), &NewSessionModel::neighborsChanged);
    model->insertNeighbors("5", MistRRMNeighbors{"5", {}});
    model->insertNeighbors("5", MistRRMNeighbors{"5", {}});
    EXPECT_EQ(neighbors.count(), 2);
    QSignalSpy leftovers(model.get(), &NewSessionModel::leftoversChanged);
    model->setLeftovers(SensorLeftovers::Report{{}, {"other"}});
    // One signal from the write and one from the change made in place, which gives the two
    // expected below.
    model->modifyLeftovers([](SensorLeftovers::Report& r) { r.unknown.clear(); });
    EXPECT_EQ(leftovers.count(), 2);
    EXPECT_TRUE(model->leftovers()->unknown.empty());
}

// Changing the band drops a width the new band does not have, and leaves any other width alone.
// The same table is run for the client's channel and for the roam target's, which are held as
// separate pairs.
TEST_F(ModelFixture, ABandWriteKeepsOnlyAWidthTheBandOffers) {
    struct Case {
        const char* name;
        Band from;
        std::optional<int> width;
        Band to;
        std::optional<int> expected;
        int widthSignals;
    };
    const Case cases[] = {
        {"80 on 5 GHz to 2.4 GHz is cleared", Band::ghz5, 80, Band::ghz24, std::nullopt, 1},
        {"40 on 5 GHz to 2.4 GHz stays", Band::ghz5, 40, Band::ghz24, 40, 0},
        {"160 on 5 GHz to 6 GHz stays", Band::ghz5, 160, Band::ghz6, 160, 0},
        {"80 written on 2.4 GHz is cleared by 2.4 GHz again", Band::ghz24, 80, Band::ghz24, std::nullopt, 1},
        {"automatic stays automatic", Band::ghz6, std::nullopt, Band::ghz24, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool roam : {false, true}) {
            // A new model for each run, so that the untouched pair still has its automatic width
            // at the end.
            auto m = make();
            if (roam) {
                // Band first, then width: the width setter does not check against the band, which
                // is how the fourth case gets 80 onto 2.4 GHz at all.
                m->setRoamChannelBand(c.from);
                m->setRoamWidth(c.width);
            } else {
                m->setChannelBand(c.from);
                m->setWidth(c.width);
            }
            // Both are stored before either signals: a slot on the band sees the new width.
            std::vector<std::optional<int>> seenByBand;
            // Connected only after the starting values are in, so the count covers the band write
            // alone.
            QSignalSpy widths(m.get(), roam ? &NewSessionModel::roamWidthChanged : &NewSessionModel::widthChanged);
            QObject::connect(m.get(), roam ? &NewSessionModel::roamChannelBandChanged : &NewSessionModel::channelBandChanged,
                             [&] { seenByBand.push_back(roam ? m->roamWidth() : m->width()); });
            if (roam) {
                m->setRoamChannelBand(c.to);
            } else {
                m->setChannelBand(c.to);
            }
            EXPECT_EQ(roam ? m->roamWidth() : m->width(), c.expected);
            EXPECT_EQ(widths.count(), c.widthSignals);
            // Writing the held band again is silent for the band, but the width rule still runs:
            // in the fourth case the band gives no signal while the width is cleared and signals
            // once.
            if (c.from != c.to) {
                EXPECT_EQ(seenByBand, std::vector<std::optional<int>>{c.expected});
            } else {
                EXPECT_TRUE(seenByBand.empty());
            }
            // The other pair is untouched.
            EXPECT_EQ(roam ? m->width() : m->roamWidth(), std::nullopt);
        }
    }
}

TEST_F(ModelFixture, StartsFromTheSettings) {
    EXPECT_FALSE(model->useMist());
    EXPECT_EQ(model->sensorLine().text, "checking");
    EXPECT_EQ(model->channelBand(), Band::ghz5);
    EXPECT_TRUE(model->compareWithThisMac());
    EXPECT_EQ(model->sources(), SensorSources::carried());
    EXPECT_EQ(model->updater()->state(), SensorUpdater::State(SensorUpdater::Idle{}));
    EXPECT_FALSE(model->heldElsewhere());
    // The model's time is the injected clock's, so nothing here depends on when the test runs.
    EXPECT_EQ(model->now(), 1'700'000'000);

    struct Case {
        const char* name;
        std::map<QString, QVariant> values;
        bool useMist;
    };
    // Mist is used only when it is both set up and wanted. The third row shows that the wish
    // alone, without a URL and an organisation, opens the form on the typed fields.
    const Case cases[] = {
        {"Mist set up and wanted", {{"mistAPIURL", QString("https://api.mist.com")}, {"mistOrgID", QString("o")}, {"findInMist", true}}, true},
        {"Mist set up, not wanted", {{"mistAPIURL", QString("https://api.mist.com")}, {"mistOrgID", QString("o")}, {"findInMist", false}}, false},
        {"Mist wanted, not set up", {{"findInMist", true}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings s(std::make_shared<MemorySettingsBackend>(c.values), ArgumentDomain());
        EXPECT_EQ(NewSessionModel::make(s, {}, clock, port)->useMist(), c.useMist);
    }
    // The remembered device as stored, blanks and all.
    settings->setReferenceClient(" 02:11:22:33:44:55");
    // Trimming is left to the start, so the field shows exactly what was stored.
    EXPECT_EQ(make()->reference(), " 02:11:22:33:44:55");
}

TEST_F(ModelFixture, TheLastOwnerOnAnotherThreadLeavesTheDeletionToTheMainThread) {
    bool destroyed = false;
    QObject::connect(model.get(), &QObject::destroyed, [&] { destroyed = true; });
    // The lambda is mutable so that it can let go of the pointer it owns, which was the last one.
    // Joining first means `destroyed` is read after the other thread has finished, without a race.
    std::thread([m = std::move(model)]() mutable { m.reset(); }).join();
    EXPECT_FALSE(destroyed);
    // Deferred deletions are asked for by name, because processEvents() does not carry them out
    // when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(destroyed);
}

// ---- the roam target through the model ------------------------------------------------------------

TEST_F(ModelFixture, ChoosingARoamTargetPreselectsItsBand) {
    mistClient();
    model->setAPs({ap("Own", 0x02aa00000001, {radio("5", 36, 80)}),
                   ap("Lobby", 0x02aa00000002, {radio("24", 6, 20), radio("5", 100, 80)})});
    model->chooseRoam(RoamChoiceAP{mac("02:aa:00:00:00:02")});
    // Lobby has radios on two bands, and the one matching the client's own band, "5", is taken.
    // Its channel 100 lies at 5000 + 5 × 100 = 5500 MHz, the figure checked below.
    EXPECT_EQ(model->roamBand(), "5");
    ASSERT_TRUE(model->roamTarget());
    EXPECT_EQ(model->roamTarget()->channel.primaryMHz, 5500);
    EXPECT_EQ(model->roamTarget()->name, "Lobby");
    // The own AP serves only the client's band: not offered.
    EXPECT_EQ(model->roamAPs().size(), 1u);

    // A channel choice takes the client's band, Mist's "24" as 2.4 GHz.
    auto stats = *model->selectedStats();
    stats.band = "24";
    model->setSelectedStats(stats);
    QSignalSpy band(model.get(), &NewSessionModel::roamChannelBandChanged);
    model->chooseRoam(RoamChoiceChannel{});
    EXPECT_EQ(model->roamChannelBand(), Band::ghz24);
    // The roam band moved from 5 GHz to 2.4 GHz, hence one signal.
    EXPECT_EQ(band.count(), 1);
    model->chooseRoam(RoamChoiceChannel{});
    EXPECT_EQ(band.count(), 1) << "choosing the held choice again does nothing";
}

// ---- validation ---------------------------------------------------------------------------------

TEST_F(ModelFixture, EachCheckOfTheFormFailingAlone) {
    // `change` spoils one thing in a form that is otherwise complete, and `problem` is the
    // sentence expected, or none when the change is harmless. Because the form was complete
    // before, the sentence can only come from that change.
    struct Case {
        const char* name;
        std::function<void(NewSessionModel&)> change;
        std::optional<std::string> problem;
    };
    const MACAddress otherAP = mac("02:aa:00:00:00:02");
    const Case sensorOnly[] = {
        {"complete", [](NewSessionModel&) {}, std::nullopt},
        {"no MAC", [](NewSessionModel& m) { m.setMac(" "); }, "Enter the client’s MAC address."},
        {"MAC with blanks", [](NewSessionModel& m) { m.setMac("\t02:cc:dd:ee:00:01 "); }, std::nullopt},
        {"MAC with a line break", [](NewSessionModel& m) { m.setMac("02:cc:dd:ee:00:01\n"); }, "Enter the client’s MAC address."},
        {"channel off the band", [](NewSessionModel& m) { m.setChannel("14"); }, "Channel \u206814\u2069 is not on 5 GHz."},
        {"BSSID of blanks", [](NewSessionModel& m) { m.setBSSID("  "); }, "The BSSID is not valid."},
        {"BSSID trimmed", [](NewSessionModel& m) { m.setBSSID(" 02:aa:00:00:00:01 "); }, std::nullopt},
        {"6 GHz channel 2 at 40", [](NewSessionModel& m) { m.setChannelBand(Band::ghz6); m.setChannel("2"); m.setWidth(40); },
         "6 GHz channel 2 is 20 MHz only."},
        {"6 GHz channel 2 at 20", [](NewSessionModel& m) { m.setChannelBand(Band::ghz6); m.setChannel("2"); m.setWidth(20); },
         std::nullopt},
        {"6 GHz channel 2 automatic", [](NewSessionModel& m) { m.setChannelBand(Band::ghz6); m.setChannel("2"); }, std::nullopt},
        {"roam channel empty", [](NewSessionModel& m) { m.chooseRoam(RoamChoiceChannel{}); }, "Enter the roam target’s channel."},
        {"roam channel off the band", [](NewSessionModel& m) { m.chooseRoam(RoamChoiceChannel{}); m.setRoamChannel("3"); },
         "Roam target channel \u20683\u2069 is not on 5 GHz."},
        {"roam 6 GHz channel 2 at 80",
         [](NewSessionModel& m) { m.chooseRoam(RoamChoiceChannel{}); m.setRoamChannelBand(Band::ghz6); m.setRoamChannel("2"); m.setRoamWidth(80); },
         "6 GHz channel 2 is 20 MHz only."},
        {"roam AP without Mist", [otherAP](NewSessionModel& m) { m.chooseRoam(RoamChoiceAP{otherAP}); }, "Choose a band of the roam target."},
        {"reference not a MAC", [](NewSessionModel& m) { m.setReference("phone"); }, "The reference client’s MAC is not valid."},
        {"reference is the client", [](NewSessionModel& m) { m.setReference(" 02:CC:DD:EE:00:01"); }, "The reference client is the client itself."},
        {"reference of blanks", [](NewSessionModel& m) { m.setReference(" \t"); }, std::nullopt},
    };
    for (const auto& c : sensorOnly) {
        SCOPED_TRACE(c.name);
        // The form is built anew for each row, since a change left over from the row before could
        // hide or cause a problem.
        model = make();
        typedClient();
        c.change(*model);
        EXPECT_EQ(model->problem(), c.problem);
    }

    // Statistics have two separate states: whether the wait for this client is over, and whether
    // any arrived. A wait that is over with none given passes, so a silent Mist does not block the
    // form for good. The typed MAC, BSSID and channel play no part here, but the roam and
    // reference checks still do.
    const Case mist[] = {
        {"complete", [](NewSessionModel&) {}, std::nullopt},
        {"no client yet: Mist's problem", [](NewSessionModel& m) { m.setMist(nullptr); m.setMistProblem("Mist is not set up."); },
         "Mist is not set up."},
        {"no client, no problem", [](NewSessionModel& m) { m.setMist(nullptr); }, "Mist is not ready."},
        {"no site", [](NewSessionModel& m) { m.setSite(std::nullopt); }, "Choose a site."},
        {"no client", [](NewSessionModel& m) { m.setSelected(std::nullopt); }, "Choose a client."},
        {"client without MAC", [](NewSessionModel& m) { m.setSelected(MistClientSummary()); }, "Mist gives no MAC for this client."},
        {"statistics awaited", [](NewSessionModel& m) { m.setStatsWaitOver(std::nullopt); }, "Reading the client from Mist."},
        {"statistics of another client", [](NewSessionModel& m) { m.setStatsWaitOver(mac("02:00:00:00:00:09")); },
         "Reading the client from Mist."},
        {"statistics given up on", [](NewSessionModel& m) { m.setSelectedStats(std::nullopt); }, std::nullopt},
        {"typed fields are not looked at", [](NewSessionModel& m) { m.setMac("x"); m.setBSSID(" "); m.setChannelBand(Band::ghz6); m.setChannel("2"); m.setWidth(80); },
         std::nullopt},
        {"roam AP not offered", [otherAP](NewSessionModel& m) { m.chooseRoam(RoamChoiceAP{otherAP}); }, "Choose a band of the roam target."},
        {"reference is the client", [](NewSessionModel& m) { m.setReference("02:cc:dd:ee:00:01"); }, "The reference client is the client itself."},
    };
    for (const auto& c : mist) {
        SCOPED_TRACE(c.name);
        model = make();
        mistClient();
        c.change(*model);
        EXPECT_EQ(model->problem(), c.problem);
    }
}

TEST_F(ModelFixture, TheFirstOfTwoFailingChecksIsTold) {
    typedClient();
    model->setBSSID("x");
    // Both fields are bad now and only the BSSID is told; once the MAC is emptied too, that one
    // comes first. The order of the checks is therefore part of what the user sees.
    model->setReference("y");
    EXPECT_EQ(model->problem(), "The BSSID is not valid.");
    model->setMac("");
    EXPECT_EQ(model->problem(), "Enter the client’s MAC address.");
    // The roam channel's width comes before its band's problem.
    model = make();
    typedClient();
    model->chooseRoam(RoamChoiceChannel{});
    model->setRoamChannelBand(Band::ghz6);
    model->setRoamChannel("2");
    model->setRoamWidth(80);
    // The reference is wrong as well, but the roam target is checked before it.
    model->setReference("y");
    EXPECT_EQ(model->problem(), "6 GHz channel 2 is 20 MHz only.");
}

TEST_F(ModelFixture, StartWaitsForEveryConditionInTurn) {
    typedClient();
    readySensor();
    // Shows that the form can start before anything is changed, so each row below fails through
    // its own condition and not through a fixture that was never ready.
    EXPECT_TRUE(model->canStart());
    struct Case {
        const char* name;
        std::function<void(NewSessionModel&)> change;
    };
    // The row below takes a copy of this value, so it has to be filled in before the table is
    // built.
    TsharkCheck missing;
    missing.path = std::nullopt;
    missing.versionLine = std::nullopt;
    const Case cases[] = {
        {"a problem", [](NewSessionModel& m) { m.setMac(""); }},
        {"sensor unknown", [](NewSessionModel& m) { auto l = m.sensorLine(); l.ok = std::nullopt; m.setSensorLine(l); }},
        {"sensor not ready", [](NewSessionModel& m) { auto l = m.sensorLine(); l.ok = false; m.setSensorLine(l); }},
        {"decoder unusable", [missing](NewSessionModel& m) { m.setTshark(missing); }},
        {"updating", [](NewSessionModel& m) { m.updater()->setState(SensorUpdater::Running{SensorUpdate::Step::building}); }},
        {"restarting", [](NewSessionModel& m) { m.updater()->setState(SensorUpdater::Restarting{}); }},
        {"resetting the radios", [](NewSessionModel& m) { m.setResetting(true); }},
        {"held by another window", [](NewSessionModel& m) { m.heldElsewhere = [] { return true; }; }},
    };
    // If this check had no problem to report, the "decoder unusable" row would fail for a reason
    // unrelated to canStart().
    ASSERT_TRUE(missing.problem()) << "the fixture's decoder check must fail";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = make();
        typedClient();
        readySensor();
        c.change(*model);
        EXPECT_FALSE(model->canStart());
    }
    // A finished update or restart does not hold the start back.
    model = make();
    typedClient();
    readySensor();
    // Running and Restarting block the start, Failed does not: after a failed update the user can
    // still record with the sensor as it is.
    model->updater()->setState(SensorUpdater::Failed{"no", std::nullopt});
    EXPECT_TRUE(model->canStart());
}

TEST_F(ModelFixture, ReadinessReadsTheFormsChannels) {
    typedClient();
    model->setChannel("36");
    model->setWidth(80);
    model->chooseRoam(RoamChoiceChannel{});
    model->setRoamChannelBand(Band::ghz24);
    model->setRoamChannel("6");
    // From here to the end of the test this local hides the helper mac().
    MacWiFi mac;
    mac.on = true;
    // 5220 MHz is channel 44, (5220 − 5000) / 5. The form's channel 36 at 80 MHz covers channels
    // 36 to 48, so the Mac is on the client's channel although the two numbers differ.
    mac.channel = ChannelSpan::make(5220, 20);
    mac.bluetooth = true;
    model->setMacState(mac);
    EXPECT_EQ(model->macNotes(),
              (std::vector<NewSessionModel::MacNote>{
                  {"Mac Wi-Fi on 5 GHz ch 44, the client’s channel. Keep its traffic low while recording", false},
                  {"Bluetooth on, the roam target on 2.4 GHz. Turn it off", true}}));
    auto line = model->sensorLine();
    line.usbSpeeds = {{Radio::capA, 480}, {Radio::capB, 5000}};
    model->setSensorLine(line);
    // An ASSERT, because the next check reads the second entry.
    ASSERT_EQ(model->portAdvice().size(), 2u);
    EXPECT_EQ(model->portAdvice()[1].kind, PortAdvice::Kind::prefersUSB2);
    EXPECT_EQ(model->startStatus(), "Waiting for the sensor.");
    // The conditions are piled up and not taken back: the sensor is still not ready when the reset
    // is set, and the reset is still on when the update state comes. Each later sentence thus
    // outranks the one before.
    model->setResetting(true);
    EXPECT_EQ(model->startStatus(), "Resetting the radios.");
    model->updater()->setState(SensorUpdater::Restarting{});
    EXPECT_EQ(model->startStatus(), "Updating the sensor.");
}

// ---- the start ----------------------------------------------------------------------------------

TEST_F(ModelFixture, SensorOnlyStartTakesTheTypedFields) {
    // Capital letters, blanks and a tab are all accepted in the address, and the start carries the
    // parsed value.
    model->setMac(" 02:CC:DD:EE:00:01\t");
    model->setChannel(" 36 ");
    model->setWidth(80);
    model->setBSSID(" 02:aa:00:00:00:11 ");
    // Unlike the addresses, a label also loses line breaks at its ends. The blank between its
    // words stays.
    model->setLabel(" \n Kitchen test \r\n");
    model->setReference("");
    // Set after the model was made, so the form's reference is still empty while a device is
    // remembered. That is what lets the end of this part show the remembered one being cleared.
    settings->setReferenceClient("02:11:22:33:44:55");
    const auto start = startOf(1'700'000'000).value();
    EXPECT_EQ(start.options.client, mac("02:cc:dd:ee:00:01"));
    ASSERT_TRUE(start.options.channel);
    // Channel 36 is 5000 + 5 × 36 = 5180 MHz.
    EXPECT_EQ(start.options.channel->primaryMHz, 5180);
    EXPECT_EQ(start.options.channel->widthMHz, 80);
    EXPECT_EQ(start.options.channel->center1MHz, std::nullopt);
    EXPECT_EQ(start.options.bssid, mac("02:aa:00:00:00:11"));
    EXPECT_EQ(start.options.mldAfter, 20);
    EXPECT_EQ(start.options.label, "Kitchen test");
    EXPECT_EQ(start.options.roamTarget, std::nullopt);
    EXPECT_EQ(start.options.configuration, SessionStore::thresholds().engine);
    EXPECT_FALSE(start.mist);
    EXPECT_EQ(start.sensorName, "pi");
    // The recording folder's name is the start time to the minute and, with no host name known,
    // the client's MAC in lower case without colons.
    EXPECT_EQ(start.record, fs::path("/recordings/2023-11-14-2213-02ccddee0001"));
    // An empty reference field clears the remembered device.
    EXPECT_EQ(settings->referenceClient(), "");
    // The key stays in the store with an empty text; at() would throw if it had been removed.
    EXPECT_EQ(backend->values().at("referenceClient").toString(), "");

    // Without a channel the session searches; a label of blanks is none.
    model = make();
    typedClient();
    model->setLabel(" \n\t");
    const auto bare = startOf(1'700'000'000).value();
    EXPECT_FALSE(bare.options.channel);
    EXPECT_FALSE(bare.options.bssid);
    EXPECT_FALSE(bare.options.label);
}

TEST_F(ModelFixture, MistStartTakesTheClientFromMist) {
    mistClient("Ana’s Phone");
    // A different address in the typed field, which must not reach the start while Mist is in use.
    model->setMac("02:00:00:00:00:99");
    model->setAPs({ap("Own", 0x02aa00000001, {radio("5", 36, 80)}),
                   ap("Lobby", 0x02aa00000002, {radio("6", 37, 160)})});
    model->chooseRoam(RoamChoiceAP{mac("02:aa:00:00:00:02")});
    auto summary = *model->selected();
    // "be" is the client's protocol as Mist gives it, and it lowers mldAfter to 10. Without it, as
    // in the second half of this test, the value is 20.
    summary.protocol = "be";
    model->setSelected(summary);
    const auto start = startOf(1'700'000'000).value();
    EXPECT_EQ(start.options.client, mac("02:cc:dd:ee:00:01"));
    ASSERT_TRUE(start.options.channel);
    EXPECT_EQ(start.options.channel->primaryMHz, 5180);
    // The statistics name a channel but no width, so the width stays open and is not guessed from
    // the AP's radio, which is listed at 80 MHz.
    EXPECT_EQ(start.options.channel->widthMHz, std::nullopt);
    EXPECT_EQ(start.options.bssid, mac("02:aa:00:00:00:11"));
    EXPECT_EQ(start.options.mldAfter, 10);
    ASSERT_TRUE(start.options.roamTarget);
    // On 6 GHz the channels count from 5950 MHz: 5950 + 5 × 37 = 6135.
    EXPECT_EQ(start.options.roamTarget->channel.primaryMHz, 6135);
    EXPECT_EQ(start.options.roamTarget->channel.widthMHz, 160);
    ASSERT_TRUE(start.mist);
    EXPECT_EQ(start.mist->client, model->mist());
    EXPECT_EQ(start.mist->site, (MistSite{"s1", "HQ"}));
    EXPECT_EQ(start.mist->summary, *model->selected());
    EXPECT_EQ(start.mist->aps, model->aps());
    EXPECT_EQ(start.mist->interval, 30);
    // The curly apostrophe and the blank each become one dash. The apostrophe is three bytes in
    // UTF-8, so replacing byte by byte would give three.
    EXPECT_EQ(start.record->filename(), "2023-11-14-2213-Ana-s-Phone");

    // Without a host name, the MAC without colons; without statistics, no BSSID or channel.
    model = make();
    mistClient(std::nullopt);
    model->setSelectedStats(std::nullopt);
    const auto unnamed = startOf(1'700'000'000).value();
    EXPECT_EQ(unnamed.record->filename(), "2023-11-14-2213-02ccddee0001");
    EXPECT_FALSE(unnamed.options.bssid);
    EXPECT_FALSE(unnamed.options.channel);
    EXPECT_EQ(unnamed.options.mldAfter, 20);
}

TEST_F(ModelFixture, TheReferenceIsThisComputerOnlyWhenItShouldBe) {
    // The flow needs a URL and a rate that is a number; with both set, each row can expect a flow
    // exactly when the reference is this computer.
    settings->setReferenceFlowURL("http://10.0.0.2/blob");
    settings->setReferenceFlowRate("500");
    const MACAddress me = mac("02:11:22:33:44:55");
    MacWiFi on;
    on.on = true;
    on.address = me;
    struct Case {
        const char* name;
        std::string reference;
        bool compare;
        std::optional<MacWiFi> state;
        bool simulated;
        std::optional<MACAddress> expected;
        bool thisMac;
    };
    MacWiFi off = on;
    off.on = false;
    // An empty field stands for this computer only if comparing is on, its Wi-Fi is on and its
    // address is known. Typing its address does the same with comparing off. With a simulated
    // sensor a typed address stays the reference, but it is not treated as this computer and gets
    // no flow.
    const Case cases[] = {
        {"empty field, compare on", "", true, on, false, me, true},
        {"empty field, compare off", "", false, on, false, std::nullopt, false},
        {"empty field, Wi-Fi off", "", true, off, false, std::nullopt, false},
        {"empty field, no reading", "", true, std::nullopt, false, std::nullopt, false},
        {"typed another device, compare on", "02:00:00:00:00:77", true, on, false, mac("02:00:00:00:00:77"), false},
        {"typed this computer, compare off", " 02:11:22:33:44:55", false, on, false, me, true},
        {"simulated sensor, empty field", "", true, on, true, std::nullopt, false},
        {"simulated sensor, typed this computer", "02:11:22:33:44:55", true, on, true, me, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = make();
        typedClient();
        model->setReference(c.reference);
        model->setCompareWithThisMac(c.compare);
        model->setMacState(c.state);
        // Set after make() on purpose: whether the sensor is simulated is learned when the link is
        // made, not when the form opens.
        sensor.simulated = c.simulated;
        const auto start = startOf(1'700'000'000).value();
        EXPECT_EQ(start.options.reference, c.expected);
        EXPECT_EQ(start.options.referenceIsThisMac, c.thisMac);
        EXPECT_EQ(start.options.referenceFlow.has_value(), c.thisMac);
        EXPECT_EQ(start.simulated, c.simulated);
        // What is remembered is the typed text without its outer blanks, so the reference found
        // through the empty field is not stored as if it had been typed.
        EXPECT_EQ(settings->referenceClient().toStdString(), trimmedHorizontalSpace(c.reference));
    }
    // This computer as the client is no reference.
    model = make();
    // With the client being this computer, the empty field has nothing left to stand for.
    model->setMac("02:11:22:33:44:55");
    model->setMacState(on);
    EXPECT_EQ(model->thisMacReference(), std::nullopt);
    // A flow that cannot run leaves the reference without one.
    sensor.simulated = false;
    // The last row left its typed address in the settings, and a new model would open with it. The
    // field must be empty for this computer to be chosen by itself.
    settings->setReferenceClient("");
    // "fast" is no rate, so no flow can be made, and the start goes ahead with the reference
    // alone.
    settings->setReferenceFlowRate("fast");
    model = make();
    typedClient();
    model->setMacState(on);
    const auto start = startOf(1'700'000'000).value();
    EXPECT_TRUE(start.options.referenceIsThisMac);
    EXPECT_FALSE(start.options.referenceFlow);
}

TEST_F(ModelFixture, ARefusedStartChangesNothing) {
    settings->setReferenceClient("02:00:00:00:00:77");
    // Made again because the remembered device is read when the model is made.
    model = make();
    EXPECT_TRUE(model->referenceRemembered());
    model->setReference("02:00:00:00:00:78");
    EXPECT_FALSE(model->referenceRemembered());
    // The sensor's error passes as it is.
    sensorOperation = []() -> NewSessionSensor { throw SensorHostError("-oProxyCommand=x"); };
    typedClient();
    std::exception_ptr refused;
    EXPECT_FALSE(startOf(1'700'000'000, &refused));
    EXPECT_THROW(std::rethrow_exception(refused), SensorHostError);
    // The form says 78 by now. The device is remembered only with a start that succeeds, so the
    // settings still hold 77.
    EXPECT_EQ(settings->referenceClient(), "02:00:00:00:00:77");
    EXPECT_FALSE(model->starting());
    // An incomplete form refuses with its sentence at once, before any link is made.
    int made = 0;
    sensorOperation = [&] {
        ++made;
        return sensor;
    };
    model->setMac("");
    bool answered = false;
    model->start(1'700'000'000, [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr error) {
        answered = true;
        EXPECT_FALSE(start);
        try {
            std::rethrow_exception(error);
        } catch (const NewSessionError& incomplete) {
            EXPECT_EQ(incomplete, NewSessionError("Enter the client’s MAC address."));
            EXPECT_STREQ(incomplete.what(), "Enter the client’s MAC address.");
        } catch (...) {
            ADD_FAILURE() << "another error";
        }
    });
    // Checked before the port is released or any event processed: an incomplete form is answered
    // inside start() itself.
    EXPECT_TRUE(answered) << "refused only once a link was made";
    EXPECT_TRUE(port->jobs.empty());
    EXPECT_EQ(made, 0);
    EXPECT_EQ(settings->referenceClient(), "02:00:00:00:00:77");
}

// Start makes the session's own link on a blocking thread, the window free meanwhile: Start shows
// it is busy and takes no second press, and the start carries the form as it is once the link is in.
TEST_F(ModelFixture, StartMakesItsLinkOffTheMainThreadAndOnlyOnce) {
    int made = 0;
    sensorOperation = [&] {
        ++made;
        return sensor;
    };
    typedClient();
    readySensor();
    ASSERT_TRUE(model->canStart());
    QSignalSpy busy(model.get(), &NewSessionModel::startingChanged);
    int started = 0;
    std::optional<SessionStart> last;
    const auto count = [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr) {
        ++started;
        last = std::move(start);
    };
    model->start(1'700'000'000, count);
    // Nothing may be called yet: making the link can block, and the window would freeze with it.
    EXPECT_EQ(made, 0) << "made on the main thread";
    ASSERT_EQ(port->held(StorePort::Work::blocking), 1u);
    EXPECT_TRUE(model->starting());
    EXPECT_FALSE(model->canStart());
    EXPECT_EQ(model->startStatus(), "Starting the session.");
    // This press is dropped without an answer: `started` ends at 1, so the callback given here is
    // not called, not even with an error.
    model->start(1'700'000'000, count);
    EXPECT_EQ(port->jobs.size(), 1u) << "a second press made a second link";
    // Typed while the link is being made. It is in the start, so the options are read from the
    // form when the link arrives and not when Start is pressed.
    model->setLabel("Kitchen");
    port->releaseAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->options.label, "Kitchen");
    EXPECT_FALSE(model->starting());
    EXPECT_TRUE(model->canStart());
    // One signal when the start becomes busy and one when it ends; the dropped press adds none.
    EXPECT_EQ(busy.count(), 2);
}


// A link that says when it is freed: ids of those alive.
class CountedLink final : public SensorLink {
public:
    // The set is shared with the test, so the id can be looked up after the link itself is gone.
    CountedLink(int id, std::shared_ptr<std::set<int>> alive) : id_(id), alive_(std::move(alive)) { alive_->insert(id_); }
    ~CountedLink() override { alive_->erase(id_); }
    std::string run(const SensorCommand&, std::stop_token) const override { throw std::runtime_error("not here"); }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

private:
    int id_;
    std::shared_ptr<std::set<int>> alive_;
};

// A link made and then dropped on the main thread is freed on a blocking thread, with what it holds
// (a simulated one's sorted captures): the sheet closed while Start made it, a start refused once it
// was made, a round's link made for a sensor setting changed since.
TEST_F(ModelFixture, ADroppedLinkIsFreedOnABlockingThread) {
    const auto alive = std::make_shared<std::set<int>>();
    int made = 0;
    // Numbers the links from 1 in the order they are made, which the ids given to dropped() below
    // rely on.
    sensorOperation = [&] { return NewSessionSensor{std::make_shared<CountedLink>(++made, alive), "pi", false}; };
    const auto ignore = [](NewSessionModel&, std::optional<SessionStart>, std::exception_ptr) {};
    // Call this once the main thread has let go of link `id`. The link must still be alive, with
    // its release waiting on the port as blocking work, and must be gone once that work has run. A
    // link that was never made fails the first check as well.
    const auto dropped = [&](int id, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(alive->contains(id)) << "freed on the main thread";
        EXPECT_GE(port->held(StorePort::Work::blocking), 1u);
        port->releaseAll();
        QCoreApplication::processEvents();
        EXPECT_FALSE(alive->contains(id)) << "never freed";
    };

    model = make();
    typedClient();
    readySensor();
    model->start(1'700'000'000, ignore);
    model.reset(); // the sheet closed while "Starting…"
    // release() and not releaseAll(), so that the work freeing the link stays held for dropped()
    // to find.
    port->release();
    QCoreApplication::processEvents();
    dropped(1, "sheet closed while starting");

    model = make();
    typedClient();
    readySensor();
    bool refused = false;
    model->start(1'700'000'000, [&](NewSessionModel&, std::optional<SessionStart> start, std::exception_ptr) {
        refused = !start;
    });
    // The form was complete when Start was pressed, so it got past the check at the press. The
    // refusal comes from a second check once the link is in, which leaves a finished link to get
    // rid of.
    model->setMac(""); // the form emptied while the link was made
    port->release();
    QCoreApplication::processEvents();
    EXPECT_TRUE(refused);
    dropped(2, "start refused after its link was made");

    model->checkSensor({});
    // Changed between asking for the link and its arrival, so the link belongs to a host no longer
    // wanted and must be dropped and not used.
    settings->setSensorHost("other.example");
    port->release();
    QCoreApplication::processEvents();
    dropped(3, "sensor setting changed while the link was made");
    port->drop();
}

// A secret store that never answers: ten sheets opened over it leave one read waiting, and each
// says within the wait that the store does not answer; a sheet opened after the wait says so at
// once. An answer that comes after all is taken by each.
TEST_F(ModelFixture, ASilentSecretStoreIsReadOnceAndSaidWithinTheWait) {
    // Shared by all the sheets below. One read and one wait can serve them because they hold this
    // same object.
    const auto reads = std::make_shared<MistReads>(MistReads::secretStoreWait);
    std::atomic<int> asked{0};
    const auto sheet = [&] {
        NewSessionModel::Operations operations;
        operations.sensor = [this] { return sensor; };
        operations.makeMist = [&asked] {
            ++asked;
            return std::make_shared<NullMist>();
        };
        operations.mistReads = reads;
        auto opened = NewSessionModel::make(*settings, operations, clock, port);
        opened->prepareMist();
        return opened;
    };
    std::vector<std::shared_ptr<NewSessionModel>> sheets;
    for (int opening = 0; opening < 10; ++opening) {
        sheets.push_back(sheet());
        // Openings 0, 3, 6 and 9 are closed again, so six sheets stay. The very first is among
        // those closed, so the read it began must go on for the others.
        if (opening % 3 == 0) sheets.pop_back(); // some sheets closed again before the store answered
    }
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u) << "a read for each sheet";
    ASSERT_EQ(port->pauses.size(), 1u);
    EXPECT_EQ(port->pauses.front().seconds, MistReads::secretStoreWait);
    for (const auto& open : sheets) EXPECT_TRUE(open->preparingMist());
    // Ends the wait but not the read, which is still held on the port as the check further down
    // shows.
    port->wake(MistReads::secretStoreWait);
    QCoreApplication::processEvents();
    for (const auto& open : sheets) {
        EXPECT_FALSE(open->preparingMist());
        EXPECT_EQ(open->mistProblem(), NewSessionModel::secretStoreSilent);
    }
    // Opened after the wait ran out: it joins the read still under way and starts no new pause, so
    // the user is told straight away.
    sheets.push_back(sheet());
    QCoreApplication::processEvents();
    EXPECT_EQ(sheets.back()->mistProblem(), NewSessionModel::secretStoreSilent) << "a later sheet waits again";
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u);
    EXPECT_TRUE(port->pauses.empty());

    port->releaseAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.load(), 1);
    EXPECT_FALSE(reads->underWay());
    // The late answer clears the sentence and hands over a client in every open sheet, also in the
    // one opened after the wait.
    for (const auto& open : sheets) {
        EXPECT_EQ(open->mistProblem(), std::nullopt);
        EXPECT_NE(open->mist(), nullptr);
    }
    // The next sheet reads the store afresh.
    sheets.push_back(sheet());
    // With the earlier read finished, a new sheet starts one of its own; an answer is not kept for
    // later sheets.
    EXPECT_EQ(port->held(StorePort::Work::blocking), 1u);
    port->drop();
}

// In the child, where nothing has read the thresholds yet: 0 when the start carries the defaults'
// engine.
int startsOnDefaults(const fs::path& config) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    NewSessionModel::Operations operations;
    operations.sensor = [] { return NewSessionSensor{nullptr, "pi", false}; };
    auto model = NewSessionModel::make(settings, operations, std::make_shared<ManualClock>(0), std::make_shared<HeldStorePort>());
    model->setMac("02:cc:dd:ee:00:01");
    // Calls makeStart() directly with a link in hand, so neither the port nor the event loop is
    // needed in the child.
    const auto start = model->makeStart(0, NewSessionSensor{nullptr, "pi", false});
    // Both halves matter: the default engine alone would also come out if the file had not been
    // found, and the reported problem shows that it was read and turned down.
    const bool defaults = start.options.configuration == Thresholds::defaults().engine && SessionStore::thresholdsProblem();
    fs::remove_all(config);
    return defaults ? 0 : 1;
}

TEST(NewSessionModelDeathTest, ABrokenThresholdsFileStartsOnTheDefaults) {
    // In this style the child starts the program anew and runs this test from the top, so
    // thresholds cached by earlier tests are not there. A plain fork would inherit them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this line too and gets a folder under its own process id. It removes that one
    // in startsOnDefaults(), while the parent removes its own at the end.
    const auto config = fs::temp_directory_path() / ("newsession-config-" + std::to_string(::getpid()));
    fs::create_directories(config / "Veltrane");
    // The JSON breaks off after a key, so it cannot be parsed. The stream is a temporary and is
    // closed at the end of this statement, so the text is on disk before the model is made.
    std::ofstream(config / "Veltrane" / "thresholds.json") << "{\"engine\": {\"retryHigh\": ";
    // std::exit turns the function's result into the exit code. A child that came back from the
    // statement without exiting would count as a failure.
    EXPECT_EXIT(std::exit(startsOnDefaults(config)), ::testing::ExitedWithCode(0), "");
    fs::remove_all(config);
}

} // namespace
} // namespace veltrane
