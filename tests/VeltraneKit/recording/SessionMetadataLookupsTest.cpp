/*
 * Checks the questions a session record answers and the changes made to it, on records built in
 * memory. The small builders turn address literals into access points and site devices, and many
 * of the addresses differ in just the digits that the matching rules look at. Two addresses count
 * as one radio when only the last hexadecimal digit or only the first octet differs, and the name
 * lookups and the comparison of access points rest on that. The later tests cover building the
 * list from site devices, the starting record, time spans on the sensor clock, and merging a kept
 * verdict into a record.
 */
#include "recording/SessionMetadata.hpp"

#include "mist/MistDeviceStats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using M = SessionMetadata;
using Kind = M::Tune::Reason::Kind;

namespace {

// The parse result is dereferenced unchecked, so pass only literals that are valid addresses.
MACAddress mac(const char* text) { return *MACAddress::parse(text); }

// The radios come before the device here, the reverse of the order in the struct. An empty radio
// list leaves the field unset, so a test that needs a list that is set but empty must write the
// entry out itself.
M::AP ap(const char* bssid, std::optional<std::string> name, std::vector<MACAddress> radios = {},
         std::optional<MACAddress> device = std::nullopt) {
    M::AP entry{mac(bssid), std::move(name), device, std::nullopt};
    if (!radios.empty()) entry.radios = std::move(radios);
    return entry;
}

// Makes one radio per element; an element without a value gives a radio that has no address, which
// the conversion to access points has to skip.
MistDeviceStats device(std::optional<std::string> name, std::optional<MACAddress> own,
                       std::vector<std::optional<MACAddress>> radios) {
    MistDeviceStats d;
    d.name = std::move(name);
    d.mac = own;
    for (const auto& address : radios) {
        MistRadioStats radio;
        radio.band = "5";
        radio.mac = address;
        d.radios.push_back(radio);
    }
    return d;
}

} // namespace

