// The Mist side of the form on the held port: the client made once, the sites and the remembered
// one, a site's access points, and the chosen client's statistics with their bounded wait.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"
#include "mist/MistError.hpp"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace veltrane {
namespace {

// Dereferences the parse result unchecked, so the text must be a valid MAC.
MACAddress mac(const char* text) { return *MACAddress::parse(text); }

// Answers each request by the first scripted path it contains; counts the requests per path. A
// request that has no answer fails with notFound; one whose answer is "cancel" waits for its stop.
class ScriptedMist final : public MistClient {
public:
    // The keys are parts of a path and are tried in the map's sorted order, not in the order they
    // were added. When a path contains two keys, the one that sorts first answers.
    std::map<std::string, std::string> answers;
    // Looked through before the answers, so a failure hides an answer for the same path until it
    // is removed.
    std::map<std::string, std::exception_ptr> failures;
    // Counts are kept under the scripted key that matched, not under the full path, so a test has
    // to look them up by the key it scripted. Mutable because get() is const.
    mutable std::map<std::string, int> asked;

    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    MistJSON get(const MistRequest& request, std::stop_token stop) const override {
        for (const auto& [part, error] : failures) {
            if (request.path.find(part) == std::string::npos) continue;
            ++asked[part];
            std::rethrow_exception(error);
        }
        for (const auto& [part, answer] : answers) {
            if (request.path.find(part) == std::string::npos) continue;
            ++asked[part];
            // The stop is looked at after counting, so a stopped request still shows as asked
            // although it gives no answer.
            if (stop.stop_requested()) throw CancellationError();
            // The scripted text must be valid JSON, since the decoded value is dereferenced
            // unchecked.
            return *MistJSON::decode(answer);
        }
        // A path that matches no key is not counted either.
        throw MistError::notFound(request.path);
    }

private:
    std::string org_ = "org";
};

// Three entries but two MACs: the second AP has no name, and the third repeats the first one's MAC
// under another name. A list of APs therefore has three rows where a map by MAC has two.
const char* const twoAPs = R"([{"mac":"02aa00000001","name":"Own","radio_stat":{"band_5":{"channel":36,"bandwidth":80}}},
                               {"mac":"02aa00000002","radio_stat":{"band_24":{"channel":6,"bandwidth":20}}},
                               {"mac":"02aa00000001","name":"Again"}])";

// The order of the members matters. The settings are built from the backend, and the model, which
// works on the settings and the port, is declared last and so is destroyed first.
struct MistFixture : ::testing::Test {
    std::shared_ptr<MemorySettingsBackend> backend = std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
        {"mistAPIURL", QString("https://api.mist.com")}, {"mistOrgID", QString("org")}, {"findInMist", true}});
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(backend, ArgumentDomain());
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    std::shared_ptr<ScriptedMist> mist = std::make_shared<ScriptedMist>();
    int made = 0;
    // Reads `mist` when it is called, so a test that puts another scripted client there before the
    // model asks gets that one.
    std::function<std::shared_ptr<const MistClient>()> makeMist = [this] {
        ++made;
        return mist;
    };
    std::shared_ptr<NewSessionModel> model;

    void SetUp() override { model = make(); }
    std::shared_ptr<NewSessionModel> make() {
        NewSessionModel::Operations operations;
        // Goes through the fixture's member instead of copying it, so a test can replace makeMist
        // even after the model exists.
        operations.makeMist = [this] { return makeMist(); };
        // Models made here share the fixture's settings and port, so work held for one is released
        // together with work held for another. The clock is new for each and stands at 0.
        return NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port);
    }
    // Alternates between running the held work and delivering its results, because a delivered
    // result may queue the next request. Ten rounds are enough for the chains in these tests, such
    // as client, site list, then APs.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            port->releaseAll();
            QCoreApplication::processEvents();
        }
    }
    // The key contains "org", the id that ScriptedMist reports as its organisation.
    void sites(const std::string& list) { mist->answers["/orgs/org/sites"] = list; }
};

