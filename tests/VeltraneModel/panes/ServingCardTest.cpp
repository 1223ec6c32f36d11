// The serving card over snapshots: its identity and subtitle, where the figures go, Mist's rows and
// the AP's restarts, and the neighbour lists with their row texts and orders.

#include "panes/ServingSummary.hpp"

#include "panes/MistAP.hpp"

#include "PaneFixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace veltrane {

// Snapshots are put together in memory from table entries, a link and optional Mist or session
// data, and the cards made from them are compared with expected texts and orders. The small
// builders at the top feed nearly all tests: bssOf makes a heard BSS, linkOf the client's link,
// withLink joins the link to a snapshot, and cardOf extracts the one card. Some tests go round the
// card and call the Mist view, the sorting or a single row text directly, to reach inputs that are
// easier to set there. Several repeat their checks under a German locale, because the texts must
// not follow the system's number format.
void PrintTo(const ServingSummary::Row& row, std::ostream* out) {
    *out << '{' << row.bssid.description() << " | " << row.name << " | " << row.note << " | " << row.signal
         << (row.muted ? " | muted" : "") << '}';
}

namespace {

using panes_test::mac;
using panes_test::ten;
using Row = ServingSummary::Row;

const auto ch36 = ChannelInfo::make(Band::ghz5, 36, 20);
// The fourth argument is the centre in MHz: 5210 is the middle of the 80 MHz block from channel 36
// to 48.
const auto ch36at80 = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
const auto ch6 = ChannelInfo::make(Band::ghz24, 6, 20);

// An SSID is a string of octets and not text, so the characters are copied as bytes.
SSID ssidOf(std::string_view text) { return SSID{std::vector<std::uint8_t>(text.begin(), text.end())}; }

// The frame count is taken from the signal count and so has to be set after the samples are added.
// An empty list gives a BSS with no mean and no frames, and three values give three frames.
BSSEntry bssOf(std::string_view bssid, ChannelInfo channel, std::string_view ssid, std::vector<std::int64_t> signal) {
    auto entry = panes_test::heardEntry(bssid, channel);
    entry.ssid = ssidOf(ssid);
    panes_test::addSignal(entry, std::move(signal));
    entry.frames = static_cast<std::int64_t>(entry.signal.count);
    return entry;
}

// The client address is fixed. What is left out stays empty, which is how the tests make the card
// fall back on the table entry.
ServingLink linkOf(std::optional<MACAddress> bssid, std::optional<ChannelInfo> channel = std::nullopt,
                   std::optional<std::string> ssid = std::nullopt) {
    ServingLink link;
    link.client = mac("02:00:00:00:00:01");
    link.bssid = bssid;
    link.channel = channel;
    link.ssid = std::move(ssid);
    return link;
}

// Replaces the whole list of links, so the snapshot yields one card at most for cardOf to check.
SessionSnapshot withLink(SessionSnapshot snapshot, ServingLink link) {
    snapshot.links = {std::move(link)};
    return snapshot;
}

// A wrong number of cards is recorded without ending the test. The empty card returned for no
// cards keeps front() from being called on an empty vector.
ServingSummary cardOf(const SessionSnapshot& snapshot) {
    const auto cards = ServingSummary::cards(snapshot);
    EXPECT_EQ(cards.size(), 1u);
    return cards.empty() ? ServingSummary{} : cards.front();
}

MistDeviceStats device(const std::string& json) {
    const auto decoded = MistJSON::decode(json);
    // The JSON text goes into the failure message, since the callers pass different strings.
    EXPECT_TRUE(decoded) << json;
    return MistDeviceStats(decoded.value_or(MistJSON()));
}

// Mist's client on AP 5c:5b:35:00:00:01 whose 5 GHz radio reports `channel`; with `statsAP` the
// client's statistics name that AP.
MistState mistState(std::int64_t channel, std::optional<std::string> statsAP = std::nullopt) {
    MistState state(MistSite{"site-1", "Lab"}, MistClientSummary{});
    state.ap = device(fmt::format(R"({{"mac": "5c5b35000001", "name": "Hall", "model": "AP45",
        "radio_stat": {{"band_5": {{"channel": {}, "mac": "5c5b35000010", "util_all": 30}}}}}})", channel));
    // Without statsAP the state has the AP record alone; with it there are two sources for the
    // client's AP, which may agree or contradict each other.
    if (statsAP) {
        MistClientUpdate update;
        update.polledAt = ten;
        const auto json = MistJSON::decode(R"({"ap_mac": ")" + *statsAP + R"("})");
        EXPECT_TRUE(json);
        update.stats = MistClientStats(json.value_or(MistJSON()));
        state.setUpdate(update);
    }
    return state;
}

