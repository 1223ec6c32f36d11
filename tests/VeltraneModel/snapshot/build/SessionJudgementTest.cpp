// The verdict kept with a session, from live snapshots of sessions told as frames through the real
// session analyzer, with Mist devices and statistics read from Mist's answers and AP reads from a
// mist.json read back from a session folder.

#include "snapshot/build/SessionJudgement.hpp"

#include "panes/ClientSummary.hpp"
#include "snapshot/build/SnapshotBuild.hpp"

#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistJSON.hpp"
#include "recording/SessionDirectory.hpp"

#include "VeltraneKit/hints/engine/SessionStories.hpp"
#include "../SeriesStory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using testing::mac;
using testing::SeriesStory;
using testing::storyAP1;
using testing::storyClient;

const MACAddress apA = mac("00:11:22:33:44:5a");
const MACAddress apB = mac("02:11:22:33:44:50");
const MACAddress apC = mac("00:11:22:33:45:50");

SessionMetadata storyMetadata() {
    return nlohmann::json::parse(R"({"started": 1000, "clients": [{"role": "client", "address": "02:00:00:00:00:c1",
        "linkAddresses": []}], "clock": {"measurements": []}, "tunes": [], "captures": [], "configuration": {}})")
        .get<SessionMetadata>();
}

MistDeviceStats device(const std::string& json) { return MistDeviceStats(*MistJSON::decode(json)); }

MistState mistState(MistSite site = MistSite{"site-1", "Lab"}) {
    MistClientSummary client;
    client.mac = storyClient;
    return MistState(std::move(site), client);
}

// The client joins A at 1 s and roams to B, back to A and on to C, every BSS beaconing its network.
SeriesStory roamingSession() {
    SeriesStory s;
    for (double t = 0; t < 12; t += 0.5)
        for (const MACAddress ap : {apA, apB, apC}) s.beacon(t + 0.01 * double(ap.rawValue() & 0xF), ap, -50);
    s.join(1, apA);
    s.roam(3, apB, apA);
    s.roam(5, apA, apB);
    s.roam(7, apC, apA);
    return s;
}

SessionSnapshot finished(const SeriesStory& s, std::optional<MistState> mist = std::nullopt,
                         std::optional<MistSeries> series = std::nullopt) {
    return SnapshotBuild::build(s.analyzer, storyMetadata(), HintConfiguration::defaults(), std::move(mist),
                                std::move(series), std::nullopt, 0, 12, true, false);
}

