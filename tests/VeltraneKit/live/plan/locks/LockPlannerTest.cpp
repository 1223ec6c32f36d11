/*
 * Pins down which BSS the planner gives to each capture radio: capA stays with the serving BSS,
 * and capB takes the first usable candidate. Each scenario fills a Table with heard BSSs and with
 * what is known of the client, then compares the chosen BSSID and the reason text. Together they
 * fix an order of preference: links of the client's association come before links of the AP MLD
 * and before other bands, a neighbor on the serving band comes before other bands, and those come
 * before reported candidates. A candidate on the serving primary frequency is passed over and the
 * search goes on.
 */
#include "live/plan/locks/LockPlanner.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/BSSTableQueries.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "elements/Neighbours.hpp"
#include "events/ClientProfile.hpp"

#include "VeltraneKit/live/plan/locks/HeardBSS.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Reason = LockProposal::Reason;
using Warning = LockProposal::Warning;
using Source = BSSEntry::Source;

using testing::mac;

const MACAddress serving = mac("02:11:11:00:00:10");
const MACAddress apMLD = mac("02:11:11:00:00:ff");
// Both link addresses differ from the serving one in the fifth octet, so they do not count as BSSs
// of the same radio.
const MACAddress link6 = mac("02:11:11:00:01:10");
const MACAddress link24 = mac("02:11:11:00:02:10");
const MACAddress neighbor = mac("02:22:22:00:00:10");
const MACAddress band24 = mac("02:33:33:00:00:10");
const MACAddress band6 = mac("02:44:44:00:00:10");
const MACAddress reported = mac("02:55:55:00:00:10");

const ChannelInfo ch36 = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
const ChannelInfo ch44 = ChannelInfo::make(Band::ghz5, 44, 20, 5220);
// Another channel number with the serving primary: what counts is the frequency.
const ChannelInfo ch36narrow = ChannelInfo::make(Band::ghz5, 36, 20, 5180);
const ChannelInfo ch1 = ChannelInfo::make(Band::ghz24, 1, 20, 2412);
const ChannelInfo ch6 = ChannelInfo::make(Band::ghz24, 6, 20, 2437);
// The primary is 5950 + 5 * 37 = 6135 MHz, and 6185 MHz is the centre of the 160 MHz block around
// it, 6105 to 6265 MHz.
const ChannelInfo ch6g37 = ChannelInfo::make(Band::ghz6, 37, 160, 6185);
const ChannelInfo ch6g5 = ChannelInfo::make(Band::ghz6, 5, 20, 5975);

// Holds the arguments of LockPlanner::propose. What a test leaves out stays empty, so each
// scenario states just the facts it depends on.
struct Table {
    BSSTable table;
    EngineConfiguration configuration;
    ClientBands bands;
    std::optional<MLOMapping> mlo;
    std::vector<NeighborReport> reports;
    std::vector<MACAddress> apRadios;

    // A second call for the same BSSID replaces the whole entry, including an MLD affiliation or
    // duplicateBeacon set before. The reference points at the stored entry, so a test can adjust
    // it after the insertion.
    BSSEntry& bss(MACAddress bssid, std::optional<std::string> name, std::optional<ChannelInfo> channel,
                  std::vector<std::int64_t> samples = {-60}, Source source = Source::beacon) {
        return table.entries.insert_or_assign(bssid, testing::heardBSS(bssid, name, channel, samples, source)).first->second;
    }
    // Call this after bss(): affiliation is written only to entries that exist by then. A link
    // without an entry still stays in the MLD's own list, which is how a link nobody heard is
    // modelled.
    void mld(MACAddress address, std::map<std::int64_t, MACAddress> links) {
        for (const auto& [linkID, bssid] : links) {
            if (!table.entries.contains(bssid)) continue;
            table.entries.at(bssid).mld = address;
            table.entries.at(bssid).linkID = linkID;
        }
        table.mlds[address] = APMLD{address, std::move(links)};
    }
    // The first call creates the association. Status 0 means accepted, another value refused, and
    // an empty one that no status is known, which does not rule the link out.
    void link(std::optional<std::int64_t> linkID, std::optional<MACAddress> ap, std::optional<std::int64_t> status = 0) {
        if (!mlo) mlo = MLOMapping{mac("02:cc:00:00:00:ff"), std::nullopt, {}};
        mlo->links.push_back({linkID, std::nullopt, ap, status, false});
    }