// It ends in 12 where the record's 5 GHz radio ends in 10. The two differ only in the low four
// bits, which count as the same radio.
const MACAddress mistBSS = mac("5c:5b:35:00:00:12"); // on the Mist AP's 5 GHz radio

TEST(ServingCard, NoLinksNoCards) { EXPECT_TRUE(ServingSummary::cards(panes_test::snapshotOf({})).empty()); }

// Each case pairs a table with a link and gives the name, subtitle and band expected. The link's
// own channel and SSID win over the entry's: a link at 20 MHz to an entry at 80 MHz reads 20 MHz.
// An empty SSID in the link drops that part of the subtitle, while the name still comes from the
// entry.
TEST(ServingCard, IdentityAndSubtitle) {
    const auto serving = bssOf("02:11:22:33:44:50", ch36at80, "Office", {-60});
    auto noChannel = serving;
    noChannel.channel.reset();
    // The last argument is a puncturing bitmap that is present but 0, which has to read like no
    // bitmap at all.
    auto punctured0 = ChannelInfo::make(Band::ghz5, 36, 80, 5210, 0);
    auto traffic = linkOf(serving.bssid);
    // This flag is what adds the closing remark about data frames to the subtitle. The link number
    // set next to it is expected on the card unchanged.
    traffic.fromTraffic = true;
    traffic.linkID = 1;
    struct Case {
        const char* name;
        std::vector<BSSEntry> entries;
        ServingLink link;
        std::string cardName;
        std::string subtitle;
        std::optional<Band> band;
        // True when the link names a BSSID and the table holds it. In the first case the table has
        // an entry, but the link has no address to find it by.
        bool heard;
    };
    const std::vector<Case> cases{
        {"no BSSID: no address, the link's SSID names the card", {serving}, linkOf(std::nullopt, ch36, "Guest"),
         "Guest", "5 GHz ch 36, 20 MHz · \u2068Guest\u2069", Band::ghz5, false},
        {"no BSSID and no SSID", {}, linkOf(std::nullopt), "Serving AP", "channel unknown", std::nullopt, false},
        {"a BSSID the table does not hold", {}, linkOf(serving.bssid, ch36, "Guest"), "Guest",
         "5 GHz ch 36, 20 MHz · \u2068Guest\u2069 · 02:11:22:33:44:50", Band::ghz5, false},
        {"the entry's channel and SSID", {serving}, linkOf(serving.bssid), "Office",
         "5 GHz ch 36, 80 MHz · \u2068Office\u2069 · 02:11:22:33:44:50", Band::ghz5, true},
        {"no channel anywhere", {noChannel}, linkOf(serving.bssid), "Office",
         "channel unknown · \u2068Office\u2069 · 02:11:22:33:44:50", std::nullopt, true},
        {"a puncturing bitmap of 0 is no puncturing", {serving}, linkOf(serving.bssid, punctured0), "Office",
         "5 GHz ch 36, 80 MHz · \u2068Office\u2069 · 02:11:22:33:44:50", Band::ghz5, true},
        {"an empty link SSID: no SSID part, the name from the entry", {serving}, linkOf(serving.bssid, ch36, ""),
         "Office", "5 GHz ch 36, 20 MHz · 02:11:22:33:44:50", Band::ghz5, true},
        {"from data frames", {serving}, traffic, "Office",
         "5 GHz ch 36, 80 MHz · \u2068Office\u2069 · 02:11:22:33:44:50 · from data frames, no (re)association in the capture",
         Band::ghz5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = cardOf(withLink(panes_test::snapshotOf(c.entries), c.link));
        EXPECT_EQ(card.id, c.link.id());
        EXPECT_EQ(card.name, c.cardName);
        EXPECT_EQ(card.subtitle, c.subtitle);
        EXPECT_EQ(card.band, c.band);
        EXPECT_EQ(card.heard, c.heard);
        EXPECT_EQ(card.linkID, c.link.linkID);
        // These snapshots are built without session metadata, so no radio is known to be tuned to
        // the channel.
        EXPECT_EQ(card.radio, "no radio on this channel");
        EXPECT_EQ(card.load, std::nullopt); // no beacon carried a QBSS load
        if (!c.heard) {
            // Without a table entry for the serving BSS there is nothing to compare neighbours
            // with, so the lists, the title and the source stay empty.
            EXPECT_TRUE(card.sameAP.empty() && card.onBands.empty() && card.sameNetwork.empty());
            EXPECT_TRUE(card.sameChannel.empty() && card.overlapping.empty());
            EXPECT_EQ(card.channelTitle, "");
            EXPECT_EQ(card.source, std::nullopt);
        } else {
            // Every case with a known band is on channel 36, so the band is enough to choose the
            // title; the entry without a channel gets a dash.
            EXPECT_EQ(card.channelTitle, c.band ? "On channel 36" : "On channel –");
        }
    }
}

TEST(ServingCard, FiguresInTheirPlaces) {
    using panes_test::capture;
    using Kind = SessionMetadata::Capture::Kind;
    auto serving = bssOf("02:11:22:33:44:50", ch36, "Office", {-60});
    serving.beaconBox.mutate().interval = 100;
    // The capture has no end and the tune is to 5180 MHz, channel 36, from the same moment.
    // Together they make capA the radio that listens here.
    auto snapshot = withLink(
        panes_test::snapshotOf({serving}, panes_test::metadata({capture(Radio::capA, Kind::focus, ten - 60, std::nullopt)},
                                                               {panes_test::tune(ten - 60, Radio::capA, 5180)})),
        linkOf(serving.bssid));
    // The parse result is dereferenced unchecked, so the survey line has to stay in the form the
    // parser accepts.
    snapshot.analyzer.mutate().addSurveyScan(
        *SurveyScan::parse(fmt::format("survey freq=5180 noise=-95 active=100 busy=20 rx=0 tx=0 scan=1 ts={:.3f}", ten)));
    // Only the labels are compared, because this test is about which figures appear and in which
    // order.
    const auto labels = [](const std::vector<ServingSummary::Figure>& figures) {
        std::vector<std::string> out;
        for (const auto& f : figures) out.push_back(f.label);
        return out;
    };
    // The AP's load keeps its place in the list even though no load was set on this entry.
    const auto card = cardOf(snapshot);
    EXPECT_EQ(card.radio, "capA listens here");
    // The sensor's figures and the beacons' airtime go before the beacon gap, the last figure.
    EXPECT_EQ(labels(card.figures),
              (std::vector<std::string>{"AP at the sensor", "Load, from the AP", "Load, at the sensor",
                                        "Noise, at the sensor", "Beacons on the channel", "Longest beacon gap"}));
    const auto& airtime = card.figures[4];
    // Just the ending is checked, as the part before it depends on the counts of BSSs and radios.
    EXPECT_TRUE(airtime.note.ends_with(", from −82 dBm")) << airtime.note;
    EXPECT_TRUE(airtime.value.ends_with("%")) << airtime.value;

    // Mist's radio is on another channel: no Mist radio, no Mist rows, the sample figures at index 2.
    auto sampled = snapshot;
    sampled.mist.mutate() = mistState(40);
    auto& analyzer = sampled.analyzer.mutate();
    // Empties the table so that the new BSS, whose address belongs to Mist's AP, is the only one
    // left; the survey scan added earlier stays.
    analyzer.table.entries.clear();
    auto onMist = bssOf("5c:5b:35:00:00:12", ch36, "Office", {-60});
    analyzer.table.entries[onMist.bssid] = onMist;
    sampled.links = {linkOf(onMist.bssid)};
    // The two answers differ on purpose: the BSS is on the client's AP, but the record's radio is
    // on channel 40 while the card is on 36, so its statistics do not apply.
    EXPECT_EQ(MistAP::fromSnapshot(sampled).radioStats(onMist.bssid, ch36), std::nullopt);
    EXPECT_TRUE(MistAP::fromSnapshot(sampled).isClientAP(onMist.bssid)); // a radio of the AP record
    const auto mistCard = cardOf(sampled);
    EXPECT_TRUE(mistCard.mist.empty());
    // The name needs the right AP alone, not the matching channel, so it is shown even with no
    // Mist rows.
    EXPECT_EQ(mistCard.name, "Hall");

    // On the card's channel the radio is Mist's, and `mist` holds the AP's identity and radio rows.
    sampled.mist.mutate() = mistState(36);
    const auto radioCard = cardOf(sampled);
    // The size is asserted first, because indexing a shorter vector would be undefined behaviour.
    ASSERT_GE(radioCard.figures.size(), 3u);
    EXPECT_EQ(radioCard.figures[2].label, "Load, from Mist");
    ASSERT_GE(radioCard.mist.size(), 3u);
    EXPECT_EQ(radioCard.mist[0], (ServingSummary::Figure{"Name", "Hall", ""}));
    EXPECT_EQ(radioCard.mist[1], (ServingSummary::Figure{"Model", "AP45", ""}));
    EXPECT_EQ(radioCard.mist[2].label, "Radio");
}

// Three questions are put to the Mist view for each address: whether it is the client's AP,
// whether Mist's radio figures apply, and which name it has. The channel 40 case is the one where
// the first and last hold but the second does not.
TEST(ServingCard, MistViewRules) {
    const auto table = [] {
        BSSTable t;
        t.entries[mistBSS] = bssOf("5c:5b:35:00:00:12", ch36, "Office", {-60});
        return t;
    }();
    // The table is captured by reference and copied into every view, so the cases differ in their
    // Mist state and address alone.
    const auto view = [&](std::optional<MistState> state) {
        MistAP v;
        v.state = std::move(state);
        v.table = table;
        return v;
    };
    struct Case {
        const char* name;
        MistAP mist;
        MACAddress bssid;
        bool clients;
        bool radio;
        std::optional<std::string> apName;
    };
    // 5e and 5c in the first octet differ in the bit for locally administered addresses, and such
    // a BSSID still counts as that radio's. In the case of disagreement the statistics name an AP
    // ending in ff and the record one ending in 01, and then neither is believed.
    const std::vector<Case> cases{
        {"no Mist", view(std::nullopt), mistBSS, false, false, std::nullopt},
        {"a radio of the AP record, low 4 bits", view(mistState(36)), mistBSS, true, true, "Hall"},
        {"a radio of the AP record, first octet", view(mistState(36)), mac("5e:5b:35:00:00:10"), true, true, "Hall"},
        {"the statistics' AP", view(mistState(36, "5c5b35000001")), mac("5c:5b:35:00:00:01"), true, true, "Hall"},
        {"Mist's two APs disagree", view(mistState(36, "5c5b350000ff")), mistBSS, false, false, std::nullopt},
        {"Mist's radio on another channel", view(mistState(40)), mistBSS, true, false, "Hall"},
        {"another AP", view(mistState(36)), mac("02:00:00:00:00:99"), false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mist.isClientAP(c.bssid), c.clients);
        EXPECT_EQ(c.mist.radioStats(c.bssid, ch36).has_value(), c.radio);
        EXPECT_EQ(c.mist.apName(c.bssid), c.apName);
    }
    EXPECT_EQ(view(mistState(36)).radioStats(mistBSS, std::nullopt), std::nullopt); // channel unknown
    EXPECT_EQ(view(mistState(36)).radioStats(mistBSS, ch6), std::nullopt);          // no 2.4 GHz radio
}

// One snapshot is changed step by step: no site list, a list without the AP, a list with its
// radio, and an AP read that overrules the list.
TEST(ServingCard, NotThisSitesAPAndRestarts) {
    const auto serving = bssOf("02:11:22:33:44:50", ch36, "Office", {-60});
    const auto base = withLink(panes_test::snapshotOf({serving}), linkOf(serving.bssid));
    const auto marked = [](const ServingSummary& card) { return card.subtitle.ends_with("not this site’s AP in Mist"); };

    // A series without a list of site radios says nothing about the AP, so the subtitle must not
    // carry the remark.
    auto noSiteList = base;
    noSiteList.mistSeries.mutate() = MistSeries::of({});
    EXPECT_FALSE(marked(cardOf(noSiteList)));
    auto otherSite = noSiteList;
    otherSite.mistSeries.mutate()->siteRadios = std::vector<MACAddress>{mac("5c:5b:35:00:00:10")};
    EXPECT_TRUE(marked(cardOf(otherSite)));
    auto sameRadio = otherSite;
    // The listed address ends in 5f and the BSSID in 50. They share everything above the low four
    // bits, so the AP belongs to the site.
    sameRadio.mistSeries.mutate()->siteRadios = std::vector<MACAddress>{mac("02:11:22:33:44:5f")};
    EXPECT_FALSE(marked(cardOf(sameRadio)));

    // An AP read of the BSS ends the check, and its AP's restarts and those without an AP are shown.
    auto read = otherSite;
    // The read ties the serving BSSID to the AP ending in 01, and it is this AP's address that the
    // restarts are matched with. Its JSON has a version but no name or model, so Firmware is the
    // one identity row.
    const MistAPRead apRead(device(R"({"mac": "5c5b35000001", "version": "0.14"})"), serving.bssid, ten);
    read.mistSeries.mutate()->apReads = std::vector<MistAPRead>{apRead};
    auto& facts = read.facts.mutate();
    // The first restart names no AP and is kept, the second is the AP's own, and the third belongs
    // to another AP and is left out. With ten at 10:00:00 the two kept read 09:00:00 and 09:59:00.
    facts.apRestarts = {{ten - 3600, 3600, std::nullopt},
                        {ten - 60, 60, mac("5c:5b:35:00:00:01")},
                        {ten - 30, 30, mac("5c:5b:35:00:00:99")}};
    const auto card = cardOf(read);
    EXPECT_FALSE(marked(card));
    EXPECT_EQ(card.mist, (std::vector<ServingSummary::Figure>{
                             {"Firmware", "0.14", ""}, {"AP restarted", "09:00:00", ""}, {"AP restarted", "09:59:00", ""}}));
}

// The lists around a serving BSS on 5 GHz channel 36 of the AP 02:11:22:33:44:5x.
struct Neighbourhood {
    // The first entry is the serving BSS, and snapshot() takes the link's address from it, so the
    // list must not be empty.
    std::vector<BSSEntry> entries;

    // With no channel given the link has none, and the card uses that of the serving entry.
    SessionSnapshot snapshot(std::optional<ChannelInfo> linkChannel = std::nullopt,
                             std::optional<SessionMetadata> meta = {}) const {
        return withLink(panes_test::snapshotOf(entries, std::move(meta)),
                        linkOf(entries.front().bssid, linkChannel));
    }
};

std::vector<std::string> bssids(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.bssid.description());
    return out;
}