// Covers the three ways making the client can end: a client, a null pointer, and an exception. The
// last two leave the model without a client but with different words.
TEST_F(MistFixture, TheClientIsMadeOnceAndItsFailureWorded) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<const MistClient>()> make;
        std::optional<std::string> problem;
        bool client;
    };
    const Case cases[] = {
        {"made", [this] { return mist; }, std::nullopt, true},
        {"not set up", [] { return std::shared_ptr<const MistClient>(); }, "Mist is not set up.", false},
        {"no token", []() -> std::shared_ptr<const MistClient> { throw MistError::noToken(MistRole::observer); },
         "No Mist token. Add it in Settings.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        makeMist = [&] {
            ++calls;
            return c.make();
        };
        // A model makes its client once, so each case needs a model of its own.
        auto m = make();
        int done = 0;
        // Both calls come before the client exists. They share one making, and each callback still
        // runs: `done` reaches 2 while `calls` stays at 1.
        m->prepareMist([&] { ++done; });
        m->prepareMist([&] { ++done; });
        // The secret store may ask to be unlocked: made on a thread of its own, the sheet saying so.
        EXPECT_EQ(calls, 0) << "made on the main thread";
        EXPECT_EQ(port->held(StorePort::Work::blocking), 1u);
        // True as soon as the making has been asked for, not when it has ended; preparingMist()
        // tells the two apart.
        EXPECT_TRUE(m->mistMade());
        EXPECT_TRUE(m->preparingMist());
        EXPECT_EQ(m->problem(), "Mist is not ready.");
        settle();
        EXPECT_EQ(done, 2);
        EXPECT_FALSE(m->preparingMist());
        // There is no settle() after this call, so the callback has to run inside it. This holds
        // for the failed cases too: the outcome is kept and the client is not tried again.
        m->prepareMist([&] { ++done; });
        EXPECT_EQ(done, 3) << "once made, at once";
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(m->mistMade());
        EXPECT_EQ(m->mistProblem(), c.problem);
        EXPECT_EQ(m->mist() != nullptr, c.client);
    }
    // Sensor-only mode does not even make the client.
    model->chooseSensorOnly();
    // This is the model from SetUp, which has not asked for its client yet, so mistMade() below
    // speaks for this call alone.
    model->checkMist();
    EXPECT_FALSE(model->mistMade());
    // The choice of mode is written to the settings, where this fixture had started with true.
    EXPECT_FALSE(settings->findInMist());
}