    LockProposal propose(MACAddress bssid = serving) const {
        return LockPlanner::propose(bssid, table, mlo, reports, bands, apRadios, configuration);
    }
    // Gives the whole ranking, whereas propose() shows just the winner, so ties and exclusions can
    // be checked directly.
    std::vector<MACAddress> otherBands() const {
        std::vector<MACAddress> out;
        for (const auto& entry : LockPlanner::otherBandCandidates(serving, table, bands, configuration))
            out.push_back(entry.bssid);
        return out;
    }
};

// capB as (BSSID, reason text), or none.
std::optional<std::pair<MACAddress, std::string>> capB(const LockProposal& proposal) {
    // The radio is checked on each use, so the tests need to compare only address and text. A lock
    // without a BSSID would show up as the default address.
    if (!proposal.capB) return std::nullopt;
    EXPECT_EQ(proposal.capB->radio(), Radio::capB);
    return std::pair{proposal.capB->bssid().value_or(MACAddress()), proposal.capB->reason().description()};
}

TEST(LockPlanner, NothingWithoutTheServingChannel) {
    Table t;
    t.bss(neighbor, "Campus", ch44);
    t.bss(band24, "Campus", ch1);
    t.link(1, neighbor);
    // Neighbor, other band, client link, report and AP radio are all present, so an empty proposal
    // shows that none of them can stand in for the serving channel.
    t.reports = {NeighborReport{reported, 0, 115, 40, 9}};
    t.apRadios = {serving};
    EXPECT_EQ(t.propose(), LockProposal{}) << "serving BSS unknown";
    t.bss(serving, "Campus", std::nullopt);
    EXPECT_EQ(t.propose(), LockProposal{}) << "serving BSS without a channel";
}

TEST(LockPlanner, ServingAlone) {
    Table t;
    t.bss(serving, "Campus", ch36);
    const auto proposal = t.propose();
    ASSERT_TRUE(proposal.capA);
    EXPECT_EQ(*proposal.capA, LockProposal::Lock(Radio::capA, serving, ch36, Reason::Serving{}));
    EXPECT_EQ(proposal.capA->monitorWidth(), 80);
    EXPECT_FALSE(proposal.capB);
}

TEST(LockPlanner, CandidatesOnTheServingPrimaryAreSkipped) {
    Table t;
    t.bss(serving, "Campus", ch36);
    // Its centre is 5180 MHz against 5210 MHz for the serving BSS, but both primaries are 5180
    // MHz. Comparing whole channels would let it through, and capB would hear what capA already
    // hears.
    t.bss(neighbor, "Campus", ch36narrow, {-40});
    EXPECT_EQ(capB(t.propose()), std::nullopt) << "the only candidate is on the serving primary";

    // Passing over one candidate must not end the search: the weaker BSS on 2.4 GHz is reached
    // next.
    t.bss(band24, "Campus", ch1);
    EXPECT_EQ(capB(t.propose()), std::pair(band24, std::string("the same SSID on 2.4 GHz")));
}

TEST(LockPlanner, LinksOfTheClientsAssociation) {
    Table t;
    t.bss(serving, "Campus", ch36);
    t.bss(link6, "Campus", ch6g37);
    t.bss(link24, "Campus", ch1);
    t.bss(band6, "Campus", ch6g5, {-30});
    // Link 0 is the serving BSS itself and falls away with its primary. Link 2 is refused and link
    // 3 has no AP, so the last link wins, and its missing ID leaves the number out of the text.
    t.link(0, serving);
    t.link(2, link6, 17); // refused by the AP
    t.link(3, std::nullopt);
    t.link(std::nullopt, link24, std::nullopt);
    EXPECT_EQ(capB(t.propose()), std::pair(link24, std::string("MLO link of the client")));

    // Index 1 is link 2. Once accepted it is taken before link24, since links are tried in the
    // order in which the association lists them.
    t.mlo->links[1].status = 0;
    EXPECT_EQ(capB(t.propose()), std::pair(link6, std::string("MLO link 2 of the client")))
        << "an accepted link comes before another band";

    // A link whose AP is unknown to the table, or without a channel there, is no candidate.
    Table unknown;
    unknown.bss(serving, "Campus", ch36);
    unknown.bss(link24, "Campus", std::nullopt);
    unknown.link(1, link6);
    unknown.link(2, link24);
    EXPECT_EQ(capB(unknown.propose()), std::nullopt);
}