// A mist.json written into a session folder and read back as the store reads it.
struct MistFolder {
    std::filesystem::path folder;
    MistFolder() {
        folder = std::filesystem::temp_directory_path() /
                 ("veltrane-judgement-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    ~MistFolder() { std::filesystem::remove_all(folder); }
    MistSeries read(const std::string& json) const {
        std::ofstream(folder / "mist.json") << json;
        return *SessionDirectory(folder).readMist();
    }
};

std::vector<std::string> names(const std::vector<SessionMetadata::AP>& aps) {
    std::vector<std::string> out;
    for (const auto& ap : aps) out.push_back(ap.bssid.description() + " " + ap.name.value_or("-"));
    return out;
}

TEST(SessionJudgement, ServedAPsComeOnceInTheOrderFirstMetAndAreNamedByRadioFamily) {
    const auto s = roamingSession();
    // A and B have the radio ...:50 of AP-1, A by its last digit and B by its first octet; C has
    // another fifth octet.
    auto mist = mistState();
    mist.aps = {device(R"({"name": "AP-1", "mac": "5c5b35000001", "radio_stat": {"band_5": {"mac": "00:11:22:33:44:50"}}})")};
    const auto aps = SessionJudgement::servingAPs(finished(s, mist));
    EXPECT_EQ(names(aps), (std::vector<std::string>{"00:11:22:33:44:5a AP-1", "02:11:22:33:44:50 AP-1",
                                                    "00:11:22:33:45:50 -"}));
    EXPECT_EQ(aps[0].mac, MACAddress(0x5c5b35000001));
    EXPECT_EQ(aps[0].radios, std::vector<MACAddress>{mac("00:11:22:33:44:50")});
    EXPECT_EQ(aps[2], (SessionMetadata::AP{apC, std::nullopt, std::nullopt, std::nullopt}));

    // Without a client link nothing served.
    const SeriesStory quiet;
    EXPECT_TRUE(SessionJudgement::servingAPs(finished(quiet, mist)).empty());
}

TEST(SessionJudgement, TheClientsOwnAPNamesBeforeTheSitesAndMistsStatisticsNameExactly) {
    SeriesStory s;
    s.beaconsAt(apC, -50, {0, 0.5, 1, 1.5, 2});
    s.join(1, apC);
    auto mist = mistState();
    mist.ap = device(R"({"name": "AP-Own", "radio_stat": {"band_5": {"mac": "00:11:22:33:45:5f"}}})");
    mist.aps = {device(R"({"name": "AP-Site", "radio_stat": {"band_5": {"mac": "00:11:22:33:45:51"}}})"),
                mist.ap.value()};
    EXPECT_EQ(names(SessionJudgement::servingAPs(finished(s, mist))), std::vector<std::string>{"00:11:22:33:45:50 AP-Own"});

    // Statistics naming the BSSID exactly give the client's AP, whose radios need not match.
    mist.ap = device(R"({"name": "AP-Own", "mac": "5c5b35000009", "radio_stat": {"band_5": {"mac": "0a:0b:0c:0d:0e:00"}}})");
    mist.aps = std::vector<MistDeviceStats>{};
    MistClientUpdate update;
    update.stats = MistClientStats(*MistJSON::decode(R"({"bssid": "00:11:22:33:45:50"})"));
    mist.setUpdate(update);
    ASSERT_TRUE(mist.stats());
    auto aps = SessionJudgement::servingAPs(finished(s, mist));
    EXPECT_EQ(aps, (std::vector<SessionMetadata::AP>{
                       {apC, "AP-Own", MACAddress(0x5c5b35000009), std::vector<MACAddress>{mac("0a:0b:0c:0d:0e:00")}}}));
    // Without that AP the rules go on to the AP reads, here none.
    mist.ap.reset();
    EXPECT_EQ(names(SessionJudgement::servingAPs(finished(s, mist))), std::vector<std::string>{"00:11:22:33:45:50 -"});
    // Statistics of a BSSID only of the same family name nothing.
    mist.ap = device(R"({"name": "AP-Own"})");
    update.stats = MistClientStats(*MistJSON::decode(R"({"bssid": "00:11:22:33:45:51"})"));
    mist.setUpdate(update);
    EXPECT_EQ(names(SessionJudgement::servingAPs(finished(s, mist))), std::vector<std::string>{"00:11:22:33:45:50 -"});
}

TEST(SessionJudgement, TheNewestAPReadOfTheFamilyElseOfTheSameAPGivesTheAddresses) {
    const MistFolder folder;
    SeriesStory s;
    s.beaconsAt(apC, -50, {0, 0.5, 1, 1.5, 2});
    s.join(1, apC);
    const auto series = folder.read(R"({"samples": [], "apReads": [
        {"time": 1, "mac": "5c:5b:35:00:00:01", "radios": ["00:11:22:33:45:51"], "ports": []},
        {"time": 2, "mac": "5c:5b:35:00:00:02", "radios": ["00:11:22:33:45:52"], "ports": []},
        {"time": 3, "mac": "5c:5b:35:00:00:03", "radios": ["00:11:22:33:45:53"], "ports": []},
        {"time": 4, "mac": "5c:5b:35:00:00:04", "radios": ["0a:0b:0c:0d:0e:00"], "ports": []}]})");
    auto aps = SessionJudgement::servingAPs(finished(s, mistState(), series));
    EXPECT_EQ(aps, (std::vector<SessionMetadata::AP>{
                       {apC, std::nullopt, MACAddress(0x5c5b35000003), std::vector<MACAddress>{mac("00:11:22:33:45:53")}}}));

