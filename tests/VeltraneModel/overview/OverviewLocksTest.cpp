// Lock rows, the reference line, the services and the status line's pieces, over sessions told
// as frames through the real analyzer and live states set as a live run publishes them.

#include "overview/OverviewModel.hpp"

#include "OverviewSessions.hpp"

#include "mist/MistState.hpp"
#include "mist/MistView.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using LockRow = OverviewModel::LockRow;
using testing::mac;
using testing::overviewMetadata;
using testing::overviewSnapshot;
using testing::storyAP1;
using testing::storyAP2;

// Leaving out both locks still gives a proposal, only an empty one. The tests use that to ask
// about a run that has decided nothing yet.
LiveState lockedRun(std::optional<LockProposal::Lock> capA, std::optional<LockProposal::Lock> capB) {
    auto live = testing::focusingRun();
    live.lock = LockProposal{};
    live.lock->capA = std::move(capA);
    live.lock->capB = std::move(capB);
    return live;
}

// `bssid` may be missing: the channel is then known while the BSS on it has not been heard.
LockProposal::Lock servingLock(Radio radio, std::optional<MACAddress> bssid, ChannelInfo channel) {
    return LockProposal::Lock(radio, bssid, std::move(channel), LockProposal::Reason::Serving{});
}

// A sensor that reports its radios, with capB not among them. This differs from a live state
// without any status, which says nothing about capB.
SensorStatus onlyCapA() {
    SensorStatus status;
    status.radios.push_back({Radio::capA, true, "monitor", 5180, 80, 5000});
    return status;
}

// Once one radio has a lock, both get a row, and a radio without one explains itself in `reason`.
// The test takes away one explanation after the other on the same live state, so each text is seen
// with only one thing changed.
TEST(OverviewLocks, RowsOfTheLiveRunsProposal) {
    const auto ch36 = ChannelInfo::make(Band::ghz5, 36, 80);
    // Nothing locked yet: no rows.
    EXPECT_TRUE(OverviewModel::makeLockRows(lockedRun(std::nullopt, std::nullopt), std::nullopt, {}).empty());

    auto live = lockedRun(servingLock(Radio::capA, storyAP1, ch36), std::nullopt);
    // A context capture on capB with no lock of its own means that it is sweeping. When the entry
    // is erased below, the same row says "no target".
    live.captureKinds[Radio::capB] = SessionMetadata::Capture::Kind::context;
    EXPECT_EQ(OverviewModel::makeLockRows(live, std::nullopt, {storyAP1}),
              (std::vector<LockRow>{{"capA", "5 GHz ch 36, 80 MHz", "02:00:00:00:0a:01", "the client\u2019s BSS", {}},
                                    {"capB", "", "", "sweeping for a target", {}}}));
    live.captureKinds.erase(Radio::capB);
    EXPECT_EQ(OverviewModel::makeLockRows(live, std::nullopt, {storyAP1}).at(1).reason, "no target");
    // With a status at hand, the missing radio is a better explanation than the missing target and
    // replaces it.
    live.sensor = onlyCapA();
    EXPECT_EQ(OverviewModel::makeLockRows(live, std::nullopt, {storyAP1}).at(1),
              (LockRow{"capB", "", "", "not in the sensor", {}}));
    // A run no longer running shows none.
    live.phase = LiveState::Phase::Finished{};
    EXPECT_TRUE(OverviewModel::makeLockRows(live, std::nullopt, {storyAP1}).empty());
}