TEST(LockPlanner, LinksOfTheServingAPMLD) {
    Table t;
    t.bss(serving, "Campus", ch36);
    t.bss(link6, "Campus", ch6g37);
    t.bss(link24, "Campus", ch1);
    // The links are ordered by ID, so link 1 is tried before link 2, while link 0 shares the
    // serving primary. Link 3 has no entry in the table and therefore no channel to tune to.
    t.mld(apMLD, {{0, serving}, {1, link24}, {2, link6}, {3, mac("02:11:11:00:03:10")}});
    EXPECT_EQ(capB(t.propose()), std::pair(link24, std::string("link 1 of the AP MLD")));

    // Met again as a link of the client's association, the BSS keeps that first reason.
    t.link(2, link6);
    EXPECT_EQ(capB(t.propose()), std::pair(link6, std::string("MLO link 2 of the client")));
    // Now the client's link and the AP MLD's link 1 are the same BSS; the text shows which source
    // was asked first.
    t.mlo->links.front().ap = link24;
    t.mlo->links.front().linkID = 1;
    EXPECT_EQ(capB(t.propose()), std::pair(link24, std::string("MLO link 1 of the client")));
}

TEST(LockPlanner, StrongestNeighborOnTheServingBand) {
    Table t;
    // Samples are averaged: -60 and -64 give -62 dBm, so the neighbor at -59 dBm is 3 dB stronger.
    // The BSS on 2.4 GHz at -30 dBm still loses, as the serving band is looked at first.
    t.bss(serving, "Campus", ch36, {-60, -64});
    t.bss(neighbor, "Campus", ch44, {-59});
    t.bss(band24, "Campus", ch1, {-30});
    const auto proposal = t.propose();
    EXPECT_EQ(capB(proposal), std::pair(neighbor, std::string("strongest neighbor with the same SSID, 3 dB stronger")));
    EXPECT_EQ(proposal.capB->reason(), Reason(Reason::StrongestNeighbor{3.0}));
}

// The table's own query, as the planner uses it (same band, the whole session).
TEST(LockPlanner, StrongestNeighborChoice) {
    const auto strongest = [](const Table& t) -> std::optional<MACAddress> {
        const auto found = strongestNeighbor(t.table, serving, true, t.configuration, std::nullopt);
        if (!found) return std::nullopt;
        return found->entry.bssid;
    };
    const MACAddress second = mac("02:22:22:00:00:20");
    Table t;
    t.bss(serving, "Campus", ch36);
    t.bss(neighbor, "Campus", ch44, {-50});
    t.bss(second, "Campus", ChannelInfo::make(Band::ghz5, 48, 20, 5240), {-50});
    EXPECT_EQ(strongest(t), neighbor) << "equal scores: the first in the table";

    // The entry is now known just from another AP's report. It stays that way for the rest of the
    // test, which leaves the second BSS as the one possible answer.
    t.bss(neighbor, "Campus", ch44, {-50}, Source::reducedNeighborReport);
    EXPECT_EQ(strongest(t), second) << "heard directly only";
    // The trailing space makes this a different SSID; nothing is trimmed before the comparison.
    t.bss(second, "Campus ", ChannelInfo::make(Band::ghz5, 48, 20, 5240), {-50});
    EXPECT_EQ(strongest(t), std::nullopt) << "byte-equal SSID only";
    t.bss(second, "Campus", ch1, {-50});
    EXPECT_EQ(strongest(t), std::nullopt) << "the serving band only";
    t.bss(second, "Campus", ChannelInfo::make(Band::ghz5, 48, 20, 5240), {});
    EXPECT_EQ(strongest(t), std::nullopt) << "with samples only";
    t.bss(second, "Campus", ChannelInfo::make(Band::ghz5, 48, 20, 5240), {-80});
    EXPECT_EQ(strongest(t), second) << "a weaker one is still the strongest";
    t.mld(apMLD, {{0, serving}, {1, second}});
    // Both entries keep their mld field after the list is emptied, so the exclusion must look at
    // the field and not only at the MLD's links.
    t.table.mlds.clear(); // the affiliation alone leaves it out
    EXPECT_EQ(strongest(t), std::nullopt) << "outside the serving AP MLD";
    EXPECT_EQ(capB(t.propose()), std::nullopt);
}

