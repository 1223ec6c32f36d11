/*
 * Checks the capture filter texts built from client and AP addresses, and the address lists that
 * feed them. Expression cases compare each text exactly, then hand it to libpcap's compiler, so a
 * text must be both the expected one and valid for radiotap captures. A further test tells filters
 * with group data from those without. The last builds a small BSS table with a multiple-BSSID set
 * and an AP MLD, and checks which addresses each lookup collects from it. No capture device is
 * opened.
 */
#include "sensor/CaptureFilter.hpp"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <string>
#include <vector>

using namespace veltrane;

namespace {

// The text must parse, since the result is dereferenced unchecked; the constants below call this
// during static initialization, before a test runs.
MACAddress mac(const char* text) { return *MACAddress::parse(text); }

// Numeric order matters here: sta sorts before staLink and ap before ap2, which is the order the
// expected texts list them in, whatever order a case passes.
const MACAddress sta = mac("02:00:00:00:00:0c");
const MACAddress staLink = mac("02:00:00:00:00:0d");
const MACAddress ap = mac("0c:00:00:00:00:01");
const MACAddress ap2 = mac("0c:00:00:00:00:02");

// libpcap's verdict on a text for radiotap captures: empty when it compiles, else its message.
std::string compileError(const std::string& filter) {
    // A dead handle compiles filters without a device or root. The link type must be radiotap,
    // because 802.11 terms such as "wlan addr2" and "type mgt" depend on it.
    pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 262144);
    bpf_program program{};
    std::string error;
    // The message belongs to the handle, so it is copied into the string before the handle is
    // closed. Only a successful compile leaves a program to free.
    if (pcap_compile(dead, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
        error = pcap_geterr(dead);
    else
        pcap_freecode(&program);
    pcap_close(dead);
    return error;
}

// An address left out stays an empty optional: without `transmitted` the entry names no
// transmitting BSSID, and without `mld` it belongs to no AP MLD.
BSSEntry bss(MACAddress bssid, std::optional<MACAddress> transmitted = {}, std::optional<MACAddress> mld = {}) {
    BSSEntry entry;
    entry.bssid = bssid;
    entry.transmittedBSSID = transmitted;
    entry.mld = mld;
    return entry;
}

} // namespace

TEST(CaptureFilter, ConstantsAreTheSensorsTexts) {
    // Only the lengths are pinned here, so an edit that keeps the length passes this test.
    EXPECT_EQ(CaptureFilter::beaconsFilter.size(), 209u);
    EXPECT_EQ(CaptureFilter::groupDataClause.size(), 35u);
}

TEST(CaptureFilter, Expressions) {
    struct Case {
        const char* name;
        std::string produced;
        std::string expected;
    };
    const std::string beacons(CaptureFilter::beaconsFilter);
    // CTS and ACK frames carry no transmitter address, so an AP's are matched by addr1, its other
    // control and management frames by addr2. In the group clause, wlan[4] is the first byte of
    // addr1, whose lowest bit marks a group address. Joining adds a clause for authentication and
    // association requests sent to the APs, and nothing when there are none.
    const std::vector<Case> cases = {
        {"one client address", CaptureFilter::expression({sta}, {}, {}),
         "wlan addr1 02:00:00:00:00:0c or wlan addr2 02:00:00:00:00:0c"},
        {"repeats and order do not matter", CaptureFilter::expression({staLink, sta, staLink}, {}, {}),
         CaptureFilter::expression({sta, staLink}, {}, {})},
        {"two clients ascending", CaptureFilter::expression({staLink, sta}, {}, {}),
         "wlan addr1 02:00:00:00:00:0c or wlan addr2 02:00:00:00:00:0c or "
         "wlan addr1 02:00:00:00:00:0d or wlan addr2 02:00:00:00:00:0d"},
        {"AP addresses only", CaptureFilter::expression({}, {ap2, ap}, {}),
         "((wlan addr2 0c:00:00:00:00:01 or wlan addr2 0c:00:00:00:00:02) and (type mgt or type ctl)) or "
         "((wlan addr1 0c:00:00:00:00:01 or wlan addr1 0c:00:00:00:00:02) and type ctl and "
         "(subtype cts or subtype ack))"},
        {"client, AP and group sender", CaptureFilter::expression({sta}, {ap}, {ap, ap}),
         "wlan addr1 02:00:00:00:00:0c or wlan addr2 02:00:00:00:00:0c or "
         "((wlan addr2 0c:00:00:00:00:01) and (type mgt or type ctl)) or "
         "((wlan addr1 0c:00:00:00:00:01) and type ctl and (subtype cts or subtype ack)) or "
         "((wlan addr2 0c:00:00:00:00:01) and type data and (wlan[4] & 1) = 1)"},
        {"nothing at all", CaptureFilter::expression({}, {}, {}), ""},
        {"join with APs", CaptureFilter::joinExpression({sta}, {ap2, ap}, {}),
         CaptureFilter::expression({sta}, {ap, ap2}, {}) +
             " or ((wlan addr1 0c:00:00:00:00:01 or wlan addr1 0c:00:00:00:00:02) and (type mgt subtype auth or "
             "type mgt subtype assoc-req or type mgt subtype reassoc-req))"},
        {"join without APs", CaptureFilter::joinExpression({sta}, {}, {ap}),
         CaptureFilter::expression({sta}, {}, {ap})},
        {"context alone", CaptureFilter::contextExpression({}), beacons},
        {"context with a client", CaptureFilter::contextExpression({sta}),
         "wlan addr1 02:00:00:00:00:0c or wlan addr2 02:00:00:00:00:0c or " + beacons},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.produced, c.expected);
        EXPECT_EQ(compileError(c.produced), "");
        // The sensor's recorder takes nothing but these characters.
        EXPECT_EQ(c.produced.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789 :()&=![]-"), std::string::npos);
    }
}

// The same client and AP give true only when the AP is also passed as a group sender, the third
// argument.
TEST(CaptureFilter, GroupDataIsToldByItsClause) {
    EXPECT_TRUE(CaptureFilter::capturesGroupData(CaptureFilter::expression({sta}, {ap}, {ap})));
    EXPECT_FALSE(CaptureFilter::capturesGroupData(CaptureFilter::expression({sta}, {ap}, {})));
    EXPECT_FALSE(CaptureFilter::capturesGroupData(CaptureFilter::contextExpression({sta})));
}

TEST(CaptureFilter, AddressSetsFollowTheBSSTable) {
    const auto tx = mac("0c:00:00:00:10:00");       // transmitting BSSID of a multiple-BSSID set
    const auto ntx = mac("0c:00:00:00:10:01");      // a non-transmitted member, the serving BSS
    const auto ntx2 = mac("0c:00:00:00:10:02");     // another member
    const auto other = mac("0c:00:00:00:20:00");    // a BSS of no set
    const auto link2 = mac("0c:00:00:00:30:00");    // the AP MLD's other link
    const auto link3 = mac("0c:00:00:00:30:01");    // and its third
    const auto apMLD = mac("0e:00:00:00:00:01");
    const auto roam = mac("0c:00:00:00:40:00");
    const auto mloAP = mac("0c:00:00:00:50:00");

    std::map<MACAddress, BSSEntry> entries;
    for (const auto& entry : {bss(tx), bss(ntx, tx, apMLD), bss(ntx2, tx), bss(other), bss(link2, {}, apMLD),
                              bss(link3, {}, apMLD)})
        entries[entry.bssid] = entry;
    // The serving BSS ntx is itself link 0 of this MLD, so the lookups must add link2 and link3
    // without listing ntx twice.
    std::map<MACAddress, APMLD> mlds{{apMLD, APMLD{apMLD, {{0, ntx}, {1, link2}, {2, link3}}}}};
    MLOMapping mapping;
    mapping.clientMLD = sta;
    MLOMapping::Link known, unknown;
    known.linkID = 0;
    known.client = sta;
    known.ap = mloAP;
    // This link has an ID but no AP address, so it must add nothing to the list; only mloAP comes
    // from the mapping.
    unknown.linkID = 1;
    mapping.links = {known, unknown};

    using List = std::vector<MACAddress>;
    // Lists are compared as vectors, so order and repeats count. The other members of the
    // multiple-BSSID set, tx and ntx2, stay out.
    EXPECT_EQ(CaptureFilter::apAddresses(ntx, entries, mlds, std::nullopt), (List{ntx, link2, link3}));
    EXPECT_EQ(CaptureFilter::apAddresses(ntx, entries, mlds, mapping, roam), (List{ntx, link2, link3, roam, mloAP}));
    // The last argument equals the serving BSS here and is still listed once.
    EXPECT_EQ(CaptureFilter::apAddresses(other, entries, {}, std::nullopt, other), (List{other}));
    // An MLD the table does not hold adds nothing.
    EXPECT_EQ(CaptureFilter::apAddresses(ntx, entries, {}, std::nullopt), (List{ntx}));

    // Unlike apAddresses, this takes in the whole multiple-BSSID set, and gives the same list from
    // a non-transmitted member as from the transmitting one.
    EXPECT_EQ(CaptureFilter::watchedAddresses(ntx, entries, {}, std::nullopt), (List{tx, ntx, ntx2}));
    EXPECT_EQ(CaptureFilter::watchedAddresses(tx, entries, {}, std::nullopt), (List{tx, ntx, ntx2}));
    EXPECT_EQ(CaptureFilter::watchedAddresses(ntx, entries, mlds, std::nullopt, other),
              (List{tx, ntx, ntx2, other, link2, link3}));
}
