/*
 * Checks how a session's metadata becomes the fields and texts of one entry in the recordings
 * list. Each test builds metadata with the fixtures, passes it with a path to
 * `RecentRecording::make`, then compares fields through `->` and the derived lines through `.`.
 * The last recording tests cover value semantics: `edit` and `withSource` must give a changed
 * recording while earlier copies keep their fields and texts.
 */
#include "LibraryFixtures.hpp"

#include "library/RecentRecording.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using testing::ap;
using testing::mac;
using testing::session;
using testing::tune;

// The name is the last component of the path. With no metadata the time and place lines are empty,
// and the outcome text falls back to the path alone.
TEST(RecentRecording, WithoutMetadataHoldsUrlAndNameOnly) {
    auto recording = RecentRecording::make("/recordings/2026-12-27 walk", std::nullopt);
    EXPECT_EQ(recording->name, "2026-12-27 walk");
    EXPECT_EQ(recording->url, std::filesystem::path("/recordings/2026-12-27 walk"));
    // Comparing with fields that hold just the URL and name shows that `make` left the others at
    // their defaults.
    RecentRecording::Fields bare;
    bare.url = recording->url;
    bare.name = recording->name;
    EXPECT_EQ(recording, RecentRecording(bare));
    EXPECT_FALSE(recording.startedText(1.8e9, "UTC"));
    EXPECT_EQ(recording.timeLine(1.8e9, "UTC"), "");
    EXPECT_EQ(recording.placeLine(), "");
    EXPECT_EQ(recording.outcomeText(), "/recordings/2026-12-27 walk");
    EXPECT_EQ(recording.searchText(), "2026-12-27 walk");
    EXPECT_TRUE(recording.hexAddresses().empty());
}

// A tune sets the channel only when it is both on capA and has the reason "serving". In the last
// case the discovery tune is passed over and the later serving tune on 5500 MHz is ignored, so
// 5180 MHz wins: (5180 - 5000) / 5 = channel 36.
TEST(RecentRecording, ChannelComesFromTheFirstServingTuneOfCapA) {
    struct Case {
        const char* name;
        std::vector<SessionMetadata::Tune> tunes;
        std::string channel;
    };
    const std::vector<Case> cases{
        {"no tunes", {}, "no lock"},
        {"serving capB alone", {tune(Radio::capB, 5180, 80, "serving")}, "no lock"},
        {"discovery on capA", {tune(Radio::capA, 2437, 20, "discovery")}, "no lock"},
        {"5180/80", {tune(Radio::capA, 2412, 20, "discovery"), tune(Radio::capA, 5180, 80, "serving"),
                     tune(Radio::capA, 5500, 40, "serving")}, "5 GHz ch 36, 80 MHz"},
    };
    for (const auto& c : cases) {
        auto metadata = session(1.8e9);
        metadata.tunes = c.tunes;
        EXPECT_EQ(RecentRecording::make("/r/x", metadata)->channel, c.channel) << c.name;
    }
}

TEST(RecentRecording, SourcesNameTheRadiosOrTheImportedFile) {
    auto metadata = session(1.8e9);
    SessionMetadata::Capture capture;
    capture.radio = Radio::capB;
    // The captures now run capB, capA, capB. The expected single text "capA, capB" therefore shows
    // that radios are put in order and named once each.
    metadata.captures.insert(metadata.captures.begin(), capture);
    metadata.captures.push_back(capture);
    EXPECT_EQ(RecentRecording::make("/r/x", metadata)->sources, std::vector<std::string>{"capA, capB"});
    // The three captures stay in place, so this also shows that an import source takes precedence
    // over the radios.
    metadata.source = CaptureSource{};
    metadata.source->file = "x.pcapng";
    // The file name stands between U+2068 and U+2069, the Unicode isolate marks, so that
    // right-to-left characters in it cannot reorder the text around it.
    EXPECT_EQ(RecentRecording::make("/r/x", metadata)->sources, std::vector<std::string>{"imported from \u2068x.pcapng\u2069"});
    metadata.source.reset();
    metadata.captures.clear();
    EXPECT_TRUE(RecentRecording::make("/r/x", metadata)->sources.empty());
}