    // A read whose radios do not match but that was made of this BSSID covers it; the newest one.
    const auto byIdentity = folder.read(R"({"samples": [], "apReads": [
        {"time": 1, "mac": "5c:5b:35:00:00:01", "bssid": "00:11:22:33:45:50", "radios": ["0a:0b:0c:0d:0e:00"], "ports": []},
        {"time": 2, "mac": "5c:5b:35:00:00:02", "bssid": "00:11:22:33:45:50", "radios": ["0a:0b:0c:0d:0f:00"], "ports": []},
        {"time": 3, "mac": "5c:5b:35:00:00:03", "bssid": "0a:0b:0c:0d:0e:01", "radios": [], "ports": []}]})");
    aps = SessionJudgement::servingAPs(finished(s, mistState(), byIdentity));
    EXPECT_EQ(aps, (std::vector<SessionMetadata::AP>{
                       {apC, std::nullopt, MACAddress(0x5c5b35000002), std::vector<MACAddress>{mac("0a:0b:0c:0d:0f:00")}}}));
}

TEST(SessionJudgement, AReadCoversTheBSSIDByItsAddressesTheTablesAPMLDOrTheClientsLinks) {
    BSSTable table;
    const MACAddress other = mac("0a:00:00:00:00:02");
    const MACAddress link = mac("0a:00:00:00:00:03");
    MistAPRead read;
    read.mac = mac("5c:5b:35:00:00:01");
    read.radios = {other};
    EXPECT_FALSE(SessionJudgement::covers(apC, table, nullptr, read));
    EXPECT_TRUE(SessionJudgement::covers(other, table, nullptr, read));
    EXPECT_TRUE(SessionJudgement::covers(*read.mac, table, nullptr, read));
    // A radio differing in its last digit is another BSS of a radio, not the same AP by identity.
    EXPECT_FALSE(SessionJudgement::covers(mac("0a:00:00:00:00:05"), table, nullptr, read));

    // Two links of one AP MLD in the table.
    table.add(testing::FrameBuilder::beacon(apC, testing::networkElements()).time(0), Radio::capA);
    table.add(testing::FrameBuilder::beacon(other, testing::networkElements()).time(0), Radio::capA);
    table.noteMLD(apC, mac("0e:00:00:00:00:01"), 0);
    table.noteMLD(other, mac("0e:00:00:00:00:01"), 1);
    EXPECT_TRUE(SessionJudgement::covers(apC, table, nullptr, read));

    // Two AP links of the client's multi-link association.
    MLOMapping mapping;
    mapping.links = {{0, std::nullopt, link, 0, true}, {1, std::nullopt, mac("0a:00:00:00:00:04"), 0, false}};
    read.radios = {mac("0a:00:00:00:00:04")};
    EXPECT_FALSE(SessionJudgement::covers(link, BSSTable{}, nullptr, read));
    EXPECT_TRUE(SessionJudgement::covers(link, BSSTable{}, &mapping, read));
}

