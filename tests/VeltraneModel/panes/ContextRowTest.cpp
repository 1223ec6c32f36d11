// The networks table's rows: their cells and sort keys, the one-line and copied texts, the header
// clicks and the sort in the locale's order of names.

#include "panes/ContextRow.hpp"

#include "PaneFixtures.hpp"
#include "panes/SensorListening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace panes_test;
using Column = ContextRow::Column;
using SortOrder = ContextRow::SortOrder;

// The snapshot holds this entry alone, so the listening record and the AP names come from it. It
// dies with the call, so the returned row must own what it shows.
ContextRow rowOf(const BSSEntry& entry, const std::set<MACAddress>& serving = {}) {
    const auto snapshot = snapshotOf({entry});
    return ContextRow(entry, snapshot, SensorListening(snapshot), *snapshot.apNames, serving);
}

// AKMs are plain suite numbers: in the cases below 2 reads PSK and 8 reads SAE. With both flags
// left out the row says "no PMF".
RSN rsn(std::vector<std::int64_t> akms, bool capable = false, bool required = false) {
    RSN r;
    r.akms = std::move(akms);
    r.mfpCapable = capable;
    r.mfpRequired = required;
    return r;
}

// A plain function, so that the same expectations can run under the default and the German locale.
void expectRows() {
    const auto ch36at80 = ChannelInfo::make(Band::ghz5, 36, 80, 5210);
    const auto ch6 = ChannelInfo::make(Band::ghz24, 6, 20);

    auto reported = reportedEntry("02:aa:bb:00:00:01", ch36at80);
    reported.ssid = SSID{{'L', 'a', 'b'}};
    auto noSamples = heardEntry("02:aa:bb:00:00:02", ch6);
    // Takes the SSID's place as eight lower-case hex digits, the leading zero kept: 0x0A1B2C3D
    // gives 0a1b2c3d.
    noSamples.shortSSID = 0x0A1B2C3D;
    auto neither = heardEntry("02:aa:bb:00:00:03", ch6);
    addSignal(neither, {-60, -63});
    auto heardOn6GHz = heardEntry("02:aa:bb:00:00:04", ch6);
    // Without a channel the row falls back to the last sample's frequency: (5975 - 5950) / 5 =
    // channel 5 on 6 GHz. The width stays unknown, so the text says "heard on".
    heardOn6GHz.channel.reset();
    heardOn6GHz.lastSample = SignalSample{ten, 5975, -70, {}};
    heardOn6GHz.rsn = rsn({});
    auto noChannel = heardEntry("02:aa:bb:00:00:05", ch6);
    noChannel.channel.reset();
    // Four ways to write an AKM: 8 by name, the unknown 200 by number, 0x506F9A01 as OSEN and the
    // last one as its four bytes, 00:ab:cd:ef. Both PMF flags are set, and "required" wins over
    // "capable".
    noChannel.rsn = rsn({8, 200, 0x506F9A01, 0x00ABCDEF}, true, true);
    // A puncturing value of 0 is present but marks no subchannel, so the text must not say
    // "punctured". The entry after it differs in that value, 4, and does say so.
    auto unpunctured = heardEntry("02:aa:bb:00:00:06", ChannelInfo::make(Band::ghz6, 5, 160, 6025, std::nullopt, 0));
    unpunctured.rsn = rsn({2, 8}, true);
    auto punctured = heardEntry("02:aa:bb:00:00:07", ChannelInfo::make(Band::ghz6, 5, 160, 6025, std::nullopt, 4));
    auto twoChains = heardEntry("02:aa:bb:00:00:08", ch6);
    // The chain text goes by antenna number, -58 before -64, not by the order in the sample.
    twoChains.lastSample = SignalSample{ten, 2437, -61, {{1, -64}, {0, -58}}};
    // An SSID of nothing but zero bytes counts as hidden. Its sort key is empty, which puts it
    // ahead of the names.
    twoChains.ssid = SSID{{0, 0}};
    auto oneChain = heardEntry("02:aa:bb:00:00:09", ch6);
    oneChain.lastSample = SignalSample{ten, 2437, -61, {{0, -58}}};
    oneChain.elements.mutate().updateDetails([](ElementDetails& details) { details.wpa = true; });
    auto privacy = heardEntry("02:aa:bb:00:00:0a", ch6);
    // 0x0010 is the Privacy bit of the 802.11 capability field. With neither RSN nor WPA present
    // it is the one hint of encryption, hence the question mark after WEP.
    privacy.mutableBeacon().capabilities = 0x0011;

    // The optional signal is the level to show, signalSort the number to sort by. Without a level
    // a heard BSS gets -200 and a merely reported one -300, so reported rows rank below heard
    // ones.
    struct Case {
        const char* name;
        BSSEntry entry;
        std::string ssid;
        std::string ssidSort;
        std::string channel;
        std::int64_t channelSort;
        std::optional<double> signal;
        double signalSort;
        std::optional<std::string> chains;
        std::string security;
        std::string seen;
    };
    // The channel keys add up as band * 10000 + channel * 10 + a width step, with 2.4, 5 and 6 GHz
    // as 0, 1 and 2. The step is 1 for 20 MHz, 3 for 80 and 4 for 160, so channel 36 at 80 MHz
    // gives 10000 + 360 + 3 = 10363. A channel known by frequency alone takes step 1, and 30000
    // puts an unknown channel behind the three bands.
    const std::vector<Case> cases{
        {"known from a neighbour report only", reported, "Lab", "lab", "5 GHz ch 36, 80 MHz", 10363, std::nullopt, -300,
         std::nullopt, "\u2013", "reported"},
        {"heard without samples, a short SSID", noSamples, "short SSID 0a1b2c3d", "short ssid 0a1b2c3d", "2.4 GHz ch 6, 20 MHz",
         61, std::nullopt, -200, std::nullopt, "open", "10:00:00"},
        {"neither SSID nor short SSID", neither, "\u2013", "\u2013", "2.4 GHz ch 6, 20 MHz", 61, -61.5, -61.5, std::nullopt,
         "open", "10:00:00"},
        {"heard on 6 GHz ch 5, an RSN without AKMs", heardOn6GHz, "\u2013", "\u2013", "6 GHz ch 5, heard on", 20051,
         std::nullopt, -200, std::nullopt, "no PMF \u00b7 RSN", "10:00:00"},
        {"no channel at all, four AKM kinds", noChannel, "\u2013", "\u2013", "unknown", 30000, std::nullopt, -200,
         std::nullopt, "PMF required \u00b7 SAE/AKM 200/OSEN/00:ab:cd:ef", "10:00:00"},
        {"puncturing 0 is no puncturing", unpunctured, "\u2013", "\u2013", "6 GHz ch 5, 160 MHz", 20054, std::nullopt, -200,
         std::nullopt, "PMF capable \u00b7 PSK/SAE", "10:00:00"},
        {"a punctured subchannel", punctured, "\u2013", "\u2013", "6 GHz ch 5, 160 MHz, punctured", 20054, std::nullopt, -200,
         std::nullopt, "open", "10:00:00"},
        {"chains of antennas 1 and 0, hidden", twoChains, "hidden", "", "2.4 GHz ch 6, 20 MHz", 61, std::nullopt, -200,
         "(\u221258/\u221264)", "open", "10:00:00"},
        {"one chain, WPA", oneChain, "\u2013", "\u2013", "2.4 GHz ch 6, 20 MHz", 61, std::nullopt, -200, std::nullopt,
         "WPA, no RSN", "10:00:00"},
        {"the Privacy bit", privacy, "\u2013", "\u2013", "2.4 GHz ch 6, 20 MHz", 61, std::nullopt, -200, std::nullopt,
         "Privacy, no RSN (WEP?)", "10:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = rowOf(c.entry);
        EXPECT_EQ(row.reported, !c.entry.isHeard());
        EXPECT_EQ(row.ssid, c.ssid);
        EXPECT_EQ(row.ssidSort, c.ssidSort);
        EXPECT_EQ(row.hidden, c.ssid == "hidden");
        EXPECT_EQ(row.channel, c.channel);
        EXPECT_EQ(row.channelSort, c.channelSort);
        EXPECT_EQ(row.signal, c.signal);
        EXPECT_EQ(row.signalSort, c.signalSort);
        EXPECT_EQ(row.chains, c.chains);
        EXPECT_EQ(row.security, c.security);
        EXPECT_EQ(row.seen, c.seen);
        EXPECT_EQ(row.seenNote, std::nullopt);
    }
}

TEST(ContextRow, CellsAndSortKeys) { expectRows(); }
TEST(ContextRow, CellsAndSortKeysUnderAGermanLocale) { underGermanLocale(expectRows); }

void expectNotesAndLines() {
    auto sixGHz = heardEntry("02:aa:bb:00:00:01", ChannelInfo::make(Band::ghz6, 37, 80, 6135));
    sixGHz.duplicateBeacon = true;
    // 80 MHz holds four 20 MHz channels, and 10 * log10(4) is about 6.02, hence the 6 dB in the
    // text.
    const auto note = ContextRow::duplicateBeaconNote(sixGHz);
    EXPECT_EQ(note, "Duplicate beacons over 80 MHz spread the power over every 20 MHz channel, so this raw value reads "
                    "about 6 dB low against a 20 MHz beacon. Comparisons between BSSes add 6.0 dB; the table shows the "
                    "raw value.");
    auto narrow = sixGHz;
    // At 20 MHz there is nothing to spread the power over, so the note goes away although
    // duplicateBeacon is still set.
    narrow.channel = ChannelInfo::make(Band::ghz6, 37, 20);
    EXPECT_EQ(ContextRow::duplicateBeaconNote(narrow), std::nullopt);

    // A serving row with every optional value.
    auto full = sixGHz;
    // The expected texts wrap the name in U+2068 and U+2069, which isolate its writing direction,
    // so a right-to-left SSID cannot reorder the rest of the line.
    full.ssid = SSID{{'L', 'a', 'b'}};
    full.mld = mac("02:00:00:00:00:aa");
    full.linkID = 2;
    full.bssLoad = BSSLoad{};
    full.bssLoad->stations = 4;
    // Utilization is a share of 255: 51 / 255 = 20%, the QBSS value below.
    full.bssLoad->utilization = 51;
    addSignal(full, {-57, -58});
    // Having its own BSSID in the set makes the row the serving one. That shows in the detail
    // text, not in the copied cells.
    const auto row = rowOf(full, {full.bssid});
    EXPECT_EQ(row.mldFull, "Link 2 of AP MLD 02:00:00:00:00:aa");
    EXPECT_EQ(ContextRow::detailText(row),
              "serving, SSID \u2068Lab\u2069, Link 2, BSSID 02:aa:bb:00:00:01, Channel 6 GHz ch 37, 80 MHz, PHY \u2013, Signal \u221258 dBm, "
              "Note " + *note + ", QBSS 20%, Security open, Last seen 10:00:00");
    EXPECT_EQ(ContextRow::cells(row, true),
              (std::vector<std::string>{"\u2068Lab\u2069 (link 2)", "02:aa:bb:00:00:01", "6 GHz ch 37, 80 MHz", "\u2013", "\u221258 dBm",
                                        "20%", "open", "10:00:00"}));
    // Without the QBSS column its cell drops out instead of turning into a dash, which keeps the
    // cells in step with headers(false).
    EXPECT_EQ(ContextRow::cells(row, false),
              (std::vector<std::string>{"\u2068Lab\u2069 (link 2)", "02:aa:bb:00:00:01", "6 GHz ch 37, 80 MHz", "\u2013", "\u221258 dBm",
                                        "open", "10:00:00"}));

    // A bare row: only reported, without SSID or channel.
    auto bare = reportedEntry("02:aa:bb:00:00:02", ChannelInfo::make(Band::ghz5, 36, 20));
    bare.channel.reset();
    const auto bareRow = rowOf(bare);
    // The one-line text leaves out Signal, Note and QBSS when they have no value. The copied cells
    // below keep a dash for signal and QBSS, since a dropped cell would shift the later ones under
    // the wrong headers.
    EXPECT_EQ(ContextRow::detailText(bareRow),
              "SSID \u2013, BSSID 02:aa:bb:00:00:02, Channel unknown, PHY \u2013, Security \u2013, Last seen reported");
    EXPECT_EQ(ContextRow::cells(bareRow, true),
              (std::vector<std::string>{"\u2013", "02:aa:bb:00:00:02", "unknown", "\u2013", "\u2013", "\u2013", "\u2013",
                                        "reported"}));
}

TEST(ContextRow, NotesLinesAndCopies) { expectNotesAndLines(); }
TEST(ContextRow, NotesLinesAndCopiesUnderAGermanLocale) { underGermanLocale(expectNotesAndLines); }

TEST(ContextRow, HeadersAndHelp) {
    EXPECT_EQ(ContextRow::headers(true),
              (std::vector<std::string>{"SSID", "BSSID", "Channel", "PHY", "Signal", "QBSS", "Security", "Last seen"}));
    EXPECT_EQ(ContextRow::headers(false).size(), 7u);
    // By default the listening is not known and the help stops after the QBSS sentence. Setting
    // known with no sweep or discovery recorded adds two more sentences.
    const std::string help = ContextRow::help(SensorListening());
    EXPECT_TRUE(help.ends_with("QBSS is the utilization the AP last advertised.")) << help;
    SensorListening known;
    known.known = true;
    EXPECT_TRUE(ContextRow::help(known).ends_with("advertised. No sweep or discovery in the session. The capture kept the "
                                                  "client\u2019s AP alone."));
}

TEST(ContextRow, SeenInADiscoveryStretch) {
    auto entry = heardEntry("02:aa:bb:00:00:01", ChannelInfo::make(Band::ghz5, 36, 20));
    // Inside the capture's stretch from ten to ten + 4, which brings the "discovery" prefix and
    // the note.
    entry.lastSeen = ten + 3;
    // The tune half a second before the stretch gives the channel during it: 5180 MHz is channel
    // 36. The times in the note are the bounds of the capture, not of the beacons heard.
    const auto meta = metadata({SessionMetadata::Capture{Radio::capA, SessionMetadata::Capture::Kind::discovery, "", ten,
                                                         ten + 4, std::nullopt}},
                               {tune(ten - 0.5, Radio::capA, 5180, SessionMetadata::Tune::Reason::discovery())});
    const auto rows = ContextRow::all(snapshotOf({entry}, meta, ten + 9));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].seen, "discovery 10:00:03");
    EXPECT_EQ(rows[0].seenNote, "Last heard in capA\u2019s discovery on 5 GHz ch 36 10:00:00\u201310:00:04. The capture "
                                "took every beacon then and keeps no beacon of this BSS outside it.");
    EXPECT_TRUE(ContextRow::all(SessionSnapshot()).empty());
}