TEST(LockPlanner, OtherBandsRankByTheClientsBands) {
    Table t;
    t.bss(serving, "Campus", ch1);
    t.bss(band6, "Campus", ch6g5, {-80});
    t.bss(neighbor, "Campus", ch44, {-40});
    // The first set holds the bands the client has used, the second those it has declared.
    t.bands = {{Band::ghz5}, {Band::ghz6}};
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{neighbor, band6})) << "used before declared";
    EXPECT_EQ(capB(t.propose()), std::pair(neighbor, std::string("the same SSID on 5 GHz")));

    t.bss(band6, "Campus", ch6g5, {-30});
    t.bss(neighbor, "Campus", ch44, {-90});
    // The used band, 2.4 GHz, is the serving one and so helps neither candidate. Both others are
    // merely declared, and there 6 GHz goes before 5 GHz.
    t.bands = {{Band::ghz24}, {Band::ghz5, Band::ghz6}};
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{band6, neighbor})) << "6 GHz declared before 5 GHz declared";
    // The signals are swapped, -90 against -30 dBm, while the order must stay: the score decides
    // only between BSSs of equal rank.
    t.bss(band6, "Campus", ch6g5, {-90});
    t.bss(neighbor, "Campus", ch44, {-30});
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{band6, neighbor})) << "whatever the signals";

    t.bands = {};
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{neighbor, band6})) << "unranked: the stronger first";
}

TEST(LockPlanner, OtherBandsOfEqualRank) {
    const MACAddress low = mac("02:33:33:00:00:01");
    const MACAddress high = mac("02:33:33:00:00:02");
    Table t;
    t.bss(serving, "Campus", ch36);
    t.bss(high, "Campus", ch1, {-50});
    t.bss(low, "Campus", ch6, {-55});
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{high, low})) << "the higher score first";
    t.bss(low, "Campus", ch6, {-50});
    t.bss(high, "Campus", ch6, {-50});
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{low, high})) << "equal scores: canonical order";
    // The scores are still equal, but channel 1 sorts before channel 6, which outweighs the lower
    // address.
    t.bss(high, "Campus", ch1, {-50});
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{high, low})) << "canonical order is by channel first";

    // The band's offset and a duplicated beacon's spread count in the score.
    t.bss(low, "Campus", ChannelInfo::make(Band::ghz6, 5, 80, 5985), {-52}).duplicateBeacon = true;
    // A duplicated beacon over 80 MHz counts 10 * log10(80 / 20) = 6.02 dB more, so -52 dBm
    // becomes -45.98 and beats -50.
    t.bss(high, "Campus", ch1, {-50});
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{low, high}));
    // The offset is added to the band's score: -50 + 5 = -45, now just above -45.98.
    t.configuration.rssiOffset["2.4"] = 5;
    EXPECT_EQ(t.otherBands(), (std::vector<MACAddress>{high, low}));
}

TEST(LockPlanner, OtherBandsNever) {
    Table t;
    t.bss(serving, "Campus", ch36);
    // Each entry from here on fails for a reason of its own: not heard directly, no samples,
    // another SSID, affiliated with the serving AP MLD, and no channel.
    t.bss(band24, "Campus", ch1, {-50}, Source::reducedNeighborReport);
    t.bss(band6, "Campus", ch6g5, {});
    t.bss(neighbor, "Guests", ch6);
    t.bss(link24, "Campus", ch1);
    t.bss(link6, "Campus", std::nullopt);
    t.mld(apMLD, {{0, serving}});
    t.table.entries.at(link24).mld = apMLD; // affiliated, though the MLD's links do not list it
    EXPECT_EQ(t.otherBands(), std::vector<MACAddress>{});

    // Both BSSs carry the same bytes, yet a hidden name says nothing about belonging to one
    // network, so equality must not count here.
    for (const auto& hidden : {std::string(), std::string(3, '\0')}) {
        Table h;
        h.bss(serving, hidden, ch36);
        h.bss(band24, hidden, ch1);
        EXPECT_EQ(h.otherBands(), std::vector<MACAddress>{}) << "a hidden serving SSID";
    }
}

TEST(LockPlanner, OtherBandOfTheClientsAP) {
    Table t;
    t.bss(serving, "Campus", ch36);
    // The address differs from the serving one only in the low nibble of the last octet. Without
    // known AP radios the planner still claims no more than the same SSID.
    t.bss(mac("02:11:11:00:00:1c"), "Campus", ch1);
    EXPECT_EQ(capB(t.propose()), std::pair(mac("02:11:11:00:00:1c"), std::string("the same SSID on 2.4 GHz")));
    // The first radio does not match and the second does: one match anywhere in the list is
    // enough.
    t.apRadios = {mac("02:99:00:00:00:00"), serving};
    EXPECT_EQ(capB(t.propose()),
              std::pair(mac("02:11:11:00:00:1c"), std::string("another band of the client\u2019s AP, 2.4 GHz")));
    t.apRadios = {mac("02:11:11:00:01:10")}; // another octet than the first or the low nibble
    EXPECT_EQ(capB(t.propose())->second, "the same SSID on 2.4 GHz");
    t.apRadios = {mac("06:11:11:00:00:1c")}; // only the first octet differs
    EXPECT_EQ(capB(t.propose())->second, "another band of the client\u2019s AP, 2.4 GHz");
}