TEST_F(MistFixture, TheRememberedOrOnlySiteIsPicked) {
    struct Case {
        const char* name;
        std::string list;
        QString remembered;
        std::optional<std::string> picked;
    };
    // A remembered id wins when it is in the list. A single site is taken even though the
    // remembered id, "gone", matches nothing. With two sites and nothing remembered, no site is
    // picked.
    const Case cases[] = {
        {"remembered", R"([{"id":"a","name":"Alpha"},{"id":"b","name":"Beta"}])", "b", "b"},
        {"the only one", R"([{"id":"a","name":"Alpha"}])", "gone", "a"},
        {"two, none remembered", R"([{"id":"a","name":"Alpha"},{"id":"b","name":"Beta"}])", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scripted client starts its counts at zero, which the check for exactly one read
        // at the end of the loop relies on.
        mist = std::make_shared<ScriptedMist>();
        sites(c.list);
        mist->answers["/stats/devices"] = twoAPs;
        settings->setMistSiteID(c.remembered);
        model = make();
        bool done = false;
        model->checkMist([&] { done = true; });
        settle();
        EXPECT_TRUE(done);
        EXPECT_EQ(model->site() ? std::optional(model->site()->id) : std::nullopt, c.picked);
        if (c.picked) {
            // The pick is written back: in the second case the setting changes from "gone" to "a".
            EXPECT_EQ(settings->mistSiteID().toStdString(), *c.picked);
            // The list keeps the repeated MAC as a row of its own; the names by MAC below fold it.
            EXPECT_EQ(model->aps().size(), 3u);
            // The first AP of a MAC names it; an AP without name goes by its MAC.
            EXPECT_EQ(model->apNames(), (std::map<MACAddress, std::string>{{mac("02:aa:00:00:00:01"), "Own"},
                                                                           {mac("02:aa:00:00:00:02"), "02:aa:00:00:00:02"}}));
        }
        // The list is loaded once.
        model->checkMist();
        settle();
        // This also covers the case where no site was picked: having no site is no reason to read
        // the list again.
        EXPECT_EQ(mist->asked["/orgs/org/sites"], 1);
    }
}

// The sheet's stop ends its site read: a closed sheet leaves nothing waiting on a slow server,
// and what the read then gives is no failure to show.
TEST_F(MistFixture, TheSiteListReadEndsAtTheSheetsStop) {
    sites(R"([{"id":"a","name":"Alpha"}])");
    std::stop_source sheet;
    bool done = false;
    model->checkMist([&] { done = true; }, sheet.get_token());
    // Asked for while the work is still held, so the read starts with its stop already set. The
    // scripted client then counts it and throws CancellationError.
    sheet.request_stop();
    settle();
    // The callback runs for a stopped read as well, so a caller waiting on it is not left hanging.
    EXPECT_TRUE(done);
    EXPECT_EQ(mist->asked["/orgs/org/sites"], 1);
    EXPECT_TRUE(model->sites().empty());
    EXPECT_FALSE(model->error());
}

TEST_F(MistFixture, AFailedSiteListIsWordedAndLoadedAgainLater) {
    mist->failures["/orgs/org/sites"] = std::make_exception_ptr(MistError::unauthorized());
    model->checkMist();
    settle();
    // A failed read leaves the list unloaded, which is why the next checkMist() reads again
    // instead of keeping the empty list.
    EXPECT_TRUE(model->sites().empty());
    ASSERT_TRUE(model->error());
    // Needed before the second try, because the scripted failures are looked up ahead of the
    // answers.
    mist->failures.clear();
    sites(R"([{"id":"a","name":"Alpha"},{"id":"b","name":"Beta"}])");
    model->checkMist();
    settle();
    EXPECT_EQ(model->sites().size(), 2u);
}

TEST_F(MistFixture, ChoosingASiteClearsThePreviousOnesState) {
    mist->answers["/sites/a/stats/devices"] = twoAPs;
    mist->answers["/sites/b/stats/devices"] = R"([{"mac":"02bb00000001","name":"B1"}])";
    // The client is made and settled first, so the work held later in this test comes from
    // choosing sites.
    model->prepareMist();
    settle();
    model->chooseSite(MistSite{"a", "Alpha"});
    settle();
    // From here on, state that belongs to the chosen site is filled in so that its clearing can be
    // seen. The match count, 4, differs on purpose from the single result.
    model->setResults({MistClientSummary(mac("02:cc:00:00:00:01"))});
    model->setMatchCount(4);
    model->setSelected(MistClientSummary(mac("02:cc:00:00:00:01")));
    model->setChosenText("phone");
    model->insertNeighbors("5", MistRRMNeighbors{"5", {}});
    model->setRoamChoice(newsession::RoamChoiceAP{mac("02:aa:00:00:00:01")});
    model->setSitesOpen(true);

    // The same site again only closes the picker.
    QSignalSpy aps(model.get(), &NewSessionModel::apsChanged);
    model->chooseSite(MistSite{"a", "Alpha"});
    EXPECT_FALSE(model->sitesOpen());
    EXPECT_EQ(model->matchCount(), 4);
    // No held job means that the access points were not requested again.
    EXPECT_TRUE(port->jobs.empty());

    // Another site, and while its APs load a third one: the second load's answer is dropped.
    model->chooseSite(MistSite{"b", "Beta"});
    // Checked before settle(), so the clearing has to happen within chooseSite() and not when the
    // new access points arrive.
    EXPECT_TRUE(model->results().empty());
    EXPECT_EQ(model->matchCount(), 0);
    EXPECT_FALSE(model->selected());
    EXPECT_FALSE(model->chosenText());
    EXPECT_TRUE(model->neighbors().empty());
    EXPECT_TRUE(model->aps().empty());
    EXPECT_EQ(model->roamChoice(), NewSessionModel::RoamChoice(newsession::RoamChoiceAutomatic{}));
    EXPECT_EQ(settings->mistSiteID(), "b");
    // The load for b is still held here, so settle() runs both. Site b would give one AP and site
    // a gives three, so the count below tells whose answer was kept.
    model->chooseSite(MistSite{"a", "Alpha"});
    settle();
    EXPECT_EQ(model->site()->id, "a");
    EXPECT_EQ(model->aps().size(), 3u) << "the APs of the site left meanwhile were kept";

    // A channel choice stays through a change of site and of mode; an AP choice does not.
    model->setRoamChoice(newsession::RoamChoiceChannel{});
    model->chooseSite(MistSite{"b", "Beta"});
    EXPECT_EQ(model->roamChoice(), NewSessionModel::RoamChoice(newsession::RoamChoiceChannel{}));
    // Set by hand again, because the channel choice before it would have survived the change of
    // mode.
    model->setRoamChoice(newsession::RoamChoiceAP{mac("02:bb:00:00:00:01")});
    model->setError("old");
    model->chooseSensorOnly();
    EXPECT_EQ(model->roamChoice(), NewSessionModel::RoamChoice(newsession::RoamChoiceAutomatic{}));
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->site()) << "the site stays for a switch back";
}