TEST(ContextRow, HeaderClicks) {
    using C = ContextRow::Comparator;
    const C signalUp{Column::signal, SortOrder::ascending};
    const C signalDown{Column::signal, SortOrder::descending};
    const C ssidUp{Column::ssid, SortOrder::ascending};
    // A click on the leading column turns its direction round and leaves the rest alone. A click
    // on another column moves it to the front and removes its older place, so the former leader
    // becomes the tie-breaker.
    EXPECT_EQ(ContextRow::toggledOrder({signalUp, ssidUp}, ContextRow::signalOrder), (std::vector<C>{signalDown, ssidUp}));
    EXPECT_EQ(ContextRow::toggledOrder({signalDown, ssidUp}, ContextRow::ssidOrder), (std::vector<C>{ssidUp, signalDown}));
    EXPECT_EQ(ContextRow::toggledOrder({}, ContextRow::qbssOrder), (std::vector<C>{ContextRow::qbssOrder}));
    EXPECT_EQ(ContextRow::sortLabel(std::nullopt), "");
    EXPECT_EQ(ContextRow::sortLabel(SortOrder::ascending), "sort column, ascending");
    EXPECT_EQ(ContextRow::sortLabel(SortOrder::descending), "sort column, descending");
}

std::vector<std::string> ssidsOf(const std::vector<ContextRow>& rows) {
    std::vector<std::string> ssids;
    for (const auto& row : rows) ssids.push_back(row.ssid);
    return ssids;
}