// Near misses stand next to the accepted texts: a trailing space, a band of 7 GHz or an empty text
// all fall to other, so nothing is trimmed or matched by prefix alone.
TEST(SessionMetadataLookups, TheKindOfAReasonFollowsItsText) {
    const std::vector<std::pair<std::string, Kind>> cases{
        {"serving", Kind::serving},
        {"discovery", Kind::discovery},
        {"another band of the client\u2019s AP, 6 GHz", Kind::otherBandOfTheClientsAP},
        {"another band of the client's AP, 6 GHz", Kind::otherBandOfTheClientsAP},
        {"another band of the client's AP, 2.4 GHz", Kind::otherBandOfTheClientsAP},
        {"another band of the client\u2019s AP, 5 GHz", Kind::otherBandOfTheClientsAP},
        {"another band of the client's AP, 6GHz", Kind::other},
        {"another band of the client's AP, 7 GHz", Kind::other},
        {"Serving", Kind::other},
        {"serving ", Kind::other},
        {"", Kind::other},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(M::Tune::Reason(text).kind, kind) << text;

    EXPECT_EQ(M::Tune::Reason::serving(), M::Tune::Reason("serving"));
    EXPECT_EQ(M::Tune::Reason::discovery().kind, Kind::discovery);
    EXPECT_EQ(M::Tune::Reason::imported().kind, Kind::other);
    EXPECT_EQ(M::Tune::Reason::deafProbe().text, "probe: the radio heard nothing");
    // Compares addresses, not values: each call must return a reference to the same shared object,
    // so callers may hold on to it.
    EXPECT_EQ(&M::Tune::Reason::serving(), &M::Tune::Reason::serving());
}

TEST(SessionMetadataLookups, TheClientAndItsAddresses) {
    M m;
    EXPECT_FALSE(m.client());
    EXPECT_TRUE(m.clientAddresses().empty());

    // A reference client alone adds nothing to the client's addresses. It stays first in the list
    // below, so client() has to pass over it.
    M::Client reference;
    reference.role = M::Role::reference;
    reference.address = mac("02:00:00:00:00:0f");
    m.clients = {reference};
    EXPECT_TRUE(m.clientAddresses().empty());
    EXPECT_EQ(m.reference(), reference);

    M::Client client;
    client.address = mac("02:00:00:00:00:01");
    client.linkAddresses = {mac("02:00:00:00:00:02"), mac("02:00:00:00:00:03")};
    client.mld = mac("02:00:00:00:00:04");
    // An entry in the address list changes currentAddress() to 09, yet clientAddresses() below
    // leaves 09 out: it gathers the main, link and MLD addresses only.
    client.addresses = std::vector<M::Client::Address>{{mac("02:00:00:00:00:09"), 5, std::nullopt}};
    // The copy differs only in its main address, 77. That address is missing from the expected
    // set, which shows that only the first client is counted.
    auto second = client;
    second.address = mac("02:00:00:00:00:77");
    m.clients.push_back(client);
    m.clients.push_back(second);
    EXPECT_EQ(m.client(), client);
    EXPECT_EQ(m.clientAddresses(), (std::set<MACAddress>{mac("02:00:00:00:00:01"), mac("02:00:00:00:00:02"),
                                                         mac("02:00:00:00:00:03"), mac("02:00:00:00:00:04")}));

    EXPECT_EQ(client.currentAddress(), mac("02:00:00:00:00:09"));
    // A list that is set but empty must fall back to the main address just as an unset one does,
    // rather than read an element that isn't there.
    client.addresses = std::vector<M::Client::Address>{};
    EXPECT_EQ(client.currentAddress(), mac("02:00:00:00:00:01"));
    client.addresses.reset();
    EXPECT_EQ(client.currentAddress(), mac("02:00:00:00:00:01"));
}

TEST(SessionMetadataLookups, NamesByBSSIDThenBySharedRadio) {
    // The order is part of the test: the shared radio stands before the exact match, and an entry
    // without a name before a named one with the same BSSID.
    const std::vector<M::AP> aps{
        ap("02:aa:00:00:00:10", "Radio", {mac("02:aa:00:00:01:00")}),
        ap("02:aa:00:00:00:21", std::nullopt),
        ap("02:aa:00:00:00:11", "Exact"),
        ap("02:aa:00:00:00:21", "Named later"),
    };
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
        {"02:aa:00:00:00:11", "Exact"},        // an equal BSSID wins over the earlier shared radio
        {"02:aa:00:00:00:1f", "Radio"},        // the last hexadecimal digit differs
        {"06:aa:00:00:00:10", "Radio"},        // only the first octet differs
        {"02:aa:00:00:01:05", "Radio"},        // through a radio of the entry
        {"02:aa:00:00:00:21", "Named later"},  // the entry without a name is never returned
        {"02:aa:00:00:00:30", std::nullopt},   // two hexadecimal digits differ
        {"02:bb:00:00:00:10", std::nullopt},
    };
    for (const auto& [address, name] : cases) EXPECT_EQ(M::AP::lookupName(aps, mac(address)), name) << address;
    EXPECT_FALSE(M::AP::lookupName({}, mac("02:aa:00:00:00:11")));

    // The lookup tables: the earlier entry keeps a shared key; the unnamed one never enters.
    const auto names = apNames({ap("02:aa:00:00:00:10", "First"), ap("02:aa:00:00:00:1a", "Second"),
                                ap("02:cc:00:00:00:00", std::nullopt)});
    // Here the tables differ from lookupName: Second has exactly this BSSID, but First came
    // earlier and already holds the key for the shared radio, so First is the answer.
    EXPECT_EQ(names.name(mac("02:aa:00:00:00:1a")), "First");
    EXPECT_FALSE(names.name(mac("02:cc:00:00:00:00")));
    // Without a known name the label is the address as text.
    EXPECT_EQ(APNames{}.label(mac("02:cc:00:00:00:00")), "02:cc:00:00:00:00");
}

TEST(SessionMetadataLookups, TheSessionsAPsNameBeforeTheSites) {
    M m;
    m.siteAPs = std::vector<M::AP>{ap("02:aa:00:00:00:11", "Site exact"), ap("02:bb:00:00:00:00", "Site only")};
    EXPECT_EQ(m.apName(mac("02:aa:00:00:00:11")), "Site exact");
    m.aps = std::vector<M::AP>{ap("02:aa:00:00:00:10", "Session radio")};
    // The session's list is searched to the end before the site's. A mere shared radio in the
    // first, 10 against 11, therefore beats an equal BSSID in the second.
    EXPECT_EQ(m.apName(mac("02:aa:00:00:00:11")), "Session radio");
    EXPECT_EQ(m.apName(mac("02:bb:00:00:00:00")), "Site only");
    EXPECT_FALSE(m.apName(mac("02:dd:00:00:00:00")));
}