TEST_F(MistFixture, TheSitePickerFilters) {
    // The last site has "lobby" as its id but not in its name, so a filter that also looked at ids
    // would find three.
    model->setSites({{"1", "Lobby East"}, {"2", "Kitchen"}, {"3", "lobby-2"}, {"lobby", "Garage"}});
    // Capitals and the surrounding space and tab must not matter: this finds both "Lobby East" and
    // "lobby-2".
    model->setSiteFilter(" LOBBY\t");
    std::vector<std::string> names;
    for (const auto& s : model->filteredSites()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Lobby East", "lobby-2"}));
    model->setSiteFilter("   ");
    // A filter of nothing but spaces counts as no filter.
    EXPECT_EQ(model->filteredSites().size(), 4u);
}

// ---- the chosen client's statistics

struct StatsFixture : MistFixture {
    MACAddress client = mac("02:cc:00:00:00:01");
    // Makes the client and settles before setting the site and the selection, so that what a test
    // finds held or paused is what it started itself.
    void SetUp() override {
        MistFixture::SetUp();
        model->prepareMist();
        settle();
        model->setSite(MistSite{"a", "Alpha"});
        model->setSelected(MistClientSummary(client));
        // The path carries the MAC without separators. The band in this answer, 5, leads to the
        // neighbour request scripted next.
        mist->answers["/stats/clients/02cc00000001"] =
            R"({"mac":"02cc00000001","ap_mac":"02aa00000001","band":"5","channel":36,"bssid":"02aa00000011"})";
        mist->answers["/rrm/neighbors/band/5"] = R"({"results":[{"mac":"02aa00000001","neighbors":[{"mac":"02aa00000002","rssi":-60}]}]})";
    }
};

TEST_F(StatsFixture, StatisticsBeforeTheWaitEndsIt) {
    bool done = false;
    // Starts two things side by side: the read, held as a job, and a pause of 5 s after which
    // Start no longer waits for it.
    model->loadClientStats(*model->selected(), nullptr, [&] { done = true; });
    ASSERT_EQ(port->pauses.size(), 1u);
    EXPECT_EQ(port->pauses.front().seconds, 5);
    // Lets the read go while the pause is still running, so the end of the wait seen below comes
    // from the answer.
    port->release();
    QCoreApplication::processEvents();
    EXPECT_TRUE(done);
    ASSERT_TRUE(model->selectedStats());
    EXPECT_EQ(model->selectedStats()->band, "5");
    EXPECT_EQ(model->statsWaitOver(), client);
    // Then the neighbours of the client's band, once.
    settle();
    EXPECT_TRUE(model->neighbors().contains("5"));
    // The neighbours of band 5 are already there, so this must not ask again; the count below
    // stays at 1.
    model->loadNeighbours();
    settle();
    EXPECT_EQ(mist->asked["/rrm/neighbors/band/5"], 1);
    // The wait's end later changes nothing.
    QSignalSpy over(model.get(), &NewSessionModel::statsWaitOverChanged);
    // The pause runs out after the answer has already ended the wait. No second signal may follow.
    port->wake(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(over.count(), 0);
}

TEST_F(StatsFixture, ASlowMistNoLongerHoldsStartAfterTheWait) {
    model->loadClientStats(*model->selected(), nullptr);
    EXPECT_EQ(model->problem(), "Reading the client from Mist.");
    // Ends the pause while the read stays held: the wait is over for this client although there
    // are no statistics yet.
    port->wake(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->statsWaitOver(), client);
    EXPECT_FALSE(model->selectedStats());
    EXPECT_NE(model->problem(), "Reading the client from Mist.");
    // At 8 s the answer is still stored.
    port->clock = 8;
    // Releases the read that was held past the wait. The end of the wait frees Start but does not
    // cancel the read.
    settle();
    EXPECT_TRUE(model->selectedStats());
}

TEST_F(StatsFixture, FailuresAndChanges) {
    // No statistics for the client is no error; another failure is worded; both end the wait.
    mist->failures["/stats/clients/"] = std::make_exception_ptr(MistError::notFound("x"));
    // The scripted failure matches any client's statistics path, and as a failure it comes before
    // the answer from SetUp.
    model->loadClientStats(*model->selected(), nullptr);
    settle();
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->statsWaitOver(), client);
    // Reset so that the next failure has to end the wait by itself and not pass on the value left
    // by the first.
    model->setStatsWaitOver(std::nullopt);
    mist->failures["/stats/clients/"] = std::make_exception_ptr(MistError::unauthorized());
    model->loadClientStats(*model->selected(), nullptr);
    settle();
    EXPECT_TRUE(model->error());
    EXPECT_EQ(model->statsWaitOver(), client);

    // Another client chosen while the request runs: the old answer is dropped and its MAC never
    // ends the wait.
    mist->failures.clear();
    model->setStatsWaitOver(std::nullopt);
    model->setSelectedStats(std::nullopt);
    model->loadClientStats(*model->selected(), nullptr);
    // The selection changes while both the read and the pause are pending. Each was started for
    // the first client, so neither may write anything for the second.
    model->setSelected(MistClientSummary(mac("02:cc:00:00:00:02")));
    port->wake(5);
    settle();
    EXPECT_FALSE(model->selectedStats());
    EXPECT_FALSE(model->statsWaitOver());

    // A cancelled fetch writes nothing; a summary without MAC asks nothing.
    model->setSelected(MistClientSummary(client));
    // The test keeps a share of the stop source, so it can stop the fetch after handing it over.
    auto fetch = std::make_shared<std::stop_source>();
    model->loadClientStats(*model->selected(), fetch);
    // Stopped before the pause ends and before the read runs, so both have to notice the stop: no
    // statistics and no end of the wait.
    fetch->request_stop();
    port->wake(5);
    settle();
    EXPECT_FALSE(model->selectedStats());
    EXPECT_FALSE(model->statsWaitOver());
    // Taken as a starting point because earlier reads in this test already counted under this key;
    // the failed ones counted under the shorter key.
    const int asked = mist->asked["/stats/clients/02cc00000001"];
    model->loadClientStats(MistClientSummary(), nullptr);
    settle();
    EXPECT_EQ(mist->asked["/stats/clients/02cc00000001"], asked);
}

TEST_F(StatsFixture, TheRoamBandFollowsTheClientOnceKnown) {
    model->setAPs({});
    MistDeviceStats other;
    other.mac = mac("02:aa:00:00:00:02");
    // The AP has a radio on 5 GHz and one on 6 GHz, so the band chosen for it depends on what is
    // known of the client.
    other.radios = {MistRadioStats("5", *MistJSON::decode(R"({"channel":100,"bandwidth":80})")),
                    MistRadioStats("6", *MistJSON::decode(R"({"channel":37,"bandwidth":160})"))};
    model->setAPs({other});
    model->chooseRoam(newsession::RoamChoiceAP{*other.mac});
    EXPECT_EQ(model->roamBand(), "6") << "with the client's band unknown";
    // The answer puts the client on band 5 at another AP. The roam band turns from 6 to 5 without
    // the AP being chosen again, so it is worked out from the current state and not fixed by
    // chooseRoam().
    model->loadClientStats(*model->selected(), nullptr);
    settle();
    EXPECT_EQ(model->roamBand(), "5") << "the client is on 5 GHz elsewhere";
}

} // namespace
} // namespace veltrane