// LockRow::make() derives its texts from the lock's reason, its channel and the client's current
// BSSIDs. AP2 is the only current one here, so a lock on AP1 is a thing of the past whatever put
// it there.
TEST(OverviewLocks, ReasonsWidthsAndWarnings) {
    auto wide = ChannelInfo::make(Band::ghz5, 36, 160);
    wide.center2MHz = 5530; // two 80 MHz segments: the radio hears the primary's
    const auto ch6 = ChannelInfo::make(Band::ghz24, 6, 20);
    const auto live = lockedRun(std::nullopt, std::nullopt);
    const std::vector<MACAddress> current{storyAP2};
    // Varies only the reason, the BSSID and the channel. No Mist site is passed, so names play no
    // part in these rows.
    const auto row = [&](LockProposal::Reason reason, std::optional<MACAddress> bssid, const ChannelInfo& channel) {
        return LockRow::make(1, LockProposal::Lock(Radio::capB, bssid, channel, std::move(reason)), live, current,
                             std::nullopt);
    };
    const auto previous = row(LockProposal::Reason::Serving{}, storyAP1, wide);
    EXPECT_EQ(previous.radio, "capB");
    EXPECT_EQ(previous.channel, "5 GHz ch 36, 80 of 160 MHz");
    EXPECT_EQ(previous.reason, "the client\u2019s previous BSS");
    EXPECT_EQ(previous.warnings, std::vector<std::string>{"the BSS is 160 MHz wide, the radio listens on 80 MHz of it"});
    // The link number is given only while the BSS is current: the same reason on AP1 reads as the
    // previous BSS, on AP2 as link 2.
    EXPECT_EQ(row(LockProposal::Reason::MLOLink{2}, storyAP1, wide).reason, "the client\u2019s previous BSS");
    EXPECT_EQ(row(LockProposal::Reason::MLOLink{2}, storyAP2, wide).reason, "MLO link 2 of the client");
    // A candidate the client has already moved to is no longer a candidate, so being current
    // outranks the reason. AP1, which is not current, keeps the candidate text.
    EXPECT_EQ(row(LockProposal::Reason::Candidate{}, storyAP2, wide).reason, "the client\u2019s BSS");
    EXPECT_EQ(row(LockProposal::Reason::Candidate{}, storyAP1, wide).reason, "BTM or 11k candidate");
    // Without a BSSID there is nothing to compare with the current ones, and the lock counts as
    // the client's BSS rather than its previous one. The channel is 20 MHz wide, so no width
    // warning joins the one about the band.
    const auto unheard = row(LockProposal::Reason::Serving{}, std::nullopt, ch6);
    EXPECT_EQ(unheard.place, "BSSID not heard yet");
    EXPECT_EQ(unheard.reason, "the client\u2019s BSS");
    EXPECT_EQ(unheard.channel, "2.4 GHz ch 6, 20 MHz");
    EXPECT_EQ(unheard.warnings, std::vector<std::string>{"2.4 GHz on USB 3, with a noise floor about 9 dB higher"});
}

// Mist knows an AP by its radio's address, while frames carry BSSIDs derived from it. A match
// allows one difference, in the last hex digit or in the first octet, but not both.
TEST(OverviewLocks, MistNamesAnAPByItsRadio) {
    const auto bssid = mac("5c:5b:35:0e:01:33");
    const auto named = [&](const char* radio) {
        return OverviewModel::mistAPName(bssid, testing::siteWithRadio("Hall", mac(radio)));
    };
    EXPECT_EQ(named("5c:5b:35:0e:01:30"), "Hall");   // the last digit apart
    EXPECT_EQ(named("5e:5b:35:0e:01:33"), "Hall");   // the first octet apart
    // 33 against 43 differs in the last digit but one, which is already another AP.
    EXPECT_EQ(named("5c:5b:35:0e:01:43"), std::nullopt);
    // Each of these two differences is accepted alone; together they are refused.
    EXPECT_EQ(named("5e:5b:35:0e:01:30"), std::nullopt);
    EXPECT_EQ(OverviewModel::mistAPName(std::nullopt, testing::siteWithRadio("Hall", bssid)), std::nullopt);
    EXPECT_EQ(OverviewModel::mistAPName(bssid, std::nullopt), std::nullopt);

    const auto live = lockedRun(std::nullopt, std::nullopt);
    const auto lock = servingLock(Radio::capA, bssid, ChannelInfo::make(Band::ghz5, 36, 80));
    // The name leads and the BSSID follows in brackets. The second site's radio differs in the
    // fifth octet, so no name is found and the BSSID stands alone.
    EXPECT_EQ(LockRow::make(0, lock, live, {}, testing::siteWithRadio("Hall", mac("5c:5b:35:0e:01:30"))).place,
              "\u2068Hall\u2069 (5c:5b:35:0e:01:33)");
    EXPECT_EQ(LockRow::make(0, lock, live, {}, testing::siteWithRadio("Hall", mac("5c:5b:35:0e:02:30"))).place,
              "5c:5b:35:0e:01:33");
}

const MACAddress storyReference = mac("02:00:00:00:00:d1");

// The client on AP1 with traffic; the reference client sending to `referenceAP` when given.
SessionSnapshot withReference(std::optional<MACAddress> referenceAP, bool finished) {
    testing::SessionTraffic s;
    // Replaces the fixture's analyzer with one that knows the reference client too. This has to
    // come before the first frame, since frames already taken in would be lost with the old
    // analyzer.
    s.analyzer = SessionAnalyzer(std::set<MACAddress>{testing::storyClient}, std::set<MACAddress>{storyReference});
    s.beacons(0, 1, -50, -65);
    s.join(1, storyAP1);
    s.traffic(2, 60);
    if (referenceAP)
        for (double t = 2; t < 60; t += 1)
            s.add(testing::FrameBuilder::data(*referenceAP, storyReference, *referenceAP).tid(0).time(t + 0.3));
    return overviewSnapshot(s, overviewMetadata(), finished);
}