TEST(SessionMetadataLookups, SameAPByBSSIDDeviceOrRadio) {
    const auto a = mac("02:00:00:00:00:01");
    const auto b = mac("02:00:00:00:00:02");
    struct Case {
        M::AP left, right;
        bool same;
    };
    // The rules apply in order: equal BSSIDs settle it, then the device addresses if both sides
    // have one, then the radios. In the third case 10 and 1f share a radio, but the devices
    // differ, so the answer is no.
    const std::vector<Case> cases{
        {ap("02:aa:00:00:00:10", {}), ap("02:aa:00:00:00:1f", {}), true},
        {ap("02:aa:00:00:00:10", {}, {}, a), ap("02:aa:00:00:00:1f", {}, {}, a), true},
        {ap("02:aa:00:00:00:10", {}, {}, a), ap("02:aa:00:00:00:1f", {}, {}, b), false},
        // Equal BSSIDs decide before the devices are looked at.
        {ap("02:aa:00:00:00:10", {}, {}, a), ap("02:aa:00:00:00:10", {}, {}, b), true},
        // Same device, radios far apart: only the device addresses are compared.
        {ap("02:aa:00:00:00:10", {}, {}, a), ap("02:bb:00:00:00:00", {}, {}, a), true},
        // One device address only: the radios decide.
        {ap("02:aa:00:00:00:10", {}, {}, a), ap("06:aa:00:00:00:10", {}), true},
        {ap("02:aa:00:00:00:10", {}, {mac("02:cc:00:00:00:05")}), ap("02:cc:00:00:00:00", {}), true},
        {ap("02:aa:00:00:00:10", {}), ap("02:aa:00:00:00:20", {}), false},
    };
    // Asks in both directions, since the answer must not depend on which side holds the device
    // address or the radio list.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(cases[k].left.isSameAP(cases[k].right), cases[k].same) << k;
        EXPECT_EQ(cases[k].right.isSameAP(cases[k].left), cases[k].same) << k;
    }
}

TEST(SessionMetadataLookups, APsFromTheSitesDevices) {
    const auto radioA = mac("02:aa:00:00:00:10");
    const auto radioB = mac("02:aa:00:00:00:20");
    const auto own = mac("02:aa:00:00:00:00");
    const std::vector<MistDeviceStats> devices{
        device("Hall", own, {std::nullopt, radioA, radioB}),
        device(std::nullopt, mac("02:bb:00:00:00:00"), {}),
        device("Bare", mac("02:cc:00:00:00:00"), {std::nullopt}),
        device("Nothing", std::nullopt, {std::nullopt}),
    };
    const auto aps = M::AP::fromMistDevices(devices);
    ASSERT_TRUE(aps);
    // Hall's first radio has no address and is skipped, so the next one gives the BSSID. Bare has
    // no radio address at all and uses its own, with a radio list that is set but empty. A device
    // without a name or without any address yields no entry.
    EXPECT_EQ(*aps, (std::vector<M::AP>{{radioA, "Hall", own, std::vector{radioA, radioB}},
                                       {mac("02:cc:00:00:00:00"), "Bare", mac("02:cc:00:00:00:00"), std::vector<MACAddress>{}}}));
    // When no device is usable the result is unset, not an empty list.
    EXPECT_FALSE(M::AP::fromMistDevices({devices[1], devices[3]}));

    // 999 devices are still converted and 1000 give no list at all. The devices are identical and
    // yet yield 999 entries, so duplicates are not merged.
    std::vector<MistDeviceStats> many(999, devices[0]);
    EXPECT_EQ(M::AP::fromMistDevices(many)->size(), 999u);
    many.push_back(devices[0]);
    EXPECT_FALSE(M::AP::fromMistDevices(many));
}

TEST(SessionMetadataLookups, TheTextOfANewerFormat) {
    M m;
    EXPECT_FALSE(m.formatText());
    m.format = 3;
    EXPECT_EQ(m.formatText(), "format 3, from Veltrane of a build not named");
    m.app = AppBuild{"2.1", "v2.1-3-gabc"};
    EXPECT_EQ(m.formatText(), "format 3, from Veltrane 2.1, commit v2.1-3-gabc");
    m.format = 1;
    // Format 1 gives no text even with the build set: the format number decides, and the build
    // only fills in the words.
    EXPECT_FALSE(m.formatText());
}

TEST(SessionMetadataOperations, TheStartingRecordAndItsEvents) {
    M::Client client;
    client.address = mac("02:00:00:00:00:01");
    const ClockModel clock({{2, 0.1, 50}});
    EngineConfiguration configuration;
    // Built field by field from a default record, so the comparison also fails if starting() sets
    // anything beyond these four.
    M expected;
    expected.started = 100;
    expected.clients = {client};
    expected.clock = clock;
    expected.configuration = configuration;
    EXPECT_EQ(M::starting({client}, clock, configuration, 100), expected);

    M::Search search;
    search.lost = 3;
    search.started = 4;
    EXPECT_EQ(M::Search::beginning(3, 4), search);

    auto detachment = M::Detachment::beginning(10, 12);
    EXPECT_EQ(detachment.start, 10);
    EXPECT_EQ(detachment.piStart, 12);
    // Written out by position to show that a new detachment has only its two starts set; a field
    // added to the struct shifts this list.
    EXPECT_EQ(detachment, (M::Detachment{10, {}, 12, {}, {}, {}, {}, {}, {}, {}, {}}));
    // The span runs from the start on the sensor clock, 12, to the given time. Without an end, a
    // time of 5 is raised to 12, so the span is empty rather than reversed.
    EXPECT_EQ(detachment.sensorSpan(20), (std::pair<double, double>{12, 20}));
    EXPECT_EQ(detachment.sensorSpan(5), (std::pair<double, double>{12, 12})) << "never before its start";
    // Once the end is known it replaces the given time: 20 is asked for and 15 comes back.
    detachment.piEnd = 15;
    EXPECT_EQ(detachment.sensorSpan(20), (std::pair<double, double>{12, 15}));
}