// Sorts a mixed table into the same AP, the band radios and the other APs of the network. Two ties
// lead to the same AP here: an equal MLD address and a co-located report that names the serving
// BSSID.
TEST(ServingCard, CandidatesSplitAndOrdered) {
    auto serving = bssOf("02:11:22:33:44:50", ch36, "Office", {-60});
    serving.mld = mac("0e:00:00:00:00:01");
    auto otherLink = bssOf("02:11:22:33:44:60", ch6, "Office", {-50}); // the AP MLD's other link
    otherLink.mld = serving.mld;
    auto colocated = bssOf("02:11:22:33:44:70", ch6, "Office", {-55});
    ReducedNeighbor report;
    report.bssid = serving.bssid;
    report.colocatedAP = true;
    // The address ending in 70 is outside the serving radio's low four bits, so this report is
    // what makes it a BSS of the same AP.
    colocated.elements.mutate().reducedNeighbors = {report};
    auto sameRadio = bssOf("02:11:22:33:44:71", ch6, "Office", {-40}); // on colocated's radio, and stronger
    sameRadio.elements.mutate().reducedNeighbors = {report};
    // An entry built as reported and not heard. It has the network's SSID and the card's channel,
    // yet it must appear neither in the rows nor in the count of 7.
    auto reported = panes_test::reportedEntry("0a:00:00:00:00:01", ch36);
    reported.ssid = ssidOf("Office");
    // The first six entries are those that must not count as other APs of the network; the
    // iterator further down skips exactly six, so an entry added here has to change that number
    // too.
    std::vector<BSSEntry> entries{serving, otherLink, colocated, sameRadio, reported,
                                  bssOf("0a:00:00:00:00:02", ch36, "Guest", {-30})};
    // Seven BSSs of the network on other APs: two of equal mean, one without samples, one on 2.4 GHz.
    entries.push_back(bssOf("0a:00:00:00:00:13", ch36, "Office", {-70}));
    // Added after the one ending in 13 with the same mean of −70 dBm, but expected before it:
    // equal signals are ordered by address, not by place in the table.
    entries.push_back(bssOf("0a:00:00:00:00:12", ch36, "Office", {-70}));
    entries.push_back(bssOf("0a:00:00:00:00:11", ch36, "Office", {}));
    entries.push_back(bssOf("0a:00:00:00:00:14", ch36, "Office", {-60}));
    entries.push_back(bssOf("0a:00:00:00:00:15", ch6, "Office", {-20}));
    entries.push_back(bssOf("0a:00:00:00:00:16", ch36, "Office", {-80}));
    entries.push_back(bssOf("0a:00:00:00:00:17", ch36, "Office", {-90}));
    const auto snapshot = Neighbourhood{entries}.snapshot();
    // The checks are a callable so that they can run twice, once in the default locale and once in
    // the German one.
    const auto texts = [&] {
        const auto card = cardOf(snapshot);

        // Strongest first: −40, −50 and −55 dBm.
        EXPECT_EQ(bssids(card.sameAP),
                  (std::vector<std::string>{"02:11:22:33:44:71", "02:11:22:33:44:60", "02:11:22:33:44:70"}));
        ASSERT_EQ(card.sameAP.size(), 3u);
        EXPECT_EQ(card.sameAP[0].note, "another band");
        EXPECT_EQ(card.sameAP[1].note, "another link"); // equal AP MLDs on another band
        EXPECT_EQ(card.sameAP[0].name, "\u2068Office\u2069, 2.4 GHz ch 6");
        EXPECT_EQ(card.sameAP[0].signal, "−40 dBm");

        // One band radio per radio: the serving one, then .71 stands for its radio over .70.
        ASSERT_EQ(card.onBands.size(), 3u);
        EXPECT_EQ(card.onBands[0].bssid, serving.bssid);
        EXPECT_TRUE(card.onBands[0].serving);
        EXPECT_EQ(card.onBands[0].note, "");
        EXPECT_EQ(card.onBands[1].bssid, mac("02:11:22:33:44:71"));
        EXPECT_EQ(card.onBands[1].note, ""); // band notes are off for the band radios
        EXPECT_EQ(card.onBands[2].bssid, mac("02:11:22:33:44:60"));
        EXPECT_EQ(card.onBands[2].note, "another link");
        EXPECT_EQ(card.onBands[2].signal, "−50 dBm");

        // The count covers all seven candidates while the list stops at five rows. The two cut off
        // are the one without samples and the one on 2.4 GHz.
        EXPECT_EQ(card.sameNetworkCount, 7);
        EXPECT_EQ(bssids(card.sameNetwork), (std::vector<std::string>{"0a:00:00:00:00:14", "0a:00:00:00:00:12",
                                                                      "0a:00:00:00:00:13", "0a:00:00:00:00:16",
                                                                      "0a:00:00:00:00:17"}));
        ASSERT_EQ(card.sameNetwork.size(), 5u);
        // Both means are −60 dBm, and a difference of zero takes the wording for stronger.
        EXPECT_EQ(card.sameNetwork[0].note, "0 dB stronger here");
        EXPECT_EQ(card.sameNetwork[1].note, "10 dB weaker here");
    };
    texts();
    panes_test::underGermanLocale(texts);

    // The whole order: the sample-less one sorts as −200, the other band after every card-band one.
    std::vector<const BSSEntry*> network;
    // The pointers lead into entries, so the vector must not grow while they are in use.
    for (auto it = entries.begin() + 6; it != entries.end(); ++it) network.push_back(&*it);
    std::vector<std::string> order;
    for (const auto* e : ServingSummary::sortCandidates(network, ch36)) order.push_back(e->bssid.description());
    EXPECT_EQ(order, (std::vector<std::string>{"0a:00:00:00:00:14", "0a:00:00:00:00:12", "0a:00:00:00:00:13",
                                               "0a:00:00:00:00:16", "0a:00:00:00:00:17", "0a:00:00:00:00:11",
                                               "0a:00:00:00:00:15"}));
    // With a card band unknown, the 2.4 GHz candidate is as foreign as the 5 GHz ones.
    order.clear();
    for (const auto* e : ServingSummary::sortCandidates(network, std::nullopt)) order.push_back(e->bssid.description());
    // With no card band to prefer, signal decides, and −20 dBm is the strongest of the seven.
    EXPECT_EQ(order.front(), "0a:00:00:00:00:15");
}