TEST(LockPlanner, ReportedChannels) {
    struct Case {
        std::int64_t operatingClass;
        std::int64_t channel;
        std::optional<ChannelInfo> expected;
        int monitorWidth;
        std::vector<Warning> warnings;
    };
    // Classes 83 and 84 put the second 20 MHz above or below the primary, so channel 6 at 2437 MHz
    // gets the centre 2447 or 2427 MHz. The last two cases have an unknown class and an impossible
    // channel number, and such reports are dropped.
    const Case cases[] = {
        {83, 6, ChannelInfo::make(Band::ghz24, 6, 40, 2447), 40, {Warning::USB3NoiseOn24GHz{}}},
        {84, 6, ChannelInfo::make(Band::ghz24, 6, 40, 2427), 40, {Warning::USB3NoiseOn24GHz{}}},
        {137, 1, ChannelInfo::make(Band::ghz6, 1, 320), 160, {Warning::NarrowerThanBSS{320, 160}}},
        {128, 149, ChannelInfo::make(Band::ghz5, 149, 80, 5775), 80, {}},
        {100, 36, std::nullopt, 0, {}},
        {81, 300, std::nullopt, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operatingClass);
        Table t;
        t.bss(serving, "Campus", ch36);
        t.reports = {NeighborReport{reported, 0, c.operatingClass, c.channel, std::nullopt}};
        const auto proposal = t.propose();
        if (!c.expected) {
            EXPECT_FALSE(proposal.capB);
            continue;
        }
        ASSERT_TRUE(proposal.capB);
        EXPECT_EQ(proposal.capB->bssid(), reported);
        EXPECT_EQ(proposal.capB->channel(), *c.expected);
        EXPECT_EQ(proposal.capB->monitorWidth(), c.monitorWidth);
        EXPECT_EQ(proposal.capB->warnings(), c.warnings);
        EXPECT_EQ(proposal.capB->reason().description(), "BTM or 11k candidate");
    }
    // The table's channel of a known BSSID goes before what the report says.
    Table t;
    t.bss(serving, "Campus", ch36);
    // The other SSID keeps this BSS from being an other-band candidate, so it can only come in
    // through the report. Class 100 alone gives no channel, which proves that the table's entry
    // was used.
    t.bss(reported, "Elsewhere", ch6g5);
    t.reports = {NeighborReport{reported, 0, 100, 36, 7}};
    const auto proposal = t.propose();
    ASSERT_TRUE(proposal.capB);
    EXPECT_EQ(proposal.capB->channel(), ch6g5);
    EXPECT_EQ(proposal.capB->reason().description(), "BTM or 11k candidate, preference 7");
}

TEST(LockPlanner, ReportsByPreference) {
    const MACAddress five = mac("02:55:55:00:00:05");
    const MACAddress none = mac("02:55:55:00:00:00");
    const MACAddress most = mac("02:55:55:00:00:c8");
    Table t;
    t.bss(serving, "Campus", ch36);
    const auto report = [](MACAddress bssid, std::int64_t channel, std::optional<std::int64_t> preference) {
        return NeighborReport{bssid, 0, 115, channel, preference};
    };
    // Each tried in turn: the report before it sits on the serving primary.
    std::vector<std::pair<MACAddress, std::string>> chosen;
    // Rank 0 is the highest preference. With skipped = 1 the report of preference 200 moves to
    // channel 36, the serving primary, and preference 5 wins; with skipped = 2 the report without
    // a preference is left.
    for (int skipped = 0; skipped < 3; ++skipped) {
        const auto channelOf = [&](int rank) { return rank < skipped ? 36 : 40; };
        // The list is deliberately out of order, so taking the reports as they come would fail.
        t.reports = {report(five, channelOf(1), 5), report(none, channelOf(2), std::nullopt),
                     report(most, channelOf(0), 200)};
        if (const auto b = capB(t.propose())) chosen.push_back(*b);
    }
    EXPECT_EQ(chosen, (std::vector<std::pair<MACAddress, std::string>>{
                          {most, "BTM or 11k candidate, preference 200"},
                          {five, "BTM or 11k candidate, preference 5"},
                          {none, "BTM or 11k candidate"},
                      }));

    t.bss(band24, "Campus", ch1);
    EXPECT_EQ(capB(t.propose())->first, band24) << "an other-band BSS before any report";
}

} // namespace
} // namespace veltrane