TEST(SessionMetadataOperations, AMarksJudgedSpanOnTheSensorClock) {
    // The span is 60 wide but not centred: it begins 45 before the mark and ends 15 after it, so
    // 1000 gives 955 to 1015.
    EXPECT_EQ(M::Mark::judgedSpan(1000, 60, ClockModel{}), (std::pair<double, double>{955, 1015}));
    // A sensor clock two seconds ahead moves the span with it.
    EXPECT_EQ(M::Mark::judgedSpan(1000, 60, ClockModel({{2, 0.1, 900}})), (std::pair<double, double>{957, 1017}));
}

TEST(SessionMetadataOperations, ApplyingTheKeptVerdict) {
    const auto bssid = mac("02:aa:00:00:00:10");
    M m;
    m.label = "Hall";
    m.place = CapturePlace::client;
    m.note = "note";
    m.ssid = "old";
    m.site = "own site";
    m.siteAPs = std::vector<M::AP>{ap("02:dd:00:00:00:00", "site")};
    // Two entries share the BSSID that the verdict names; the merge must take the first, with its
    // name, device and radios. The entry the verdict doesn't name goes.
    m.aps = std::vector<M::AP>{ap("02:bb:00:00:00:00", "dropped"),
                               ap("02:aa:00:00:00:10", "Named", {mac("02:aa:00:00:00:20")}, mac("02:aa:00:00:00:00")),
                               ap("02:aa:00:00:00:10", "Second")};
    M::Kept kept;
    kept.outcome = Outcome::apSide;
    // Deliberately out of alphabetical order: the findings are taken over as they stand, not
    // sorted.
    kept.findings = {RuleName("b"), RuleName("a")};
    kept.aps = {M::AP{bssid, std::nullopt, std::nullopt, std::nullopt}, ap("02:cc:00:00:00:00", "New")};
    kept.profile = "profile";

    const auto applied = m.applyingKept(kept);
    EXPECT_EQ(applied.outcome, Outcome::apSide);
    EXPECT_FALSE(applied.ssid) << "an absent SSID is kept absent";
    EXPECT_EQ(applied.findings, kept.findings);
    EXPECT_EQ(applied.aps, (std::vector<M::AP>{ap("02:aa:00:00:00:10", "Named", {mac("02:aa:00:00:00:20")},
                                                  mac("02:aa:00:00:00:00")),
                                               ap("02:cc:00:00:00:00", "New")}));
    EXPECT_EQ(applied.siteAPs, m.siteAPs);
    // Unlike the SSID, a site missing from the verdict leaves the record's own site in place.
    EXPECT_EQ(applied.site, "own site");
    EXPECT_EQ(applied.profile, "profile");
    // Puts back the five fields that may change and compares the whole, so a change to any other
    // compared field fails here.
    auto rest = applied;
    rest.outcome = m.outcome;
    rest.ssid = m.ssid;
    rest.findings = m.findings;
    rest.aps = m.aps;
    rest.profile = m.profile;
    EXPECT_EQ(rest, m) << "label, place, note and every other field stay";

    // A verdict without access points leaves an empty list, and doesn't bring back the record's
    // old entries.
    kept.aps.clear();
    kept.site = "kept site";
    const auto empty = m.applyingKept(kept);
    EXPECT_EQ(empty.aps, std::vector<M::AP>{});
    EXPECT_EQ(empty.site, "kept site");
}

TEST(SessionMetadataOperations, TheFindingsOfAReport) {
    HintReport report;
    const auto hint = [](const char* rule, bool note) {
        Hint h;
        h.rule = RuleName(rule);
        h.note = note;
        return h;
    };
    report.hints = {hint("zeta", false), hint("note", true), hint("Beta", false), hint("zeta", false)};
    // The hint marked as a note is left out, the names come back sorted, and a rule that fired
    // twice is listed twice.
    EXPECT_EQ(report.findings(), (std::vector<RuleName>{RuleName("Beta"), RuleName("zeta"), RuleName("zeta")}));
    report.hints = {hint("note", true)};
    EXPECT_TRUE(report.findings().empty());
}