// The row function is called directly, so that the card's channel and the serving mean can be
// varied or left out independently of the snapshot.
TEST(ServingCard, NetworkRowsOnAnotherOrUnknownBand) {
    const auto serving = bssOf("02:11:22:33:44:50", ch36, "Office", {-60});
    const auto elsewhere = bssOf("0a:00:00:00:00:15", ch6, "Office", {-20});
    const auto view = MistAP{};
    const auto snapshot = panes_test::snapshotOf({serving, elsewhere});
    const SensorListening listening;
    const EngineConfiguration configuration;
    // The parameter named serving is the serving BSS's mean in dBm and hides the entry of that
    // name in this lambda. Only the note is returned.
    const auto row = [&](const BSSEntry& e, std::optional<ChannelInfo> card, std::optional<double> serving) {
        return ServingSummary::networkRow(e, card, configuration, serving, listening, snapshot, view,
                                          snapshot.analyzer->table, std::nullopt)
            .note;
    };
    // A difference is given only when both means exist and the bands are not known to differ. The
    // last check has −20 against −60.5, a difference of 40.5, and the tie goes to the even number,
    // 40.
    const auto run = [&] {
        EXPECT_EQ(row(elsewhere, ch36, -60.0), "another band");
        EXPECT_EQ(row(elsewhere, std::nullopt, -60.0), "another band");
        auto unknown = elsewhere;
        unknown.channel.reset();
        // Neither side has a channel here, so nothing says the bands differ and the means are
        // compared: −20 less −60 is 40.
        EXPECT_EQ(row(unknown, std::nullopt, -60.0), "40 dB stronger here");
        EXPECT_EQ(row(unknown, std::nullopt, std::nullopt), "");
        // Half a dB rounds as printf rounds.
        EXPECT_EQ(row(elsewhere, ch6, -60.5), "40 dB stronger here");
    };
    run();
    panes_test::underGermanLocale(run);
}