TEST(RecentRecording, TimeLineLeavesOutWhatIsAbsent) {
    // 2026-06-15 10:00:00 UTC
    const double started = 1781517600;
    auto metadata = session(started);
    metadata.tunes = {tune(Radio::capA, 5180, 80, "serving")};
    auto open = RecentRecording::make("/r/x", metadata);
    EXPECT_FALSE(open->length);
    // Ten minutes after the start is still the same day, so the line has the bare time; without an
    // end the length and its separator are both left out.
    EXPECT_EQ(open.timeLine(started + 600, "UTC"), "10:00 \u00b7 5 GHz ch 36, 80 MHz");
    metadata.ended = started + 185;
    auto closed = RecentRecording::make("/r/x", metadata);
    // 185 s is 3 × 60 + 5, shown below as "3 min 5 s".
    EXPECT_EQ(closed->length, 185);
    EXPECT_EQ(closed.timeLine(started + 600, "UTC"), "10:00 \u00b7 3 min 5 s \u00b7 5 GHz ch 36, 80 MHz");
}

TEST(RecentRecording, StartedTextFollowsTheCalendarOfTheZone) {
    // 2026-06-15 23:30 UTC is already 16 June in Amsterdam.
    const double started = 1781566200;
    auto recording = RecentRecording::make("/r/x", session(started));
    struct Case {
        const char* name;
        double now;
        const char* zone;
        const char* text;
    };
    // The date appears only as far as the zone's calendar needs it. Three days later is 18 June,
    // the same year, so day and month suffice; 365 days later is 15 June 2027, so the year is
    // added. In Amsterdam the start is 01:30 on 16 June: an hour later it is 02:30 of that same
    // day, giving the bare time, although UTC has passed midnight in between.
    const std::vector<Case> cases{
        {"today", started + 600, "UTC", "23:30"},
        {"this year", started + 86400 * 3, "UTC", "15 Jun 23:30"},
        {"past year", started + 86400 * 365, "UTC", "15 Jun 2026 23:30"},
        {"today elsewhere", started + 3600, "Europe/Amsterdam", "01:30"},
        {"yesterday elsewhere", started + 86400, "Europe/Amsterdam", "16 Jun 01:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(recording.startedText(c.now, c.zone), c.text) << c.name;
}

TEST(RecentRecording, TextsOverAPsAndOutcome) {
    auto metadata = session(1.8e9);
    metadata.label = "Kitchen Roam";
    metadata.ssid = "Office";
    metadata.site = "HQ";
    metadata.aps = std::vector{ap("00:11:22:33:44:50", "Hall"), ap("00:11:22:33:44:60", "Hall"),
                               ap("00:11:22:33:44:70")};
    metadata.outcome = Outcome::clientSide;
    auto recording = RecentRecording::make("/r/walk", metadata);
    // Two APs share the name Hall and the third has none: names are listed once and unnamed APs
    // are skipped.
    EXPECT_EQ(recording.apNames(), std::vector<std::string>{"Hall"});
    auto several = metadata;
    several.aps = std::vector{ap("00:11:22:33:44:50", "Lab"), ap("00:11:22:33:44:60", "Hall"), ap("00:11:22:33:44:70"),
                              ap("00:11:22:33:44:80", "Lab"), ap("00:11:22:33:44:90", "Attic")};
    // The order is that of first appearance, not the alphabet: Lab stays ahead of Hall and Attic.
    EXPECT_EQ(RecentRecording::make("/r/walk", several).apNames(), (std::vector<std::string>{"Lab", "Hall", "Attic"}));
    EXPECT_EQ(recording.placeLine(), "\u2068Office\u2069 \u00b7 \u2068Hall\u2069 \u00b7 capA");
    // Names with an override end their direction where they end: our separators stay in order.
    auto hostile = metadata;
    hostile.ssid = "Off\u202Eice";
    hostile.aps = std::vector{ap("00:11:22:33:44:50", "Ha\u202Ell"), ap("00:11:22:33:44:60", "Lab")};
    EXPECT_EQ(RecentRecording::make("/r/walk", hostile).placeLine(),
              "\u2068Off\u202Eice\u2069 \u00b7 \u2068Ha\u202Ell\u2069, \u2068Lab\u2069 \u00b7 capA");
    // The search text is lower case, one item per line: label, folder name, SSID, site, AP names,
    // BSSIDs, then the client's address. Unlike `apNames`, it keeps the repeated "hall".
    EXPECT_EQ(recording.searchText(), "kitchen roam\nwalk\noffice\nhq\nhall\nhall\n00:11:22:33:44:50\n"
                                      "00:11:22:33:44:60\n00:11:22:33:44:70\na4:83:e7:11:22:33");
    // Here the client comes first and the BSSIDs follow, each as twelve digits without colons, the
    // form in which a query looks for address fragments.
    EXPECT_EQ(recording.hexAddresses(),
              (std::vector<std::string>{"a483e7112233", "001122334450", "001122334460", "001122334470"}));
    EXPECT_EQ(recording.outcomeText(),
              "On the client side\n00:11:22:33:44:50, 00:11:22:33:44:60, 00:11:22:33:44:70\n/r/walk");
    metadata.findings = std::vector{RuleName("weakSignal"), RuleName("roamLoop")};
    // The headline with both rules is 41 characters long, so 42 takes in the line break and proves
    // that nothing else follows the closing bracket.
    EXPECT_EQ(RecentRecording::make("/r/walk", metadata).outcomeText().substr(0, 42),
              "On the client side (weakSignal, roamLoop)\n");
    EXPECT_EQ(recording->client, mac("a4:83:e7:11:22:33"));
    EXPECT_EQ(recording->addresses, std::set{mac("a4:83:e7:11:22:33")});
}

TEST(RecentRecording, EqualityCoversEveryField) {
    auto base = RecentRecording::make("/r/x", session(1.8e9));
    auto changed = base;
    changed.edit([](auto& f) { f.profile = "p"; });
    EXPECT_NE(base, changed);
    // `changed` began as a copy of `base`, so its edit must not show up here.
    EXPECT_FALSE(base->profile);
    EXPECT_NE(base, base.withSource("Mist"));
    changed = base;
    changed.edit([](auto& f) { f.addresses.clear(); });
    EXPECT_NE(base, changed);
    // Two recordings made separately from equal input are equal, so the comparison goes by content
    // and not by identity. The empty edit below checks the same for a copy.
    EXPECT_EQ(base, RecentRecording::make("/r/x", session(1.8e9)));
    changed = base;
    changed.edit([](auto&) {});
    EXPECT_EQ(base, changed);
}

// Copies share one box; an edit of one leaves the others as they were and makes its texts again.
TEST(RecentRecording, AnEditLeavesEarlierCopiesAlone) {
    const auto base = RecentRecording::make("/r/walk", session(1.8e9));
    const auto copy = base;
    auto edited = base;
    edited.edit([](auto& f) {
        f.label = "Kitchen Roam";
        f.addresses.insert(mac("02:00:00:00:00:09"));
    });
    EXPECT_EQ(copy, base);
    EXPECT_FALSE(copy->label);
    EXPECT_EQ(copy->addresses.size(), 1u);
    // The addresses are an ordered set, so the inserted 02:… comes before a4:…, both here and in
    // the hexadecimal list.
    EXPECT_EQ(edited.searchText(), "kitchen roam\nwalk\n02:00:00:00:00:09\na4:83:e7:11:22:33");
    EXPECT_EQ(edited.hexAddresses(), (std::vector<std::string>{"020000000009", "a483e7112233"}));
    EXPECT_EQ(base.searchText(), "walk\na4:83:e7:11:22:33");
    // `withSource` appends to the sources of a new recording. Sources are not part of the search
    // text, so that stays the same, and `base` keeps its single source.
    const auto sourced = base.withSource("Mist");
    EXPECT_EQ(sourced->sources, (std::vector<std::string>{"capA", "Mist"}));
    EXPECT_EQ(sourced.searchText(), base.searchText());
    EXPECT_EQ(base->sources, std::vector<std::string>{"capA"});
}

// The word is the short form, also used on a query's outcome chip; the headline is a phrase of its
// own.
TEST(OutcomeWords, WordAndHeadline) {
    EXPECT_EQ(outcomeWord(Outcome::apSide), "AP side");
    EXPECT_EQ(outcomeWord(Outcome::clientSide), "Client side");
    EXPECT_EQ(outcomeWord(Outcome::upstream), "Upstream / not Wi-Fi");
    EXPECT_EQ(outcomeHeadline(Outcome::undecided), "No clear cause");
}

} // namespace
} // namespace veltrane