TEST(ContextRow, SortsNamesInTheLocalesOrderAndNaNLast) {
    // Fills just the fields the cases below use. The names keep their capitals in ssidSort, so
    // ignoring case is left to the sort itself.
    const auto named = [](std::string ssid, std::string security, double lastSeen, double signal) {
        ContextRow row;
        row.ssid = ssid;
        row.hidden = ssid == "hidden";
        row.ssidSort = row.hidden ? "" : ssid;
        row.security = std::move(security);
        row.lastSeen = lastSeen;
        row.signalSort = signal;
        return row;
    };
    // NaN compares false with any number, so a plain "less than" is no valid sort order once it
    // occurs. The sort has to put such rows last by a rule of its own, whichever the direction.
    const double nan = std::nan("");
    const std::vector<ContextRow> rows{
        named("ssid 10", "open", ten + 2, -70), named("Apple", "PMF capable \u00b7 SAE", nan, nan),
        named("ssid 9", "no PMF \u00b7 RSN", ten + 1, -50), named("hidden", "WPA, no RSN", ten + 3, -300),
        named("apple", "open", ten, -60),
    };
    struct Case {
        const char* name;
        std::vector<ContextRow::Comparator> order;
        std::string locale;
        std::vector<std::string> ssids;
    };
    // Digits in names count by value, so "ssid 9" comes before "ssid 10". Apple and apple tie and
    // keep their input order in both directions. Security ignores case too (no PMF, open, PMF,
    // WPA), and the SSID then settles the two "open" rows.
    const std::vector<Case> cases{
        {"SSID, numbers by value, case tied", {ContextRow::ssidOrder}, "en",
         {"hidden", "Apple", "apple", "ssid 9", "ssid 10"}},
        {"the C locale sorts as English", {ContextRow::ssidOrder}, "C", {"hidden", "Apple", "apple", "ssid 9", "ssid 10"}},
        {"SSID descending", {{Column::ssid, SortOrder::descending}}, "en", {"ssid 10", "ssid 9", "Apple", "apple", "hidden"}},
        {"Security, then SSID", {ContextRow::securityOrder, ContextRow::ssidOrder}, "en",
         {"ssid 9", "apple", "ssid 10", "Apple", "hidden"}},
        {"Last seen ascending, NaN last", {ContextRow::lastSeenOrder}, "en", {"apple", "ssid 9", "ssid 10", "hidden", "Apple"}},
        {"Last seen descending, NaN last", {{Column::lastSeen, SortOrder::descending}}, "en",
         {"hidden", "ssid 10", "ssid 9", "apple", "Apple"}},
        {"Signal descending, NaN last", {{Column::signal, SortOrder::descending}}, "POSIX",
         {"ssid 9", "apple", "ssid 10", "hidden", "Apple"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sort works in place and ties depend on the input order, so a case must not start
        // from the result of the one before.
        auto sorted = rows;
        ContextRow::sort(sorted, c.order, c.locale);
        EXPECT_EQ(ssidsOf(sorted), c.ssids);
    }
}

} // namespace
} // namespace veltrane