// Covers both lists about the channel itself: radios with the same primary, one row each, and
// wider radios whose block includes it.
TEST(ServingCard, ChannelAndOverlapRows) {
    const auto serving = bssOf("02:11:22:33:44:50", ch36, "Office", {-60});
    // One radio with three SSIDs on the serving channel; its strongest BSS names the row.
    const auto a = bssOf("0a:00:00:00:01:00", ch36, "Alpha", {-70});
    // This one and the next tie at −65 dBm, and the row goes to this one, which has the lower
    // address. The radio's third BSS, at −70 dBm, adds only to the count of networks.
    const auto b = bssOf("0a:00:00:00:01:01", ch36, "Beta", {-65});
    const auto c = bssOf("0a:00:00:00:01:02", ch36, "Gamma", {-65});
    // One decibel under the −82 dBm limit, so the row stays in the list but is muted and says why.
    const auto weak = bssOf("0a:00:00:00:02:00", ch36, "Weak", {-83});
    // 80 MHz radios on primary 44 over channel 36.
    const auto ch44at80 = ChannelInfo::make(Band::ghz5, 44, 80, 5210);
    // The limit applies per 20 MHz, and 80 MHz spreads the power over four such channels, about 6
    // dB less in each. −75 becomes −81 and passes, while −77 below becomes −83 and is muted.
    const auto over75 = bssOf("0a:00:00:00:03:00", ch44at80, "Wide", {-75});
    const auto over77 = bssOf("0a:00:00:00:04:00", ch44at80, "Wider", {-77});
    const auto snapshot = Neighbourhood{{serving, a, b, c, weak, over75, over77}}.snapshot();
    const auto run = [&] {
        const auto card = cardOf(snapshot);
        EXPECT_EQ(card.channelTitle, "On channel 36");
        EXPECT_EQ(card.sameChannel,
                  (std::vector<Row>{{b.bssid, Band::ghz5, "\u2068Beta\u2069, 5 GHz ch 36", "3 networks on this radio", "−65 dBm", false},
                                    {weak.bssid, Band::ghz5, "\u2068Weak\u2069, 5 GHz ch 36", "below −82 dBm", "−83 dBm", true}}));
        EXPECT_EQ(card.overlapping,
                  (std::vector<Row>{{over75.bssid, Band::ghz5, "\u2068Wide\u2069, 5 GHz ch 44", "80 MHz, ch 36–48 covers 36",
                                     "−75 dBm", false},
                                    {over77.bssid, Band::ghz5, "\u2068Wider\u2069, 5 GHz ch 44",
                                     "80 MHz, ch 36–48 covers 36, below −82 dBm per 20 MHz", "−77 dBm", true}}));

        // With no channel to compare, the text gives the width and the range alone. The range
        // comes from the centre: 5210 MHz plus and minus 40 MHz spans channels 36 to 48.
        EXPECT_EQ(ServingSummary::widthText(ch44at80, std::nullopt), "80 MHz, ch 36–48");
        // A 20 MHz radio has a single channel, so no range is written.
        EXPECT_EQ(ServingSummary::widthText(ChannelInfo::make(Band::ghz5, 36, 20), ch36), "20 MHz covers 36");
    };
    run();
    panes_test::underGermanLocale(run);
}