TEST(OverviewReference, LinesOfSessions) {
    using Line = OverviewModel::ReferenceLine;
    // The same facts are worded by the last argument of Line::make(): true speaks of the session
    // as a whole, false of the present moment.
    const auto apart = withReference(storyAP2, true);
    ASSERT_TRUE(apart.analyzer->referenceServedApart());
    EXPECT_EQ(Line::make(storyReference, *apart.facts, std::nullopt, std::nullopt, true),
              (Line{std::nullopt, "02:00:00:00:00:d1", "Not on the client\u2019s AP in this session, no comparison.", false}));
    const auto unheard = withReference(std::nullopt, true);
    EXPECT_EQ(Line::make(storyReference, *unheard.facts, std::nullopt, std::nullopt, false).text, "Not heard on the air.");

    // Another AP while running, named by the metadata when it can.
    EXPECT_EQ(Line::make(storyReference, *apart.facts, std::nullopt, std::nullopt, false).text,
              "On another AP, no comparison.");
    // The name is passed in by the caller and set between isolates, so its writing direction
    // cannot spill over into the sentence.
    EXPECT_EQ(Line::make(storyReference, *apart.facts, std::nullopt, "Hall", false).text,
              "On \u2068Hall\u2069, another AP, no comparison.");

    // On the client's AP: counted only with a delivery figure (the story's reference frames go
    // unacknowledged, so the figure is set here).
    const auto shared = withReference(storyAP1, true);
    ASSERT_TRUE(shared.facts->reference);
    EXPECT_EQ(shared.facts->reference->serving, shared.facts->serving);
    // A copy is altered and the shared facts stay as they are, as the quiet case below starts from
    // them again.
    auto delivered = *shared.facts;
    delivered.reference->downlinkSuccess = 0.98;
    // The downlink figure alone is enough for the comparison to count; no uplink figure is set for
    // it.
    const auto counted = Line::make(storyReference, delivered, std::nullopt, std::nullopt, false);
    EXPECT_EQ(counted.text, "On the client\u2019s AP, with traffic. Losses can be placed on a side.");
    EXPECT_TRUE(counted.counts);
    // With both figures gone the reference is on the right AP but cannot be compared. From here on
    // the Mac's own state decides which advice follows.
    auto quiet = *shared.facts;
    quiet.reference->downlinkSuccess.reset();
    quiet.reference->uplinkSuccess.reset();
    OverviewModel::MacReference thisMac;
    thisMac.live = true;
    struct Case {
        std::optional<OverviewModel::MacReference> mac;
        std::string text;
    };
    // All start from a live state. The running and failing flows are also marked as set, as a flow
    // must be configured before it can do either.
    auto flowSet = thisMac, running = thisMac, failing = thisMac, off = thisMac, elsewhere = thisMac;
    flowSet.flowSet = true;
    running.flowSet = running.flowRunning = true;
    failing.flowSet = failing.flowFailing = true;
    off.off = true;
    elsewhere.elsewhere = "2.4 GHz ch 1";
    // A Mac whose state is not live gets the same advice as no Mac at all. Wi-Fi being off or on
    // an unheard channel outranks the lack of traffic, because no download would help there.
    const std::vector<Case> cases{
        {std::nullopt, "On the client\u2019s AP with too little traffic. Start a download on it."},
        {OverviewModel::MacReference{}, "On the client\u2019s AP with too little traffic. Start a download on it."},
        {thisMac, "On the client\u2019s AP with too little traffic. Set a flow in Settings."},
        {flowSet, "On the client\u2019s AP with too little traffic. Start a download on it."},
        {running, "On the client\u2019s AP with its flow running. Block Acks follow."},
        {failing, "On the client\u2019s AP, but its flow reaches no server. Check Settings."},
        {off, "Wi-Fi off, no comparison."},
        {elsewhere, "On 2.4 GHz ch 1, where the sensor does not listen, no comparison."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto line = Line::make(storyReference, quiet, c.mac, std::nullopt, false);
        EXPECT_EQ(line.text, c.text);
        EXPECT_FALSE(line.counts);
    }
    // "This Mac" is said only with a live state; a default MacReference reads "The Mac".
    EXPECT_EQ(Line::make(storyReference, quiet, off, std::nullopt, false).name, "This Mac");
    EXPECT_EQ(Line::make(storyReference, quiet, OverviewModel::MacReference{}, std::nullopt, false).name, "The Mac");
}

// MacReference::make() gives nothing until the live run says that the reference is this Mac. After
// that `expected` is changed in step with the live state, so each comparison covers all the
// members.
TEST(OverviewReference, ThisMacDuringALiveRun) {
    const auto snapshot = withReference(std::nullopt, false);
    auto live = lockedRun(servingLock(Radio::capA, storyAP1, ChannelInfo::make(Band::ghz5, 36, 80)), std::nullopt);
    EXPECT_EQ(OverviewModel::MacReference::make(snapshot, &live), std::nullopt);
    live.referenceIsThisMac = true;
    live.referenceFlowSet = true;
    OverviewModel::MacReference expected;
    expected.live = true;
    expected.flowSet = true;
    EXPECT_EQ(OverviewModel::MacReference::make(snapshot, &live), expected);
    // A default Wi-Fi state is off. Before it is assigned, the missing reading leaves `off` false:
    // not knowing is not the same as being off.
    MacWiFi wifi;
    live.macWiFi = wifi;
    expected.off = true;
    EXPECT_EQ(OverviewModel::MacReference::make(snapshot, &live), expected);
    wifi.on = true;
    // 2412 MHz is channel 1, since (2412 - 2407) / 5 = 1. capA's lock on channel 36 does not cover
    // it and capB has no lock, so the channel is named as elsewhere.
    wifi.channel = ChannelSpan::make(2412, 20);
    live.macWiFi = wifi;
    expected.off = false;
    expected.elsewhere = "2.4 GHz ch 1";
    EXPECT_EQ(OverviewModel::MacReference::make(snapshot, &live), expected);
    // The Mac's 20 MHz around 5200 reach from 5190 to 5210, and the lock's 80 MHz from 5170 to
    // 5250. Overlap decides, not an equal primary channel.
    wifi.channel = ChannelSpan::make(5200, 20); // inside the 80 MHz the sensor hears
    live.macWiFi = wifi;
    expected.elsewhere.reset();
    EXPECT_EQ(OverviewModel::MacReference::make(snapshot, &live), expected);
}

// An unset latency means that no duration was measured. `time` minus `sinceAssociation` gives the
// moment of the association, which tells entries of the same one from those of another.
MistView::IPService entry(MistView::IPService::Kind kind, double time, bool failed, std::optional<double> latency,
                          std::optional<double> sinceAssociation, std::string type = "") {
    MistView::IPService e;
    e.kind = kind;
    e.time = time;
    e.failed = failed;
    e.latency = latency;
    e.sinceAssociation = sinceAssociation;
    e.type = std::move(type);
    return e;
}

// makeServices() takes RADIUS from the findings and the rest from Mist's entries, one row per
// service. The rows keep a fixed order, DHCP, gateway ARP, DNS, whatever the order of the entries.
TEST(OverviewServices, RadiusThenTheIPServicesShown) {
    using Kind = MistView::IPService::Kind;
    using Service = OverviewModel::Service;
    const auto snapshot = withReference(std::nullopt, true);
    auto facts = *snapshot.facts;
    auto configuration = HintConfiguration::defaults();
    // Puts the bound below the measured 0.25 seconds. The DNS answer did not fail, yet its row is
    // not good because it was slow.
    configuration.dnsSlow = 0.2;
    MistView view;
    // The two DNS entries point back to associations at 110 - 10 = 100 and 110.5 - 10.2 = 100.3,
    // close enough to be one. The later ok has no latency, so the measured 250 ms is kept instead
    // of being replaced.
    view.ipServices = {
        entry(Kind::dhcp, 100, true, std::nullopt, 1, "MARVIS_EVENT_INVALID_CLIENT_IP"),
        // The measured DNS answer of one association, then a plain ok of the same one.
        entry(Kind::dns, 110, false, 0.25, 10),
        entry(Kind::dns, 110.5, false, std::nullopt, 10.2),
        entry(Kind::arp, 120, false, 0.1, 20),
        // After the snapshot's now on the Mac's clock.
        entry(Kind::arp, 500, true, std::nullopt, 2, "MARVIS_EVENT_CLIENT_GW_ARP_FAILURE"),
    };
    // The facts hold a constant copy of the view. Later changes to `view` reach them only through
    // a new copy, which is why this is repeated below.
    facts.mist = std::make_shared<const MistView>(view);
    OverviewModel::Finding radius;
    radius.radius = RadiusWait{RadiusWait::Kind::notAnswering, 2.5};
    // The first finding carries no RADIUS wait, so the row has to come from the second.
    const std::vector<OverviewModel::Finding> findings{OverviewModel::Finding{}, radius};
    // With 200 as now and the run over, the ARP failure at 500 is left out and the answer of 100
    // ms at 120 stands.
    EXPECT_EQ(OverviewModel::makeServices(facts, findings, configuration, 200, false),
              (std::vector<Service>{{"RADIUS", "not answering, 2.5 s", false},
                                    {"DHCP", "invalid", false},
                                    {"Gateway ARP", "100 ms", true},
                                    {"DNS", "250 ms", false}}));
    // While running every entry counts; a plain ok of a later association shows as it is.
    view.ipServices[2].sinceAssociation = 2;
    facts.mist = std::make_shared<const MistView>(view);
    // No findings are passed, hence no RADIUS row. The ARP failure at 500 counts this time and,
    // being the latest, hides the answer before it.
    const auto running = OverviewModel::makeServices(facts, {}, configuration, 200, true);
    EXPECT_EQ(running, (std::vector<Service>{{"DHCP", "invalid", false}, {"Gateway ARP", "failed", false},
                                             {"DNS", "ok", true}}));
    facts.mist.reset();
    EXPECT_TRUE(OverviewModel::makeServices(facts, {}, configuration, 200, true).empty());
}

// searchLine() words the attempt and adds what is known beside it; channelsText() joins the links'
// channels. Both work on values set by hand, so no session is needed.
TEST(OverviewStatus, SearchLinesAndChannelLists) {
    LiveSearch sweep{10, 12, LiveSearch::Attempt::Sweep{14}, std::nullopt};
    EXPECT_EQ(OverviewModel::searchLine(sweep, std::nullopt), "Searching: capA sweeping 14 channels.");
    SweepHop hop;
    // 5500 MHz is channel 100, since (5500 - 5000) / 5 = 100. The hop supplies the "now" part,
    // which the line above lacks without it.
    hop.frequency = 5500;
    // A held channel adds the second sentence, about capB. An attempt without one says nothing of
    // that radio.
    sweep.holding = ChannelInfo::make(Band::ghz5, 36, 80);
    EXPECT_EQ(OverviewModel::searchLine(sweep, hop),
              "Searching: capA sweeping 14 channels, now 5 GHz ch 100. capB on 5 GHz ch 36, the client\u2019s last "
              "channel.");
    MistLocation location;
    location.channel.primaryMHz = 2437;
    location.bssid = storyAP2;
    LiveSearch mist{10, 12, LiveSearch::Attempt::Mist{location}, std::nullopt};
    // The hop is passed again and must not show: it belongs to a sweep, and this attempt stays on
    // one channel. 2437 MHz is channel 6, as (2437 - 2407) / 5 = 6.
    EXPECT_EQ(OverviewModel::searchLine(mist, hop),
              "Searching: capA on 2.4 GHz ch 6, where Mist places the client (02:00:00:00:0b:02).");
    // The location keeps its BSSID, but the name takes its place in the brackets.
    location.name = "Hall";
    mist.attempt = LiveSearch::Attempt::Mist{location};
    EXPECT_EQ(OverviewModel::searchLine(mist, std::nullopt),
              "Searching: capA on 2.4 GHz ch 6, where Mist places the client (\u2068Hall\u2069).");

    std::vector<ServingLink> links(3);
    links[0].channel = ChannelInfo::make(Band::ghz24, 1, 20);
    links[1].channel = ChannelInfo::make(Band::ghz5, 36, 80);
    links[2].channel = ChannelInfo::make(Band::ghz6, 37, 320);
    EXPECT_EQ(OverviewModel::channelsText(links), "2.4 GHz ch 1, 5 GHz ch 36 and 6 GHz ch 37");
    // A link without a channel is left out, and the joining words follow the number that remains:
    // a comma and "and" for three, "and" for two, nothing for one. With none left the text is
    // empty.
    links[1].channel.reset();
    EXPECT_EQ(OverviewModel::channelsText(links), "2.4 GHz ch 1 and 6 GHz ch 37");
    links.resize(1);
    EXPECT_EQ(OverviewModel::channelsText(links), "2.4 GHz ch 1");
    links[0].channel.reset();
    EXPECT_EQ(OverviewModel::channelsText(links), "");
}

} // namespace
} // namespace veltrane