TEST(SessionJudgement, TheJudgementOfAFinishedSession) {
    auto s = roamingSession();
    auto mist = mistState(MistSite{"site-1", "Lab"});
    mist.aps = {device(R"({"name": "AP-1", "mac": "5c5b35000001", "radio_stat": {"band_5": {"mac": "00:11:22:33:44:50"}}})"),
                device(R"({"mac": "5c5b35000002"})")};
    const auto snapshot = finished(s, mist);
    const auto judgement = SessionJudgement::judgement(snapshot);
    EXPECT_EQ(judgement.report, *snapshot.report);
    EXPECT_EQ(judgement.outcome, snapshot.report->outcome);
    EXPECT_EQ(judgement.ssid, "lab");
    EXPECT_EQ(judgement.configuration, HintConfiguration::defaults());
    EXPECT_EQ(judgement.aps, SessionJudgement::servingAPs(snapshot));
    // Only the named device is a site AP.
    EXPECT_EQ(names(judgement.siteAPs.value_or(std::vector<SessionMetadata::AP>{})),
              std::vector<std::string>{"00:11:22:33:44:50 AP-1"});
    EXPECT_EQ(judgement.site, "Lab");
    ASSERT_TRUE(s.analyzer.client && s.analyzer.client->lastProfile());
    EXPECT_EQ(judgement.profile, ClientSummary::radioLine(*s.analyzer.client->lastProfile()));
    EXPECT_EQ(judgement.profile, "802.11a/b/g \u00B7 1 spatial stream \u00B7 up to 20 MHz");

    // A site known only by its id has no name; without Mist there is neither site nor site APs.
    EXPECT_EQ(SessionJudgement::judgement(finished(s, mistState(MistSite{"site-1", "site-1"}))).site, std::nullopt);
    const auto alone = SessionJudgement::judgement(finished(s));
    EXPECT_EQ(alone.site, std::nullopt);
    EXPECT_EQ(alone.siteAPs, std::nullopt);
    EXPECT_EQ(names(alone.aps).size(), 3u);

    // Without a client link: no served APs and no radio line.
    const auto nobody = SessionJudgement::judgement(finished(SeriesStory{}));
    EXPECT_TRUE(nobody.aps.empty());
    EXPECT_EQ(nobody.profile, std::nullopt);
    EXPECT_EQ(nobody.ssid, std::nullopt);
}

TEST(SessionJudgement, TheNetworkNameIsTheFirstServingLinksThatIsNotEmpty) {
    SessionSnapshot snapshot;
    EXPECT_EQ(SessionJudgement::firstSSID(snapshot), std::nullopt);
    ServingLink link;
    snapshot.links = {link, link, link, link};
    snapshot.links[1].ssid = "";
    EXPECT_EQ(SessionJudgement::firstSSID(snapshot), std::nullopt);
    snapshot.links[2].ssid = "guest";
    snapshot.links[3].ssid = "lab";
    EXPECT_EQ(SessionJudgement::firstSSID(snapshot), "guest");
}

TEST(SessionJudgement, AWindowedSnapshotIsJudgedOverTheWholeSession) {
    // AP1 refuses the client for 90 s; then a join that holds, with traffic to 200 s.
    testing::SessionTraffic s;
    s.joinAttempts(17, 2, false);
    s.beacons(90, 95, -50, -65);
    s.join(95, storyAP1);
    s.traffic(96, 200);
    const auto windowed = SnapshotBuild::live(s.analyzer, storyMetadata(), HintConfiguration::defaults(), std::nullopt,
                                              WindowSelection::trailing(30), true);
    ASSERT_TRUE(windowed.window && windowed.whole());
    const auto judgement = SessionJudgement::judgement(windowed);
    EXPECT_EQ(judgement.report, windowed.whole()->report);
    EXPECT_EQ(judgement.report.window, std::nullopt);
    EXPECT_EQ(judgement.outcome, Outcome::apSide);
    EXPECT_NE(windowed.report->outcome, Outcome::apSide);

    // The shorthand for a finished run is the judgement of its finished snapshot.
    auto mist = mistState();
    mist.aps = {device(R"({"name": "AP-1", "radio_stat": {"band_5": {"mac": "02:00:00:00:0a:00"}}})")};
    const auto finishedSnapshot = SnapshotBuild::live(s.analyzer, storyMetadata(), HintConfiguration::defaults(), mist,
                                                      WindowSelection::whole(), true);
    const auto shorthand =
        SessionJudgement::finishedJudgement(s.analyzer, storyMetadata(), mist, HintConfiguration::defaults());
    EXPECT_EQ(shorthand, SessionJudgement::judgement(finishedSnapshot));
    EXPECT_EQ(shorthand.report, judgement.report);
    EXPECT_EQ(names(shorthand.aps), std::vector<std::string>{"02:00:00:00:0a:01 AP-1"});
}

} // namespace
} // namespace veltrane