// Three entries are read against a discovery capture, a radio held on the channel, and no session
// data. A held radio yields the listening note; otherwise the sweep's time and frame count are
// given.
TEST(ServingCard, HeardNotes) {
    using panes_test::capture;
    using Kind = SessionMetadata::Capture::Kind;
    auto swept = bssOf("0a:00:00:00:00:01", ch36, "Office", {-70, -71, -72});
    auto one = bssOf("0a:00:00:00:00:02", ch36, "Office", {-70});
    // Heard in two kinds of frame, so the note has to say frame and not beacon; with one received
    // it is also singular.
    one.sources = {BSSEntry::Source::beacon, BSSEntry::Source::probeResponse};
    auto many = bssOf("0a:00:00:00:00:03", ch36, "Office", {});
    // Overrides the count of 0 that bssOf took from the empty samples, to get a number long enough
    // for digit grouping.
    many.frames = 12345;
    // The capture spans from 5 s before ten to 1 s after it, so the moment the entries were heard,
    // shown as 10:00:00, lies inside.
    const auto sweep = panes_test::metadata({capture(Radio::capA, Kind::discovery, ten - 5, ten + 1)});
    const auto held = panes_test::metadata({capture(Radio::capB, Kind::focus, ten - 5, std::nullopt)},
                                           {panes_test::tune(ten - 5, Radio::capB, 5180)});
    // Each call builds a snapshot of the one entry, and the listening state is derived from that
    // same snapshot.
    const auto notes = [](const BSSEntry& entry, const std::optional<SessionMetadata>& meta) {
        const auto snapshot = panes_test::snapshotOf({entry}, meta);
        return ServingSummary::heardNotes(entry, SensorListening(snapshot), snapshot);
    };
    const auto run = [&] {
            EXPECT_EQ(notes(swept, sweep), std::vector<std::string>{"sweep 10:00:00, 3 beacons"});
            EXPECT_EQ(notes(one, sweep), std::vector<std::string>{"sweep 10:00:00, 1 frame"});
            // The comma must survive the second run, since a German locale would group with a dot.
            EXPECT_EQ(notes(many, sweep), std::vector<std::string>{"sweep 10:00:00, 12,345 beacons"});
            EXPECT_EQ(notes(swept, held), std::vector<std::string>{"capB listens here"});
            auto noChannel = swept;
            noChannel.channel.reset();
            // capB is held on 5180 MHz, but an entry without a channel cannot be matched to it, so
            // no note is given.
            EXPECT_EQ(notes(noChannel, held), std::vector<std::string>{});
            EXPECT_EQ(notes(swept, std::nullopt), std::vector<std::string>{});
    };
    run();
    panes_test::underGermanLocale(run);
}

} // namespace
} // namespace veltrane
